#include "platform/process.h"
#include "platform/shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

bool CreatePipe(Handle& readEnd, Handle& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

bool StartShell(Handle input, Handle output, const std::string& folder, ProcessInformation& info) {
    std::vector<std::string> env;
    std::string oldPath = "/usr/local/bin:/usr/bin:/bin";
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "PATH=", 5) == 0)
            oldPath = *e + 5;
        else
            env.emplace_back(*e);
    }
    std::string dir =
        folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    env.push_back("PATH=" + dir + ":" + oldPath);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    char arg0[] = "sh";
    char* argv[] = {arg0, nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    RememberShell(pid);
    info.dwProcessId = pid;
    info.dwThreadId = 0;
    info.hProcess = static_cast<Handle>(::syscall(SYS_pidfd_open, pid, 0));
    info.hThread = kNoHandle;
    return true;
}

void WritePipe(Handle h, const char* data, std::size_t size) {
    ssize_t n;
    do n = ::write(h, data, size);
    while (n < 0 && errno == EINTR);
}

long BytesWaiting(Handle h) {
    int n = 0;
    if (h < 0 || ::ioctl(h, FIONREAD, &n) != 0) return -1;
    return n;
}

long ReadPipe(Handle h, char* data, std::size_t size) {
    ssize_t n;
    do n = ::read(h, data, size);
    while (n < 0 && errno == EINTR);
    return n;
}

void CloseHandle(Handle h) {
    if (h >= 0) ::close(h);
}

} // namespace platform

namespace platform {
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
} // namespace platform
