#pragma once
// The hidden command interpreter and its two pipes.
#include "platform/shell.h"

#include <string>

namespace engine {

// Largest chunk one read takes from the output pipe.
inline constexpr std::size_t kShellChunk = 2400;

class HiddenShell {
public:
    HiddenShell() = default;
    HiddenShell(const HiddenShell&) = delete;
    HiddenShell& operator=(const HiddenShell&) = delete;

    // A new shell working in `folder`, with new pipes; an earlier shell keeps
    // running. Throws std::runtime_error when a pipe or the shell cannot be
    // made.
    void OpenShell(const std::string& folder);
    // Closes the newest shell's handles; does not end it.
    void CloseShell();
    // The text and one line feed, in one write.
    static void SendCommand(platform::Handle pipe, const std::string& text);
    // The last chunk of what is waiting, as program text; empty when nothing
    // waits or anything fails. Never blocks.
    static std::string ReadShellOutput(platform::Handle pipe);

    platform::Handle FOutRead = platform::kNoHandle;
    platform::Handle FOutWrite = platform::kNoHandle;
    platform::Handle FInRead = platform::kNoHandle;
    platform::Handle FInWrite = platform::kNoHandle;
    platform::ProcessInformation FProcessInfo;
};

} // namespace engine
