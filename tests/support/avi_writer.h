/*
 * Builds a complete AVI file in memory as nested RIFF chunks, with filler bytes in place of real
 * pictures and sound. Sizes precede their data, so the parts are assembled from the inside out:
 * stream headers, then the data chunks with their index entries, then the outer RIFF header.
 */
#pragma once
// A small AVI as the encoder writes one: headers, a video and an MP3 audio
// stream, the data chunks and the index.
#include <cstdint>
#include <string>

namespace testing_support {

struct AviShape {
    int frames = 25;
    int frameRate = 25;
    int frameBytes = 100; // 0: frames without picture data
    int audioBytesPerSecond = 12000;
    int audioChunks = 2; // half a second each
};

// Lowest byte first, as RIFF stores numbers: 100 becomes 64 00 00 00 in hex.
inline std::string Le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// The size field leaves out the padding byte that keeps the next chunk on an even offset: 3 bytes
// of data state size 3 but take 4 + 4 + 3 + 1 = 12.
inline std::string Chunk(const std::string& id, const std::string& data) {
    return id + Le32(static_cast<std::uint32_t>(data.size())) + data +
           (data.size() % 2 ? std::string(1, '\0') : std::string());
}

inline std::string List(const std::string& type, const std::string& data) {
    return Chunk("LIST", type + data);
}

inline std::string MakeAvi(const AviShape& s) {
    auto strh = [](const char* type, std::uint32_t scale, std::uint32_t rate,
                   std::uint32_t length) {
        return Chunk("strh", std::string(type) + std::string(16, '\0') + Le32(scale) + Le32(rate) +
                                 Le32(0) + Le32(length) + std::string(24, '\0'));
    };
    std::string video =
        List("strl", strh("vids", 1, s.frameRate, s.frames) + Chunk("strf", std::string(40, '\0')));
    // The explicit length 4 keeps the zero bytes, at the first of which a plain literal would end.
    // The fields are format tag 0x55 (MP3) and two channels.
    std::string waveFormat = std::string("\x55\0\x02\0", 4) + Le32(44100) +
                             Le32(s.audioBytesPerSecond) + std::string(6, '\0');
    std::string audio =
        List("strl", strh("auds", 1, s.audioBytesPerSecond, 0) + Chunk("strf", waveFormat));
    std::string header = List("hdrl", Chunk("avih", std::string(56, '\0')) + video + audio);
    std::string movi, index;
    // The index entry must be made before the chunk is appended, as it records where the chunk
    // will begin, counted from the word "movi". The first lies at 4; after a 100-byte frame with
    // its 8-byte header, the next lies at 112.
    auto add = [&](const std::string& id, const std::string& data) {
        index += id + Le32(0x10) + Le32(static_cast<std::uint32_t>(4 + movi.size())) +
                 Le32(static_cast<std::uint32_t>(data.size()));
        movi += Chunk(id, data);
    };
    // All pictures come first and the sound after them, not interleaved.
    for (int i = 0; i < s.frames; ++i) add("00dc", std::string(s.frameBytes, 'v'));
    for (int i = 0; i < s.audioChunks; ++i)
        add("01wb", std::string(s.audioBytesPerSecond / 2, 'a'));
    std::string body = "AVI " + header + List("movi", movi) + Chunk("idx1", index);
    // The stated size covers "AVI " and all that follows, but not these first 8 bytes.
    return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

} // namespace testing_support
