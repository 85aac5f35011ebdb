#include "engine/hidden_shell.h"
#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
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
        return "mencoder.exe -noodml '" + source + "' -of avi -o '" + dir.Path() +
               "out.avi' -fake-linger " + std::to_string(lingerMs);
    }
};

} // namespace

TEST_F(Processes, InUseExactlyWhileAProcessRunsFromTheFile) {
    EXPECT_FALSE(IsFileInUse(dir / "missing.exe"));
    EXPECT_FALSE(IsFileInUse(encoder));
    EXPECT_FALSE(IsFileInUse(encoder)); // the test itself holds nothing
    engine::HiddenShell shell;
    shell.OpenShell(dir.Path());
    shell.SendCommand(shell.FInWrite, Command(600));
    EXPECT_TRUE(WaitFor([&] { return IsFileInUse(encoder); }));
    EXPECT_TRUE(WaitFor([&] { return !IsFileInUse(encoder); }));
    KillProcessesByName(ShellProcessNames().front());
    shell.CloseShell();
}

TEST_F(Processes, AnExclusiveLockCountsAsInUse) {
    int fd = ::open(source.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    pid_t child = ::fork();
    if (child == 0) _exit(IsFileInUse(source) ? 0 : 1); // another process asks
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(fd);
    EXPECT_FALSE(IsFileInUse(source));
}

TEST_F(Processes, KillEndsEveryEncoderOfOurShellsAndNothingElse) {
    pid_t outsider =
        SpawnDirectly(encoder, {"-noodml", source, "-o", dir / "x.avi", "-fake-linger", "20000"});
    engine::HiddenShell a, b;
    a.OpenShell(dir.Path());
    b.OpenShell(dir.Path());
    a.SendCommand(a.FInWrite, Command(20000));
    b.SendCommand(b.FInWrite, Command(20000));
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
        Alive(a.FProcessInfo.dwProcessId)); // shells live on until they are ended by their name

    KillProcessesByName(ShellProcessNames().front());
    EXPECT_TRUE(WaitFor([&] { return !Alive(a.FProcessInfo.dwProcessId); }));
    EXPECT_TRUE(WaitFor([&] { return !Alive(b.FProcessInfo.dwProcessId); }));
    EXPECT_TRUE(Alive(outsider));
    ::kill(outsider, SIGKILL);
    ::waitpid(outsider, nullptr, 0);
    a.CloseShell();
    b.CloseShell();
}

TEST(Files, ExistenceAttributesAndRename) {
    TempDir dir;
    std::string f = dir / ".hidden";
    testing_support::WriteFile(f, "x");
    EXPECT_TRUE(FileExists(f));
    EXPECT_FALSE(FileExists(dir.Path()));
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_FALSE(DirectoryExists(f));
    EXPECT_EQ(GetFileAttributes(f), 32); // no attribute stored yet
    EXPECT_EQ(GetFileAttributes(dir / "missing"), std::nullopt);

    testing_support::WriteFile(dir / "b", "y");
    EXPECT_FALSE(RenameFile(f, dir / "b")); // never over an existing file
    EXPECT_TRUE(RenameFile(f, dir / "c"));
    EXPECT_TRUE(FileExists(dir / "c"));
    EXPECT_TRUE(IsSameFile(dir / "c", dir.Path() + "./c"));
    EXPECT_FALSE(IsSameFile(dir / "c", dir / "b"));
}
