/*
 * Runs a real shell through HiddenShell on a POSIX system: commands go in by Send or RunInShell,
 * and the output is polled with ReadAvailable. Open has to succeed before a command is sent, and
 * calling it again keeps a living shell or replaces a dead one. The last test passes the polled
 * text to EncoderOutput, which learns the exit status from the end marker sent behind the command.
 */
#include "child_process.h"
#include "engine/avi_file.h"
#include "engine/encoder_output.h"
#include "engine/hidden_shell.h"
#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace engine;
using testing_support::RunInShell;
namespace fs = std::filesystem;

namespace {

// The listing's own descriptor is counted too, in each call alike, so only the difference between
// two counts means anything.
int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

} // namespace

TEST(HiddenShell, ReadsEverythingWaitingWithoutBlocking) {
    testing_support::TempDir dir;
    HiddenShell shell;
    EXPECT_EQ(shell.ReadAvailable(), ""); // not open: nothing, no wait
    ASSERT_TRUE(shell.Open(dir.Path()));
    EXPECT_EQ(shell.ReadAvailable(), "");
    std::string out;
    // Far more than one pipe buffer's worth arrives whole.
    EXPECT_EQ(RunInShell(shell, "head -c 300000 /dev/zero | tr '\\0' x", &out), 0);
    // Counts the x characters instead of comparing lengths, so other text in the output does not
    // matter.
    EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), 300000);
}

TEST(HiddenShell, ReportsEachCommandsExitStatus) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "not-executable", "#!/bin/sh\n");
    HiddenShell shell;
    ASSERT_TRUE(shell.Open(dir.Path()));
    // The shell reports a child ended by a signal as 128 plus its number, here 137. The single
    // quotes leave $$ to the inner sh, which kills itself and not the hidden shell.
    struct Case {
        std::string command;
        int status;
    } cases[] = {
        {"true", 0},
        {"sh -c 'exit 3'", 3},
        {"sh -c 'kill -9 $$'", 128 + SIGKILL},
        {"'" + dir.Path() + "no-such-encoder'", 127},
        {"'" + dir.Path() + "not-executable'", 126},
        {"cat", 0}, // its input is closed: it cannot swallow the end marker
    };
    for (const auto& c : cases) EXPECT_EQ(RunInShell(shell, c.command), c.status) << c.command;
}

TEST(HiddenShell, WorksInTheProgramFolderWhateverItsName) {
    testing_support::TempDir dir;
    // The colon would split a PATH entry, and the quotes and $HOME would change if the shell read
    // them as its own syntax.
    std::string folder = dir / "程序 a:b 'c' $HOME";
    fs::create_directory(folder);
    HiddenShell shell;
    ASSERT_TRUE(shell.Open(folder + "/"));
    std::string out;
    EXPECT_EQ(RunInShell(shell, "pwd", &out), 0);
    EXPECT_EQ(out.substr(0, out.find('\n')), fs::canonical(folder).string());
}

TEST(HiddenShell, OneShellServesEveryOpenAndADeadOneIsReplaced) {
    testing_support::TempDir dir;
    HiddenShell shell;
    ASSERT_TRUE(shell.Open(dir.Path()));
    int first = shell.ProcessId();
    // Taken after the first Open, so the shell's pipes are part of the count. One descriptor
    // leaked per Open would show as 500 more below.
    int descriptors = OpenDescriptors();
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(shell.Open(dir.Path()));
    EXPECT_EQ(shell.ProcessId(), first);
    EXPECT_EQ(OpenDescriptors(), descriptors);

    ::kill(first, SIGKILL);
    // The signal takes effect some time after kill returns, so this polls for up to 10 seconds.
    for (int i = 0; i < 1000 && shell.Alive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(shell.Alive());
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the writing
    // process.
    shell.Send("echo into a dead shell"); // must not take the program with it
    ASSERT_TRUE(shell.Open(dir.Path()));
    EXPECT_NE(shell.ProcessId(), first);
    EXPECT_EQ(RunInShell(shell, "true"), 0);
    // Equal again only if the dead shell's pipe ends were closed when the new one was opened.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    platform::EndStartedShells(3000);
}

TEST(HiddenShell, TheRealEncodersProgressArrivesWhileItRuns) {
    testing_support::TempDir dir;
    fs::copy_file(testing_support::SystemEncoderPath(), dir / "mencoder.exe");
    testing_support::MakeClip(dir / "clip.avi", 20, "640x480");
    HiddenShell shell;
    ASSERT_TRUE(shell.Open(dir.Path()));
    const std::string marker = "END-OF-ENCODER";
    shell.Send(platform::CommandWithEndMarker("'" + dir.Path() + "mencoder.exe' -noodml '" +
                                                  dir.Path() + "clip.avi' -of avi -o '" +
                                                  dir.Path() + "out.avi' -ovc lavc -oac mp3lame",
                                              marker));
    EncoderOutput out(marker);
    int progressWhileRunning = 0, lastPercent = -1;
    for (int i = 0; i < 600 && !out.ExitStatus(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        out.Feed(shell.ReadAvailable());
        // Output held back until the encoder's end would arrive with no process running and count
        // nothing. Starting from -1 lets a first reading of 0 percent count.
        if (testing_support::OurProcessRuns("mencoder.exe") && out.Percent() > lastPercent) {
            lastPercent = out.Percent();
            ++progressWhileRunning;
        }
    }
    EXPECT_GE(progressWhileRunning, 3);
    EXPECT_EQ(out.ExitStatus(), 0);
    EXPECT_TRUE(out.SummarySeen());
    EXPECT_NEAR(engine::ReadAvi(dir / "out.avi").VideoSeconds(), out.SummaryVideoSeconds(), 0.05);
    platform::EndStartedShells(3000);
}
