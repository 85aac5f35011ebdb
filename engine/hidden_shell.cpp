#include "engine/hidden_shell.h"

#include "platform/text.h"

#include <cstring>
#include <stdexcept>

namespace engine {

void HiddenShell::OpenShell(const std::string& folder) {
    using namespace platform;
    Handle outRead, outWrite, inRead, inWrite;
    if (!CreatePipe(outRead, outWrite)) throw std::runtime_error("cannot create the output pipe");
    if (!CreatePipe(inRead, inWrite)) {
        CloseHandle(outRead);
        CloseHandle(outWrite);
        throw std::runtime_error("cannot create the input pipe");
    }
    ProcessInformation info;
    if (!StartShell(inRead, outWrite, folder, info)) {
        for (Handle h : {outRead, outWrite, inRead, inWrite}) CloseHandle(h);
        throw std::runtime_error("cannot start the command interpreter");
    }
    FOutRead = outRead;
    FOutWrite = outWrite;
    FInRead = inRead;
    FInWrite = inWrite;
    FProcessInfo = info;
}

void HiddenShell::CloseShell() {
    // Closed handles are forgotten: a descriptor number is reused at once.
    for (platform::Handle* h : {&FProcessInfo.hProcess, &FProcessInfo.hThread, &FInRead, &FInWrite,
                                &FOutRead, &FOutWrite}) {
        platform::CloseHandle(*h);
        *h = platform::kNoHandle;
    }
}

void HiddenShell::SendCommand(platform::Handle pipe, const std::string& text) {
    std::string line = text + '\n';
    platform::WritePipe(pipe, line.data(), line.size());
}

std::string HiddenShell::ReadShellOutput(platform::Handle pipe) {
    std::string result;
    if (platform::BytesWaiting(pipe) <= 0) return result;
    char buffer[kShellChunk + 1];
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        long n = platform::ReadPipe(pipe, buffer, kShellChunk);
        if (n < 0) n = 0;
        if (n > 0) {
            buffer[n] = '\0';
            result = platform::ConsoleToUtf8(std::string(buffer, std::strlen(buffer)));
        }
        if (n != static_cast<long>(kShellChunk) || platform::BytesWaiting(pipe) <= 0) break;
    }
    return result;
}

} // namespace engine
