/*
 * Runs /bin/sh as a child on pipes and supplies the calls for talking to it. StartShell ties the
 * shell to the pipe ends it is given; text from CommandWithEndMarker, written to its input, yields
 * the command's output and then a marker line with the exit status, from which SignalOfExitStatus
 * reads the signal. Calls cut short by a signal handler are repeated in the wait, read and write
 * functions.
 */
#include "platform/process.h"
#include "platform/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

bool CreatePipe(Handle& readEnd, Handle& writeEnd) {
    int fds[2];
    // Close-on-exec keeps both ends out of programs started later, where a stray write end would
    // hide the end of the pipe from its reader. The dup2 actions in StartShell give the shell
    // copies without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

bool StartShell(Handle input, Handle output, const std::string& folder, ProcessInformation& info) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(input), 0);
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(output), 1);
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(output), 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Group 0 makes the shell the leader of a new group whose id is its own process id.
    posix_spawnattr_setpgroup(&attr, 0);
    // A shell that died must not take this program with it on the next
    // write; the shell itself gets the default back.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipeSignal);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    char arg0[] = "sh";
    char* argv[] = {arg0, nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    RememberShell(pid);
    info.processId = pid;
    // When pidfd_open fails, syscall returns -1, the value of kNoHandle, and ProcessAlive falls
    // back to the process id.
    info.processHandle = static_cast<Handle>(::syscall(SYS_pidfd_open, pid, 0));
    return true;
}

bool ProcessAlive(const ProcessInformation& info) {
    if (info.processHandle >= 0) {
        // A pidfd becomes readable when its process ends.
        pollfd p{static_cast<int>(info.processHandle), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }
    // Without a pidfd: ended (even if not yet collected) means not alive.
    if (info.processId <= 0) return false;
    // WNOWAIT leaves an ended child to be collected later. With WNOHANG the call succeeds at once
    // while the child runs, and si_pid stays 0.
    siginfo_t ended{};
    if (::waitid(P_PID, static_cast<id_t>(info.processId), &ended, WEXITED | WNOHANG | WNOWAIT) !=
        0)
        return false;
    return ended.si_pid == 0;
}

std::string CommandWithEndMarker(const std::string& command, const std::string& marker) {
    // The newline before the brace keeps a trailing comment in the command from swallowing it.
    // Braces, unlike parentheses, run the command in the shell itself, so a cd lasts. The marker
    // starts on a fresh line even after output without a final newline.
    return "{ " + command + "\n} </dev/null; printf '\\n%s %d\\n' " + QuoteForShell(marker) +
           " \"$?\"";
}

// So 143 gives 15 (SIGTERM), while 1 gives 0.
int SignalOfExitStatus(int exitStatus) {
    // The shell reports a command ended by signal N as 128 + N.
    return exitStatus > 128 ? exitStatus - 128 : 0;
}

bool WaitReadable(Handle h, int ms) {
    pollfd p{static_cast<int>(h), POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    // A hang-up also counts, so a pipe whose writers are gone reports true.
    return r > 0;
}

void WritePipe(Handle h, const char* data, std::size_t size) {
    ssize_t n;
    do n = ::write(static_cast<int>(h), data, size);
    while (n < 0 && errno == EINTR);
}

long BytesWaiting(Handle h) {
    int n = 0;
    if (h < 0 || ::ioctl(static_cast<int>(h), FIONREAD, &n) != 0) return -1;
    return n;
}

long ReadPipe(Handle h, char* data, std::size_t size) {
    ssize_t n;
    do n = ::read(static_cast<int>(h), data, size);
    while (n < 0 && errno == EINTR);
    return n;
}

void CloseHandle(Handle h) {
    if (h >= 0) ::close(static_cast<int>(h));
}

} // namespace platform

namespace platform {
std::optional<std::string> ShellPath(const std::string& path) {
    // The shell reads UTF-8, as the program's text is.
    return path;
}

// Inside single quotes only the quote itself is special: it closes the string, adds an escaped
// quote and opens the string again. An empty path becomes '', still one word.
std::string QuoteForShell(const std::string& path) {
    std::string out = "'";
    for (char c : path) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string NullDevice() {
    return "/dev/null";
}
} // namespace platform
