/*
 * Checks the HiddenShell calls that work directly on pipe handles: ReadShellOutput, SendCommand
 * and OpenShell. Pipes made by the tests stand in for the shell's ends, so both directions can be
 * checked byte by byte. The last two tests start real shells, send commands to FInWrite and poll
 * FOutRead until the expected output or the encoder's end is seen.
 */
#include "engine/hidden_shell.h"
#include "platform/process.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace engine;
using platform::Handle;

namespace {

// Owns both ends and closes them when the test's scope ends. What Put writes waits in the pipe, so
// one thread can write first and read afterwards.
struct Pipe {
    Handle r = -1, w = -1;
    Pipe() { platform::CreatePipe(r, w); }
    ~Pipe() {
        platform::CloseHandle(r);
        platform::CloseHandle(w);
    }
    void Put(const std::string& bytes) { platform::WritePipe(w, bytes.data(), bytes.size()); }
};

// Cycles through seven characters from first: Pattern(9, 'a') is "abcdefgab".
std::string Pattern(std::size_t n, char first) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 7);
    return s;
}

} // namespace

TEST(ReadShellOutput, ReturnsOnlyTheLastChunk) {
    EXPECT_EQ(HiddenShell::ReadShellOutput(-1), "");
    {
        Pipe p;
        EXPECT_EQ(HiddenShell::ReadShellOutput(p.r), ""); // nothing waiting: no read, no wait
    }
    // The sizes fit reads of 2400 bytes: 5000 is 2400 + 2400 + 200, so 200 are returned. At 4800
    // the last full chunk must come back, not an empty one after it.
    struct Case {
        std::size_t waiting, lastChunk;
    } cases[] = {{5000, 200}, {4800, 2400}, {2400, 2400}, {10, 10}};
    for (const auto& c : cases) {
        Pipe p;
        std::string head = Pattern(c.waiting - c.lastChunk, 'a');
        // Upper case against the head's lower case, so a byte from an earlier chunk would show.
        std::string tail = Pattern(c.lastChunk, 'A');
        p.Put(head + tail);
        EXPECT_EQ(HiddenShell::ReadShellOutput(p.r), tail) << c.waiting;
        // The earlier chunks are dropped, but they are read: nothing stays behind for the next
        // call.
        EXPECT_EQ(platform::BytesWaiting(p.r), 0);
    }
}

TEST(ReadShellOutput, AZeroByteCutsTheChunk) {
    Pipe p;
    // The explicit length, 10 + 1 + 6, keeps the bytes behind the zero, where a plain literal
    // would end.
    p.Put(std::string("Pos: (12%)\0hidden", 17));
    EXPECT_EQ(HiddenShell::ReadShellOutput(p.r), "Pos: (12%)");
}

TEST(SendCommand, WritesTheTextAndOneLineFeed) {
    for (std::string text : {std::string(), std::string("mencoder.exe -noodml 'a b'")}) {
        Pipe p;
        HiddenShell::SendCommand(p.w, text);
        char buf[256];
        long n = platform::ReadPipe(p.r, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), text + "\n");
    }
}

TEST(OpenShell, ASecondShellLeavesTheFirstRunning) {
    testing_support::TempDir dir;
    HiddenShell shell;
    shell.OpenShell(dir.Path());
    auto first = shell.FProcessInfo.dwProcessId;
    // The second OpenShell overwrites these fields, so the first shell's values are kept for
    // comparison.
    Handle firstIn = shell.FInWrite, firstOut = shell.FOutRead;
    shell.OpenShell(dir.Path());
    EXPECT_NE(shell.FProcessInfo.dwProcessId, first);
    EXPECT_NE(shell.FInWrite, firstIn);
    EXPECT_NE(shell.FOutRead, firstOut);
    // Signal 0 delivers nothing and only tests whether the process exists.
    EXPECT_EQ(::kill(first, 0), 0);

    // The shell works in the program folder, with it first on its path.
    HiddenShell::SendCommand(shell.FInWrite, "pwd; echo \"$PATH\"");
    std::string out;
    // Waits up to 2 seconds for the second line feed. While there is no first one, npos + 1 wraps
    // to 0 and the inner search simply starts at the beginning.
    for (int i = 0; i < 200 && out.find('\n', out.find('\n') + 1) == std::string::npos; ++i) {
        out += HiddenShell::ReadShellOutput(shell.FOutRead);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string folder = dir.Path().substr(0, dir.Path().size() - 1);
    EXPECT_EQ(out.substr(0, out.find('\n')), std::filesystem::canonical(folder).string());
    // The folder must stand right at the start of the second line, with the colon that ends the
    // first PATH entry.
    EXPECT_EQ(out.find(folder + ":", out.find('\n')), out.find('\n') + 1);
    // Works by name, so it also reaches the first shell, whose id the fields no longer hold.
    platform::KillProcessesByName(platform::ShellProcessNames().front());
    shell.CloseShell();
}

TEST(OpenShell, TheRealEncodersProgressArrivesWhileItRuns) {
    testing_support::TempDir dir;
    std::filesystem::copy_file(testing_support::SystemEncoderPath(), dir / "mencoder.exe");
    testing_support::MakeClip(dir / "clip.avi", 20, "640x480");
    HiddenShell shell;
    shell.OpenShell(dir.Path());
    HiddenShell::SendCommand(shell.FInWrite, "mencoder.exe -noodml '" + dir.Path() +
                                                 "clip.avi' -of avi -o '" + dir.Path() +
                                                 "out.avi' -ovc lavc -oac mp3lame");
    int progressWhileRunning = 0;
    bool seenRunning = false;
    for (int i = 0; i < 600; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string chunk = HiddenShell::ReadShellOutput(shell.FOutRead);
        bool running = platform::IsFileInUse(dir / "mencoder.exe");
        // The file is not in use before the encoder starts either; without this flag the loop
        // could end on its first pass.
        seenRunning = seenRunning || running;
        // Counts polls whose last chunk holds a position, not the positions themselves, since
        // earlier chunks are dropped.
        if (running && chunk.find("Pos:") != std::string::npos) ++progressWhileRunning;
        if (seenRunning && !running) break;
    }
    EXPECT_GE(progressWhileRunning, 3);
    platform::KillProcessesByName(platform::ShellProcessNames().front());
    shell.CloseShell();
}
