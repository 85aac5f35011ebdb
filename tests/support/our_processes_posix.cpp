/*
 * Finds this test's processes through /proc and can kill them by executable name. Children that
 * lead their own process group mark what belongs to the test; StatOf supplies the state, parent
 * and group on which both searches rest.
 */
#include "test_support.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace testing_support {
namespace fs = std::filesystem;

namespace {

bool StatOf(const std::string& pid, char& state, int& parent, int& group) {
    std::string stat = ReadFile("/proc/" + pid + "/stat");
    // The name in parentheses may itself hold spaces or ")", so the fields are read after the last
    // one: in "12 (a) b) S 1 12" the state is S.
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() &&
           std::sscanf(stat.c_str() + close + 2, "%c %d %d", &state, &parent, &group) == 3;
}

// Our processes of that executable name: those in a group led by a child of
// this test, the way the program's shells run.
std::vector<int> OurProcessesNamed(const std::string& name) {
    std::vector<int> found;
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/proc", ec)) {
        std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        char state = 0, leaderState = 0;
        int parent = 0, group = 0, leaderParent = 0, leaderGroup = 0;
        // A zombie has ended and only awaits its parent, so it does not count as running.
        if (!StatOf(pid, state, parent, group) || state == 'Z') continue;
        // A group's number is its leader's pid, so this looks up the leader and asks whether this
        // test is its parent.
        if (!StatOf(std::to_string(group), leaderState, leaderParent, leaderGroup) ||
            leaderParent != ::getpid())
            continue;
        if (fs::read_symlink(e.path() / "exe", ec).filename() == name)
            found.push_back(std::stoi(pid));
    }
    return found;
}

} // namespace

bool OurProcessRuns(const std::string& name) {
    return !OurProcessesNamed(name).empty();
}

bool OurShellRuns() {
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/proc", ec)) {
        std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        char state = 0;
        int parent = 0, group = 0;
        // Matches a direct child leading its own group, whatever its name.
        if (StatOf(pid, state, parent, group) && state != 'Z' && parent == ::getpid() &&
            group == std::stoi(pid))
            return true;
    }
    return false;
}

void KillOurProcesses(const std::string& name) {
    for (int pid : OurProcessesNamed(name)) ::kill(pid, SIGKILL);
}

} // namespace testing_support
