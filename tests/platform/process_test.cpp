/*
 * Tests the hidden shells, file helpers and processor count against the real system. The process
 * tests run a fake encoder copied into a temporary folder and count processes by that path, so
 * encoders elsewhere on the machine do not disturb them. Shells run commands in the background, so
 * the tests first wait until a command is seen running and then check how it ends.
 * EndStartedShells acts on the shells this program opened, which is why each process test finishes
 * with it.
 */
#include "child_process.h"
#include "engine/hidden_shell.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "test_support.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <sched.h>
#endif

using namespace platform;
using testing_support::ChildProcess;
using testing_support::ProcessRuns;
using testing_support::TempDir;

namespace {

bool WaitFor(const std::function<bool()>& f, int ms = 5000) {
    // The default 5000 ms gives 500 tries, 10 ms apart. The condition is asked once more after the
    // last sleep, so a change during that sleep still counts.
    for (int i = 0; i < ms / 10; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return f();
}

struct Processes : ::testing::Test {
    TempDir dir;
    std::string encoder = dir / "mencoder.exe";
    std::string source = dir / "in.avi";
    void SetUp() override {
        std::filesystem::copy_file(testing_support::FakeEncoderPath(),
                                   testing_support::FsPath(encoder));
        testing_support::WriteFile(source, "x");
    }
    // The linger time keeps the encoder alive, so a test can look at it while it runs.
    std::string Command(int lingerMs) {
        return QuoteForShell(encoder) + " -noodml " + QuoteForShell(source) + " -of avi -o " +
               QuoteForShell(dir / "out.avi") + " -fake-linger " + std::to_string(lingerMs);
    }
};

} // namespace

TEST_F(Processes, TheCommandWatchTellsWhenTheShellsCommandEnds) {
    engine::HiddenShell shell;
    ASSERT_TRUE(shell.Open(dir.Path()));
    EXPECT_EQ(shell.WatchCommand(), kNoHandle); // an idle shell runs nothing
    shell.Send(Command(600));
    Handle watch = kNoHandle;
    // Send does not wait for the command to start, so the watch is asked for until there is one.
    // The caller owns the handle and closes it below.
    ASSERT_TRUE(WaitFor([&] { return (watch = shell.WatchCommand()) != kNoHandle; }));
    // Still running, so a look without waiting finds nothing; the handle becomes readable when the
    // command ends.
    EXPECT_FALSE(WaitReadable(watch, 0));
    EXPECT_TRUE(WaitReadable(watch, 5000));
    CloseHandle(watch);
    EndStartedShells(3000);
}

TEST_F(Processes, EndingAShellEndsWhatItRunsWhateverItIsNamedAndNothingElse) {
    // Another program's encoder, from the very same file.
    ChildProcess outsider(encoder,
                          {"-noodml", source, "-o", dir / "x.avi", "-fake-linger", "20000"});
    // Ours are the same program under a second name, and a script that
    // starts it as its child.
    std::string second = dir / "second.exe";
    // With a second name for the same program, ending by the file name mencoder.exe would miss our
    // encoder and hit the outsider.
    testing_support::MakeSecondName(encoder, second);
    engine::HiddenShell a, b;
    ASSERT_TRUE(a.Open(dir.Path()));
    ASSERT_TRUE(b.Open(dir.Path()));
    std::string args = " -noodml " + QuoteForShell(source) + " -o " + QuoteForShell(dir / "y.avi") +
                       " -fake-linger 20000";
    a.Send(QuoteForShell(second) + args);
    b.Send(testing_support::CommandThroughScript(dir, encoder) + args);
    // The outsider and the script's child run under the first path, shell a's encoder under the
    // second, which makes three. Ending a leaves two, and ending all shells leaves the outsider
    // alone.
    auto encoders = [&] {
        return testing_support::ProcessesRunning(encoder) +
               testing_support::ProcessesRunning(second);
    };
    ASSERT_TRUE(WaitFor([&] { return encoders() == 3; }));
    // The ids are taken while both shells run, so they can still be asked about after the shells
    // have ended.
    int shellA = a.ProcessId(), shellB = b.ProcessId();

    a.End(3000); // returns once they are gone
    EXPECT_EQ(encoders(), 2);
    EXPECT_FALSE(ProcessRuns(shellA));
    EXPECT_TRUE(ProcessRuns(shellB));

    EXPECT_TRUE(EndStartedShells(3000));
    EXPECT_EQ(encoders(), 1);
    EXPECT_FALSE(ProcessRuns(shellB));
    EXPECT_TRUE(outsider.Alive());
}

TEST(Files, ExistenceAttributesAndRename) {
    TempDir dir;
    std::string f = dir / ".hidden";
    testing_support::WriteFile(f, "x");
    EXPECT_TRUE(FileExists(f));
    EXPECT_FALSE(FileExists(dir.Path()));
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_FALSE(DirectoryExists(f));
    EXPECT_EQ(FileAttributeBits(dir / "missing"), std::nullopt);

    testing_support::WriteFile(dir / "b", "y");
    EXPECT_EQ(FileAttributeBits(dir / "b"), 32); // no attribute stored yet
    EXPECT_FALSE(RenameFile(f, dir / "b"));      // never over an existing file
    EXPECT_TRUE(RenameFile(f, dir / "c"));
    EXPECT_TRUE(FileExists(dir / "c"));
    // The same file spelled with an extra "." folder; comparing the two paths as text would call
    // them different.
    EXPECT_TRUE(IsSameFile(dir / "c", dir.Path() + "." + kPathSeparator + "c"));
    EXPECT_FALSE(IsSameFile(dir / "c", dir / "b"));
}

#ifndef _WIN32
// A program started on part of the machine (taskset, a container's share)
// counts only that part.
TEST(Processors, TheCountIsThoseTheProgramMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    // The allowed numbers may have gaps. With {2, 5} and a part of 1, the thread below is bound to
    // processor 2, so it never asks for one the program may not use.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
    EXPECT_EQ(ProcessorCount(), static_cast<int>(allowed.size()));
    for (std::size_t part : {std::size_t{1}, std::size_t{2}}) {
        // On a single processor the part of two cannot be tried.
        if (part > allowed.size()) continue;
        // The affinity is a thread's: a new thread restricted alone.
        int seen = 0;
        std::thread([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t i = 0; i < part; ++i) CPU_SET(allowed[i], &some);
            // If the binding fails, seen stays 0 and the expectation reports it. The join comes
            // before seen is read.
            if (sched_setaffinity(0, sizeof some, &some) == 0) seen = ProcessorCount();
        }).join();
        EXPECT_EQ(seen, static_cast<int>(part));
    }
}
#endif
