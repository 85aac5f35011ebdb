#include "test_support.h"

#include <map>
#include <set>
#include <string>
#include <vector>
#include <windows.h>

#include <tlhelp32.h>

namespace testing_support {
namespace {

struct Entry {
    DWORD parent = 0;
    std::string exe;
};

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::map<DWORD, Entry> Snapshot() {
    std::map<DWORD, Entry> table;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return table;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more;
         more = ::Process32Next(snapshot, &entry))
        table[entry.th32ProcessID] = {entry.th32ParentProcessID, Lower(entry.szExeFile)};
    ::CloseHandle(snapshot);
    return table;
}

// Our processes of that executable name: those under a shell this test
// started, the way the program's encoders run. A program the test starts
// itself (another program's encoder of the same name) is not one of them.
std::vector<DWORD> OurProcessesNamed(const std::string& name) {
    std::map<DWORD, Entry> table = Snapshot();
    std::set<DWORD> ours;
    for (auto& [pid, entry] : table)
        if (entry.parent == ::GetCurrentProcessId() && entry.exe == "cmd.exe") ours.insert(pid);
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& [pid, entry] : table)
            if (!ours.count(pid) && ours.count(entry.parent))
                grew = ours.insert(pid).second || grew;
    }
    std::vector<DWORD> found;
    for (DWORD pid : ours)
        if (table[pid].exe == Lower(name)) found.push_back(pid);
    return found;
}

} // namespace

bool OurProcessRuns(const std::string& name) {
    return !OurProcessesNamed(name).empty();
}

bool OurShellRuns() {
    for (auto& [pid, entry] : Snapshot())
        if (entry.parent == ::GetCurrentProcessId() && entry.exe == "cmd.exe") return true;
    return false;
}

void KillOurProcesses(const std::string& name) {
    for (DWORD pid : OurProcessesNamed(name))
        if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            ::TerminateProcess(h, 1);
            ::WaitForSingleObject(h, 2000);
            ::CloseHandle(h);
        }
}

} // namespace testing_support
