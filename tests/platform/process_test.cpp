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

TEST_F(Processes, OurEncoderRunsExactlyWhileItRunsUnderOurShell) {
    pid_t outsider =
        SpawnDirectly(encoder, {"-noodml", source, "-o", dir / "x.avi", "-fake-linger", "20000"});
    EXPECT_FALSE(OurProcessRuns("mencoder.exe")); // another program's encoder is not ours
    engine::HiddenShell shell;
    ASSERT_TRUE(shell.Open(dir.Path()));
    shell.Send(Command(600));
    EXPECT_TRUE(WaitFor([&] { return OurProcessRuns("mencoder.exe"); }));
    EXPECT_TRUE(WaitFor([&] { return !OurProcessRuns("mencoder.exe"); }));
    EXPECT_TRUE(Alive(outsider));
    ::kill(outsider, SIGKILL);
    ::waitpid(outsider, nullptr, 0);
    KillProcessesByName(ShellProcessNames().front());
}

TEST_F(Processes, KillEndsEveryEncoderOfOurShellsAndNothingElse) {
    pid_t outsider =
        SpawnDirectly(encoder, {"-noodml", source, "-o", dir / "x.avi", "-fake-linger", "20000"});
    engine::HiddenShell a, b;
    ASSERT_TRUE(a.Open(dir.Path()));
    ASSERT_TRUE(b.Open(dir.Path()));
    a.Send(Command(20000));
    b.Send(Command(20000));
    auto encoders = [&] {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator("/proc")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(e.path() / "exe", ec).string() == encoder) ++n;
        }
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return encoders() == 3; }));

    KillProcessesByName("mencoder.exe");
    EXPECT_TRUE(WaitFor([&] { return encoders() == 1; }));
    EXPECT_TRUE(Alive(outsider));
    EXPECT_TRUE(
        Alive(a.ProcessId())); // shells live on until they are ended by their name

    KillProcessesByName(ShellProcessNames().front());
    EXPECT_TRUE(WaitFor([&] { return !Alive(a.ProcessId()); }));
    EXPECT_TRUE(WaitFor([&] { return !Alive(b.ProcessId()); }));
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
