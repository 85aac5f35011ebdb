#pragma once
// What an AVI file holds, read from its headers and its index: enough to
// tell a whole file from one cut short or left empty by the encoder.
#include <cstdint>
#include <string>

namespace engine {

struct AviContents {
    // Empty when the file is whole; else what is wrong, for the run's log.
    std::string problem;
    bool intact = false;            // the RIFF length and the index hold
    std::uint32_t videoFrames = 0;  // index entries of the video stream
    std::uint32_t filledFrames = 0; // of them, frames with picture data
    double frameRate = 0;           // of the video stream's header
    std::uint64_t audioBytes = 0;   // in the audio stream's index entries
    std::uint32_t audioBytesPerSecond = 0;

    double VideoSeconds() const { return frameRate > 0 ? videoFrames / frameRate : 0; }
    double AudioSeconds() const {
        return audioBytesPerSecond > 0 ? static_cast<double>(audioBytes) / audioBytesPerSecond : 0;
    }
};

// Reads the file's RIFF chunks, stream headers and index. The file is whole
// when its RIFF length matches its size, its index lies within it, and it
// holds video frames with data; whether it must hold sound is the caller's.
AviContents ReadAvi(const std::string& path);

} // namespace engine
