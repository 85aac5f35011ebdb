#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sched.h>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// Each shell leads its own process group, whose id is the shell's pid. A
// shell is remembered until it is collected and its group is empty: the
// system gives no new process that id while the group exists, so ending the
// group never reaches a stranger.
std::mutex gShellsLock;
std::map<int, bool> gShells; // pid -> collected

std::string ReadSmallFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The process groups among `groups` that still hold a process that has not
// ended (a zombie has ended; nobody may collect it where the system's first
// process does not).
std::set<int> GroupsStillRunning(const std::set<int>& groups) {
    std::set<int> running;
    DIR* d = ::opendir("/proc");
    if (!d) return running;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        // The command name may hold blanks and parentheses; the fields after
        // it start behind the last ')': state, parent, process group.
        std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        char state = stat[close + 2];
        int parent = 0, group = 0;
        if (std::sscanf(stat.c_str() + close + 3, "%d %d", &parent, &group) != 2) continue;
        if (state != 'Z' && state != 'X' && groups.count(group)) running.insert(group);
    }
    ::closedir(d);
    return running;
}

// Collects ended shells; a zombie shell would keep its group alive.
void CollectShells() {
    for (auto& [pid, collected] : gShells) {
        if (collected) continue;
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) collected = true;
    }
}

bool EndGroups(std::set<int> groups, int waitMs) {
    std::lock_guard<std::mutex> lock(gShellsLock);
    for (int group : groups) ::kill(-group, SIGKILL);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        CollectShells();
        std::set<int> running = GroupsStillRunning(groups);
        for (int group : groups) {
            auto it = gShells.find(group);
            if (!running.count(group) && it != gShells.end() && it->second) gShells.erase(it);
        }
        if (running.empty()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        // A process in the middle of starting may have joined meanwhile.
        for (int group : running) ::kill(-group, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        groups = running;
    }
}

} // namespace

void RememberShell(int pid) {
    std::lock_guard<std::mutex> lock(gShellsLock);
    CollectShells();
    gShells[pid] = false;
}

bool EndProcessTree(const ProcessInformation& shell, int waitMs) {
    if (shell.processId <= 0) return true;
    {
        std::lock_guard<std::mutex> lock(gShellsLock);
        if (!gShells.count(shell.processId)) return true; // long gone, with its group
    }
    return EndGroups({shell.processId}, waitMs);
}

bool EndStartedShells(int waitMs) {
    std::set<int> groups;
    {
        std::lock_guard<std::mutex> lock(gShellsLock);
        for (auto& [pid, collected] : gShells) groups.insert(pid);
    }
    return groups.empty() || EndGroups(groups, waitMs);
}

int CurrentProcessId() {
    return static_cast<int>(::getpid());
}

int ProcessorCount() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

Handle OpenCommandWatch(const ProcessInformation& shell) {
    if (shell.processId <= 0) return kNoHandle;
    std::string children = "/proc/" + std::to_string(shell.processId) + "/task/" +
                           std::to_string(shell.processId) + "/children";
    int child = std::atoi(ReadSmallFile(children).c_str());
    if (child <= 0) return kNoHandle;
    Handle watch = static_cast<Handle>(::syscall(SYS_pidfd_open, child, 0));
    if (watch < 0) return kNoHandle;
    // The child may have ended and its number been given to another process
    // before the watch was opened; still listed, the watch is on the child.
    std::string again = ReadSmallFile(children);
    if (std::atoi(again.c_str()) != child) {
        ::close(static_cast<int>(watch));
        return kNoHandle;
    }
    return watch;
}

} // namespace platform
