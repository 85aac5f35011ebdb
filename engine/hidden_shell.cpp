#include "engine/hidden_shell.h"

namespace engine {

bool HiddenShell::Open(const std::string& folder) {
    using namespace platform;
    if (Alive()) return true;
    Close();
    Handle outRead, outWrite, inRead, inWrite;
    if (!CreatePipe(outRead, outWrite)) return false;
    if (!CreatePipe(inRead, inWrite)) {
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return false;
    }
    bool started = StartShell(inRead, outWrite, folder, process_);
    // The shell holds its own copies; ours would keep the pipes open after
    // it died, hiding its end.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(inWrite);
        return false;
    }
    output_ = outRead;
    input_ = inWrite;
    return true;
}

void HiddenShell::Close() {
    // Closed handles are forgotten: a descriptor number is reused at once.
    for (platform::Handle* h : {&process_.processHandle, &input_, &output_}) {
        platform::CloseHandle(*h);
        *h = platform::kNoHandle;
    }
    process_.processId = 0;
}

void HiddenShell::Send(const std::string& text) const {
    std::string line = text + '\n';
    platform::WritePipe(input_, line.data(), line.size());
}

std::string HiddenShell::ReadAvailable() const {
    std::string result;
    char buffer[65536];
    for (long waiting = platform::BytesWaiting(output_); waiting > 0;
         waiting = platform::BytesWaiting(output_)) {
        long n = platform::ReadPipe(output_, buffer, sizeof buffer);
        if (n <= 0) break;
        result.append(buffer, static_cast<std::size_t>(n));
    }
    return result;
}

} // namespace engine
