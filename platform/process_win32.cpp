#include "platform/process.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <mutex>
#include <set>
#include <vector>
#include <windows.h>

#include <tlhelp32.h>

namespace platform {
namespace {

std::mutex gShellsLock;
// Shells started by this program that may still run, each with a handle
// that keeps its process id from being given to another process.
std::map<DWORD, HANDLE> gShells;

ULONGLONG StartTime(DWORD pid) {
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return 0;
    FILETIME created, exited, kernel, user;
    ULONGLONG t = 0;
    if (::GetProcessTimes(h, &created, &exited, &kernel, &user))
        t = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    ::CloseHandle(h);
    return t;
}

// Forgets shells that have ended.
void ReapShells() {
    std::lock_guard<std::mutex> lock(gShellsLock);
    for (auto it = gShells.begin(); it != gShells.end();) {
        if (::WaitForSingleObject(it->second, 0) != WAIT_TIMEOUT) {
            ::CloseHandle(it->second);
            it = gShells.erase(it);
        } else {
            ++it;
        }
    }
}

// Each process of the system with its parent; `consoleHosts` collects the
// console hosts (Wine starts one under the shell), which belong to the
// shell's console, not to its command.
std::map<DWORD, DWORD> ParentTable(std::set<DWORD>* consoleHosts = nullptr) {
    std::map<DWORD, DWORD> table;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return table;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        table[entry.th32ProcessID] = entry.th32ParentProcessID;
        // A process just made may show no name yet; it is taken on a later
        // look, once it shows whether it is the console host.
        if (consoleHosts &&
            (!entry.szExeFile[0] || ::_wcsicmp(entry.szExeFile, L"conhost.exe") == 0))
            consoleHosts->insert(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return table;
}

// The roots and everything running under them. A root may have ended: its
// children still name it as their parent.
std::set<DWORD> TreeOf(const std::set<DWORD>& roots) {
    std::set<DWORD> tree = roots;
    std::map<DWORD, DWORD> table = ParentTable();
    // A parent id may name a process that ended and whose id went to a new
    // one; a child started before its recorded parent is not its child.
    std::map<DWORD, ULONGLONG> started;
    auto startOf = [&](DWORD pid) {
        auto it = started.find(pid);
        return it != started.end() ? it->second : (started[pid] = StartTime(pid));
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& [pid, parent] : table)
            if (!tree.count(pid) && tree.count(parent) && startOf(pid) >= startOf(parent))
                grew = tree.insert(pid).second || grew;
    }
    return tree;
}

// Ends the roots and their trees. A member may start another process until
// it has ended (cmd its command, a process its console host), so the tree
// is looked at again once every member seen so far is gone; it is gone when
// that look finds no new one. The handles held meanwhile keep the ended
// members' ids from going to other processes.
bool EndTrees(const std::set<DWORD>& roots, int waitMs) {
    ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(waitMs > 0 ? waitMs : 0);
    std::map<DWORD, HANDLE> ending;
    std::set<DWORD> known = roots;
    bool gone = true;
    for (bool grew = true; grew && gone;) {
        grew = false;
        std::vector<HANDLE> fresh;
        for (DWORD pid : TreeOf(known)) {
            if (ending.count(pid)) continue;
            known.insert(pid);
            if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE |
                                             PROCESS_QUERY_LIMITED_INFORMATION,
                                         FALSE, pid)) {
                ::TerminateProcess(h, 1);
                ending[pid] = h;
                fresh.push_back(h);
                grew = true;
            }
        }
        for (HANDLE h : fresh) {
            ULONGLONG now = ::GetTickCount64();
            DWORD left = static_cast<DWORD>(until > now ? until - now : 0);
            if (::WaitForSingleObject(h, left) != WAIT_OBJECT_0) gone = false;
        }
    }
    for (auto& [pid, h] : ending) ::CloseHandle(h);
    ReapShells();
    return gone;
}

} // namespace

void RememberShell(int pid) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                             static_cast<DWORD>(pid));
    if (!h) return;
    std::lock_guard<std::mutex> lock(gShellsLock);
    auto [it, added] = gShells.emplace(static_cast<DWORD>(pid), h);
    if (!added) ::CloseHandle(h);
}

bool EndProcessTree(const ProcessInformation& shell, int waitMs) {
    if (shell.processId <= 0) return true;
    {
        std::lock_guard<std::mutex> lock(gShellsLock);
        if (!gShells.count(static_cast<DWORD>(shell.processId))) return true;
    }
    return EndTrees({static_cast<DWORD>(shell.processId)}, waitMs);
}

bool EndStartedShells(int waitMs) {
    ReapShells();
    std::set<DWORD> roots;
    {
        std::lock_guard<std::mutex> lock(gShellsLock);
        for (auto& [pid, handle] : gShells) roots.insert(pid);
    }
    return roots.empty() || EndTrees(roots, waitMs);
}

Handle OpenCommandWatch(const ProcessInformation& shell) {
    if (shell.processId <= 0) return kNoHandle;
    DWORD self = static_cast<DWORD>(shell.processId);
    ULONGLONG shellStart = StartTime(self);
    std::set<DWORD> consoleHosts;
    for (auto& [pid, parent] : ParentTable(&consoleHosts))
        if (parent == self && !consoleHosts.count(pid) && StartTime(pid) >= shellStart)
            if (HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid))
                return reinterpret_cast<Handle>(h);
    return kNoHandle;
}

int CurrentProcessId() {
    return static_cast<int>(::GetCurrentProcessId());
}

int ProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    int count = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        for (; process; process &= process - 1) ++count;
    return count > 0
               ? count
               : std::max(1, static_cast<int>(::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
}

} // namespace platform
