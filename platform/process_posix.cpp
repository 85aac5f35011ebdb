#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

std::mutex gShellsLock;
std::set<int> gShells; // shells started by this program that may still run

struct ProcInfo {
    int ppid = 0;
    std::string exe; // target of /proc/<pid>/exe, empty when unreadable
};

std::string ReadLink(const std::string& path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

int ParentOf(int pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    // The command name may hold blanks and parentheses; the fields after it
    // start behind the last ')'.
    std::string stat(buf);
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return 0;
    return std::atoi(stat.c_str() + close + 4);
}

template <typename F> void ForEachProcess(F f) {
    DIR* d = ::opendir("/proc");
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end == '\0' && pid > 0) f(static_cast<int>(pid));
    }
    ::closedir(d);
}

std::string BaseName(const std::string& path) {
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() &&
        name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
        name.resize(name.size() - deleted.size());
    return name;
}

// Collects ended shells so that they do not linger as zombies.
void ReapShells() {
    std::lock_guard<std::mutex> lock(gShellsLock);
    for (auto it = gShells.begin(); it != gShells.end();) {
        int status = 0;
        pid_t r = ::waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
            it = gShells.erase(it);
        else
            ++it;
    }
}

// Our shells and everything running under them, with their executables.
std::map<int, std::string> OurProcesses() {
    ReapShells();
    std::set<int> ours;
    {
        std::lock_guard<std::mutex> lock(gShellsLock);
        ours = gShells;
    }
    std::map<int, std::string> result;
    if (ours.empty()) return result;
    std::map<int, ProcInfo> table;
    ForEachProcess([&](int pid) {
        table[pid] = {ParentOf(pid), ReadLink("/proc/" + std::to_string(pid) + "/exe")};
    });
    // Grow the set of our processes to its descendants until it is closed.
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& [pid, info] : table)
            if (!ours.count(pid) && ours.count(info.ppid)) grew = ours.insert(pid).second || grew;
    }
    for (int pid : ours) {
        auto it = table.find(pid);
        if (it != table.end() && !it->second.exe.empty()) result[pid] = BaseName(it->second.exe);
    }
    return result;
}

} // namespace

void RememberShell(int pid) {
    std::lock_guard<std::mutex> lock(gShellsLock);
    gShells.insert(pid);
}

bool OurProcessRuns(const std::string& name) {
    for (auto& [pid, exe] : OurProcesses())
        if (exe == name) return true;
    return false;
}

Handle OpenExitWatch(const std::string& name) {
    for (auto& [pid, exe] : OurProcesses())
        if (exe == name) return static_cast<Handle>(::syscall(SYS_pidfd_open, pid, 0));
    return kNoHandle;
}

void KillProcessesByName(const std::string& name) {
    for (auto& [pid, exe] : OurProcesses())
        if (exe == name) ::kill(pid, SIGKILL);
    ReapShells();
}

int CurrentProcessId() {
    return static_cast<int>(::getpid());
}

std::vector<std::string> ShellProcessNames() {
    char* real = ::realpath("/bin/sh", nullptr);
    std::string name = real ? BaseName(real) : "sh";
    std::free(real);
    return {name};
}

} // namespace platform
