/*
 * Starts, watches and ends processes for tests on Linux, using posix_spawn, the wait calls and
 * /proc. A ChildProcess owns its child until Wait collects it; Kill and the destructor both end
 * there, and waited_ then blocks further use of a pid the system may give to another process. The
 * remaining helpers supply the POSIX forms of links, permissions, scripts and environment changes.
 */
#include "child_process.h"
#include "test_support.h"

#include "platform/shell.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {
namespace fs = std::filesystem;

const char* const kAbortReason = "信号 6";
const std::vector<UnrunnableEncoder> kUnrunnableEncoders = {{"", "not found"},
                                                            {"#!/bin/sh\n", "Permission denied"}};

// An empty optional compares unequal to 30, so unreadable attributes count as not hidden.
bool ReadsAsHidden(const std::optional<int>& attributes) {
    return attributes == 30;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           bool readOutput) {
    // argv points into these strings, so they must stay unchanged until the spawn call returns.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (readOutput) {
        // Both ends close when the child's program starts; only the duplicate on descriptor 1
        // stays open there, as dup2 does not pass the flag on.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    }
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its writing end, or a reader of Output() would never see the end of the
    // stream.
    if (readOutput) {
        ::close(fds[1]);
        if (rc == 0)
            output_ = ::fdopen(fds[0], "r");
        else
            ::close(fds[0]);
    }
    // Thrown only after the descriptors are dealt with, because the destructor does not run when a
    // constructor throws.
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    process_ = pid;
}

ChildProcess::~ChildProcess() {
    if (!waited_) Kill();
    if (output_) std::fclose(output_);
}

bool ChildProcess::Alive() const {
    if (waited_) return false;
    siginfo_t info{};
    // WNOWAIT leaves an ended child to be collected, so a later Wait still gets its exit code.
    // With WNOHANG, si_pid stays 0 while the child runs.
    return ::waitid(P_PID, static_cast<id_t>(process_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

void ChildProcess::Kill() {
    if (waited_) return;
    ::kill(static_cast<pid_t>(process_), SIGKILL);
    // Collects the killed child so that it does not remain as a zombie.
    Wait();
}

int ChildProcess::Wait() {
    if (waited_) return exitCode_;
    int status = 0;
    ::waitpid(static_cast<pid_t>(process_), &status, 0);
    waited_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
}

bool ProcessRuns(int pid) {
    std::string stat;
    if (std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char buf[512];
        std::size_t n = std::fread(buf, 1, sizeof buf, f);
        stat.assign(buf, n);
        std::fclose(f);
    }
    // The state letter stands two places after the command name's closing parenthesis. The name
    // may hold parentheses itself, as in "12 (a) b) S", hence the search from the end. A missing
    // process leaves the text empty and gives false.
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

int ProcessesRunning(const std::string& path) {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
        std::error_code ec;
        std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A link that cannot be read, as when the process has just ended, yields an empty path and
        // is not counted. The link names the real executable, so a program started through a
        // symbolic link counts under its target.
        if (std::filesystem::read_symlink(e.path() / "exe", ec).string() == path &&
            ProcessRuns(std::stoi(pid)))
            ++n;
    }
    return n;
}

void MakeSecondName(const std::string& program, const std::string& name) {
    std::filesystem::create_symlink(program, name);
}

std::string CommandThroughScript(const TempDir& dir, const std::string& program) {
    std::string script = dir / "script.exe";
    // The echo after the program keeps the shell from replacing itself with its last command, so
    // the program really runs as a child.
    WriteFile(script, "#!/bin/sh\n'" + program + "' \"$@\"\necho ended\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return platform::QuoteForShell(script);
}

void SetReadOnly(const std::string& path, bool readOnly) {
    ::chmod(path.c_str(), readOnly ? 0444 : 0644);
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) {
        // Copied at once, since setenv may invalidate the pointer getenv returned. hadOld_ tells a
        // variable that was empty from one that was not set.
        old_ = old;
        hadOld_ = true;
    }
    value ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    hadOld_ ? ::setenv(name_.c_str(), old_.c_str(), 1) : ::unsetenv(name_.c_str());
}

} // namespace testing_support
