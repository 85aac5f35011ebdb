#pragma once
// Pipes and the hidden command interpreter.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

struct ProcessInformation {
    Handle processHandle = kNoHandle; // keeps the process known (a pidfd on POSIX)
    int processId = 0;
};

// An anonymous pipe; false when it cannot be made.
bool CreatePipe(Handle& readEnd, Handle& writeEnd);

// Starts the command interpreter hidden, in its own process group, working in
// `folder`, with `input` as standard
// input and `output` as standard output and standard error. The process is
// remembered as one of this program's shells. False when it cannot start.
bool StartShell(Handle input, Handle output, const std::string& folder, ProcessInformation& info);

// True while the process has not ended.
bool ProcessAlive(const ProcessInformation& info);

// The command line, with its standard input closed, followed by a line
// "<marker> <exit status>" that the shell writes once the command has ended.
std::string CommandWithEndMarker(const std::string& command, const std::string& marker);

// The signal that ended the command, read from the exit status that the end
// marker reports; 0 when the command ended by itself (always on Windows).
int SignalOfExitStatus(int exitStatus);

// Waits up to `ms` milliseconds for bytes to read, or for the end of the
// process a command watch follows; true when some wait (or it ended).
bool WaitReadable(Handle h, int ms);

// One write of the whole buffer; the outcome is not reported.
void WritePipe(Handle h, const char* data, std::size_t size);
// Bytes waiting to be read; -1 when that cannot be asked.
long BytesWaiting(Handle h);
// One read of at most `size` bytes; -1 on failure.
long ReadPipe(Handle h, char* data, std::size_t size);
void CloseHandle(Handle h);

} // namespace platform

namespace platform {
// The path in a form the shell's command text carries: the path itself, or on
// Windows, where the command goes in the console's code page, the short name
// of a file whose path holds a character that page lacks (an emoji; Hangul
// under code page 936); nullopt when that file has none.
std::optional<std::string> ShellPath(const std::string& path);
// The path as one word of the shell's command line, whatever it holds: its
// ShellPath, where it has one.
std::string QuoteForShell(const std::string& path);
// The file that takes output nobody keeps ("/dev/null", "NUL").
std::string NullDevice();
} // namespace platform
