#pragma once
// The hidden command interpreter and its two pipes. One shell serves every
// run; a shell that died is replaced by the next Open.
#include "platform/process.h"
#include "platform/shell.h"

#include <string>

namespace engine {

class HiddenShell {
public:
    HiddenShell() = default;
    ~HiddenShell() { Close(); }
    HiddenShell(const HiddenShell&) = delete;
    HiddenShell& operator=(const HiddenShell&) = delete;

    // A shell working in `folder`, with new pipes, unless one is open and
    // alive already. False when a pipe or the shell cannot be made.
    bool Open(const std::string& folder);
    bool IsOpen() const { return input_ != platform::kNoHandle; }
    bool Alive() const { return IsOpen() && platform::ProcessAlive(process_); }
    // Closes the handles; does not end the shell.
    void Close();
    // Ends the shell and everything it runs, whatever it is named, waiting
    // up to `waitMs` for them to be gone; then closes the handles.
    void End(int waitMs) {
        platform::EndProcessTree(process_, waitMs);
        Close();
    }
    // A handle that becomes readable when the running command ends;
    // kNoHandle while none runs.
    platform::Handle WatchCommand() const { return platform::OpenCommandWatch(process_); }
    // The text and one line feed, in one write.
    void Send(const std::string& text) const;
    // Every byte waiting in the output pipe; empty when none. Never blocks.
    std::string ReadAvailable() const;
    // Waits up to `ms` for output.
    bool WaitForOutput(int ms) const { return platform::WaitReadable(output_, ms); }
    int ProcessId() const { return process_.processId; }

private:
    platform::Handle output_ = platform::kNoHandle; // read end of the shell's output
    platform::Handle input_ = platform::kNoHandle;  // write end of the shell's input
    platform::ProcessInformation process_;
};

} // namespace engine
