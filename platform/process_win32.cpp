#include "platform/process.h"
#include "platform/wide_text.h"

#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <windows.h>

#include <tlhelp32.h>

namespace platform {
namespace {

std::mutex gShellsLock;
// Shells started by this program that may still run, each with a handle
// that keeps its process id from being given to another process.
std::map<DWORD, HANDLE> gShells;

struct Entry {
    DWORD parent = 0;
    std::string exe;
};

// Exe names compare as the file system does, without regard to case.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x < 0x80 && y < 0x80 ? std::tolower(x) != std::tolower(y) : x != y) return false;
    }
    return true;
}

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

// Our shells and everything running under them, with their executables'
// file names.
std::map<DWORD, std::string> OurProcesses() {
    ReapShells();
    std::set<DWORD> ours;
    {
        std::lock_guard<std::mutex> lock(gShellsLock);
        for (auto& [pid, handle] : gShells) ours.insert(pid);
    }
    std::map<DWORD, std::string> result;
    if (ours.empty()) return result;
    std::map<DWORD, Entry> table;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return result;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry))
        table[entry.th32ProcessID] = {entry.th32ParentProcessID, Narrow(entry.szExeFile)};
    ::CloseHandle(snapshot);
    // A parent id may name a process that ended and whose id went to a new
    // one; a child started before its recorded parent is not its child.
    std::map<DWORD, ULONGLONG> started;
    auto startOf = [&](DWORD pid) {
        auto it = started.find(pid);
        return it != started.end() ? it->second : (started[pid] = StartTime(pid));
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& [pid, info] : table)
            if (!ours.count(pid) && ours.count(info.parent) && startOf(pid) >= startOf(info.parent))
                grew = ours.insert(pid).second || grew;
    }
    for (DWORD pid : ours) {
        auto it = table.find(pid);
        if (it == table.end()) continue;
        std::string exe = it->second.exe;
        result[pid] = exe.substr(exe.find_last_of("\\/:") + 1);
    }
    return result;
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

bool OurProcessRuns(const std::string& name) {
    for (auto& [pid, exe] : OurProcesses())
        if (SameName(exe, name)) return true;
    return false;
}

Handle OpenExitWatch(const std::string& name) {
    for (auto& [pid, exe] : OurProcesses())
        if (SameName(exe, name))
            if (HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid))
                return reinterpret_cast<Handle>(h);
    return kNoHandle;
}

void KillProcessesByName(const std::string& name) {
    for (auto& [pid, exe] : OurProcesses()) {
        if (!SameName(exe, name)) continue;
        if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            ::TerminateProcess(h, 1);
            // Gone before we return, as a killed POSIX process is.
            ::WaitForSingleObject(h, 2000);
            ::CloseHandle(h);
        }
    }
    ReapShells();
}

std::vector<std::string> ShellProcessNames() {
    return {"cmd.exe"};
}

int CurrentProcessId() {
    return static_cast<int>(::GetCurrentProcessId());
}

} // namespace platform
