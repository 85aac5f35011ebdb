// The hidden shell is cmd: its exit statuses, its quoting and its pipes.
#include "engine/hidden_shell.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <thread>
#include <vector>
#include <windows.h>

#include <tlhelp32.h>

using namespace engine;
using platform::QuoteForShell;
using testing_support::RunInShell;
namespace fs = std::filesystem;

namespace {

DWORD OpenHandles() {
    DWORD n = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &n);
    return n;
}

// Terminates the process and waits until it has ended; the handle stays
// open, so that its id names no other process meanwhile.
HANDLE Terminate(DWORD pid) {
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) return nullptr;
    ::TerminateProcess(process, 1);
    EXPECT_EQ(::WaitForSingleObject(process, 5000), WAIT_OBJECT_0) << pid;
    return process;
}

void EndFromOutside(DWORD shell) {
    std::vector<HANDLE> ended{Terminate(shell)};
    std::set<DWORD> seen{shell};
    for (bool found = true; found;) {
        found = false;
        HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
             more = ::Process32NextW(snapshot, &entry))
            if (seen.count(entry.th32ParentProcessID) && seen.insert(entry.th32ProcessID).second) {
                ended.push_back(Terminate(entry.th32ProcessID));
                found = true;
            }
        ::CloseHandle(snapshot);
    }
    for (HANDLE h : ended)
        if (h) ::CloseHandle(h);
}

} // namespace

TEST(HiddenShell, ReadsEverythingWaitingWithoutBlocking) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "big.txt", std::string(300000, 'x'));
    HiddenShell shell;
    EXPECT_EQ(shell.ReadAvailable(), ""); // not open: nothing, no wait
    ASSERT_TRUE(shell.Open(dir.Path()));
    EXPECT_EQ(shell.ReadAvailable(), "");
    std::string out;
    // Far more than one pipe buffer's worth arrives whole.
    EXPECT_EQ(RunInShell(shell, "type " + QuoteForShell(dir / "big.txt"), &out), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), 300000);
}

TEST(HiddenShell, ReportsEachCommandsExitStatus) {
    testing_support::TempDir dir;
    HiddenShell shell;
    ASSERT_TRUE(shell.Open(dir.Path()));
    struct Case {
        std::string command;
        int status;
    } cases[] = {
        {"cd .", 0},
        {"cmd /c exit 3", 3},
        {QuoteForShell(dir / "no-such-encoder.exe"), 9009},
        {"cmd /c exit 0", 0},
        {"find \"x\"", 1}, // its input is closed: it cannot swallow the end marker
    };
    for (const auto& c : cases) EXPECT_EQ(RunInShell(shell, c.command), c.status) << c.command;
}

// Names may hold what the shell would otherwise take as its own syntax.
TEST(HiddenShell, EveryCharacterOfANameReachesTheEncoder) {
    testing_support::TempDir dir;
    std::string folder = dir / "程序 a&b^c!d (1) %OS% %PATH% 100%";
    fs::create_directory(testing_support::FsPath(folder));
    std::string encoder = folder + "\\mencoder.exe";
    fs::copy_file(testing_support::FakeEncoderPath(), testing_support::FsPath(encoder));
    const std::vector<std::string> names = {"周末 旅行.mpg", "a&b.avi", "x^y!z.avi", "%OS%.avi",
                                            "50% off %PATH%.avi"};
    for (const std::string& name : names) {
        std::string source = folder + "\\" + name, target = source + ".avi";
        testing_support::WriteFile(source, "x");
        HiddenShell shell;
        ASSERT_TRUE(shell.Open(folder + "\\"));
        std::string command = QuoteForShell(encoder) + " -noodml " + QuoteForShell(source) +
                              " -o " + QuoteForShell(target) + " -fake-record " +
                              QuoteForShell(dir / "args.txt");
        EXPECT_EQ(RunInShell(shell, command), 0) << name;
        std::string recorded = testing_support::ReadGbkFile(dir / "args.txt");
        std::erase(recorded, '\r');
        EXPECT_EQ(recorded.substr(0, recorded.find('\n')), "-noodml") << name;
        EXPECT_NE(recorded.find("\n" + source + "\n"), std::string::npos) << recorded;
        EXPECT_NE(recorded.find("\n" + target + "\n"), std::string::npos) << recorded;
        platform::EndStartedShells(3000);
    }
}

// The command reaches cmd in the console's code page (936 here): a name with
// a character it lacks goes by the file's short name, and a file without one
// (not made yet) has no form to go by.
TEST(HiddenShell, ANameTheConsolePageLacksGoesByItsShortName) {
    testing_support::TempDir dir;
    for (const std::string name : {"片段😀.mpg", "한국어 영상.mpg"}) {
        std::string path = dir / name;
        EXPECT_FALSE(platform::ShellPath(path)) << name;
        testing_support::WriteFile(path, "clip");
        std::optional<std::string> carried = platform::ShellPath(path);
        ASSERT_TRUE(carried) << name;
        EXPECT_NE(*carried, path);
        EXPECT_TRUE(platform::IsSameFile(*carried, path)) << *carried;
        HiddenShell shell;
        ASSERT_TRUE(shell.Open(dir.Path()));
        std::string out;
        EXPECT_EQ(RunInShell(shell, "type " + QuoteForShell(path), &out), 0) << name;
        EXPECT_EQ(out.substr(0, 4), "clip") << out;
        platform::EndStartedShells(3000);
    }
    std::string carriedAsItIs = dir / "周末 旅行.mpg";
    EXPECT_EQ(platform::ShellPath(carriedAsItIs), carriedAsItIs);
}

TEST(HiddenShell, WorksInTheProgramFolderWhateverItsName) {
    testing_support::TempDir dir;
    std::string folder = dir / "程序 a&b %OS% !x!";
    fs::create_directory(testing_support::FsPath(folder));
    HiddenShell shell;
    ASSERT_TRUE(shell.Open(folder + "\\"));
    std::string out;
    EXPECT_EQ(RunInShell(shell, "cd", &out), 0);
    std::string first = platform::ConsoleToUtf8(out.substr(0, out.find_first_of("\r\n")));
    EXPECT_TRUE(platform::IsSameFile(first, folder)) << first;
}

TEST(HiddenShell, OneShellServesEveryOpenAndADeadOneIsReplaced) {
    testing_support::TempDir dir;
    HiddenShell shell;
    ASSERT_TRUE(shell.Open(dir.Path()));
    int first = shell.ProcessId();
    DWORD handles = OpenHandles();
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(shell.Open(dir.Path()));
    EXPECT_EQ(shell.ProcessId(), first);
    EXPECT_EQ(OpenHandles(), handles);
    // It serves a command, so its start is over: Wine leaves a process that
    // a shell was still starting when it was ended half made, beyond
    // reach, and holding this test's output (Wine's programs share the
    // test's standard error).
    EXPECT_EQ(RunInShell(shell, "cd ."), 0);

    // Ended from outside, with what Wine keeps beside it (left alone, its
    // console host would hold this test's output open): the shell first, then
    // its children until a look after all of them have ended finds none. One
    // that the shell started just before its end shows up in that look.
    EndFromOutside(static_cast<DWORD>(first));
    for (int i = 0; i < 1000 && shell.Alive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(shell.Alive());
    shell.Send("echo into a dead shell"); // must not take the program with it
    ASSERT_TRUE(shell.Open(dir.Path()));
    EXPECT_NE(shell.ProcessId(), first);
    EXPECT_EQ(RunInShell(shell, "cd ."), 0);
    EXPECT_EQ(OpenHandles(), handles);
    platform::EndStartedShells(3000);
}
