#include "engine/hidden_shell.h"
#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using testing_support::TempDir;

namespace {

// Running, and not merely a zombie waiting to be collected.
bool Alive(pid_t pid) {
    std::string stat = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool WaitFor(const std::function<bool()>& f, int ms = 5000) {
    for (int i = 0; i < ms / 10; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return f();
}

pid_t SpawnDirectly(const std::string& exe, std::vector<std::string> args) {
    std::vector<char*> argv;
    args.insert(args.begin(), exe);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
    return pid;
}

struct Processes : ::testing::Test {
    TempDir dir;
    std::string encoder = dir / "mencoder.exe";
    std::string source = dir / "in.avi";
    void SetUp() override {
        std::filesystem::copy_file(testing_support::FakeEncoderPath(), encoder);
        testing_support::WriteFile(source, "x");
    }
    std::string Command(int lingerMs) {
        return "'" + encoder + "' -noodml '" + source + "' -of avi -o '" + dir.Path() +
               "out.avi' -fake-linger " + std::to_string(lingerMs);
    }
};

} // namespace

TEST_F(Processes, TheCommandWatchTellsWhenTheShellsCommandEnds) {
    engine::HiddenShell shell;
    ASSERT_TRUE(shell.Open(dir.Path()));
    EXPECT_EQ(shell.WatchCommand(), kNoHandle); // an idle shell runs nothing
    shell.Send(Command(600));
    Handle watch = kNoHandle;
    ASSERT_TRUE(WaitFor([&] { return (watch = shell.WatchCommand()) != kNoHandle; }));
    EXPECT_FALSE(WaitReadable(watch, 0));
    EXPECT_TRUE(WaitReadable(watch, 5000));
    CloseHandle(watch);
    EndStartedShells(3000);
}

TEST_F(Processes, EndingAShellEndsWhatItRunsWhateverItIsNamedAndNothingElse) {
    // Another program's encoder, from the very same file.
    pid_t outsider =
        SpawnDirectly(encoder, {"-noodml", source, "-o", dir / "x.avi", "-fake-linger", "20000"});
    // Ours are a link to it and a script that starts it as its child.
    std::string link = dir / "link.exe", script = dir / "script.exe";
    std::filesystem::create_symlink(encoder, link);
    testing_support::WriteFile(script, "#!/bin/sh\n'" + encoder + "' \"$@\"\necho ended\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    engine::HiddenShell a, b;
    ASSERT_TRUE(a.Open(dir.Path()));
    ASSERT_TRUE(b.Open(dir.Path()));
    std::string args = " -noodml '" + source + "' -o '" + dir.Path() + "y.avi' -fake-linger 20000";
    a.Send("'" + link + "'" + args);
    b.Send("'" + script + "'" + args);
    auto encoders = [&] {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator("/proc")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(e.path() / "exe", ec).string() == encoder &&
                Alive(std::stoi(e.path().filename().string())))
                ++n;
        }
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return encoders() == 3; }));
    int shellA = a.ProcessId(), shellB = b.ProcessId();

    a.End(3000); // returns once they are gone
    EXPECT_EQ(encoders(), 2);
    EXPECT_FALSE(Alive(shellA));
    EXPECT_TRUE(Alive(shellB));

    EXPECT_TRUE(EndStartedShells(3000));
    EXPECT_EQ(encoders(), 1);
    EXPECT_FALSE(Alive(shellB));
    EXPECT_TRUE(Alive(outsider));
    ::kill(outsider, SIGKILL);
    ::waitpid(outsider, nullptr, 0);
}

TEST(Files, ExistenceAttributesAndRename) {
    TempDir dir;
    std::string f = dir / ".hidden";
    testing_support::WriteFile(f, "x");
    EXPECT_TRUE(FileExists(f));
    EXPECT_FALSE(FileExists(dir.Path()));
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_FALSE(DirectoryExists(f));
    EXPECT_EQ(FileAttributeBits(f), 32); // no attribute stored yet
    EXPECT_EQ(FileAttributeBits(dir / "missing"), std::nullopt);

    testing_support::WriteFile(dir / "b", "y");
    EXPECT_FALSE(RenameFile(f, dir / "b")); // never over an existing file
    EXPECT_TRUE(RenameFile(f, dir / "c"));
    EXPECT_TRUE(FileExists(dir / "c"));
    EXPECT_TRUE(IsSameFile(dir / "c", dir.Path() + "./c"));
    EXPECT_FALSE(IsSameFile(dir / "c", dir / "b"));
}
