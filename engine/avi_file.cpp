/*
 * Walks an AVI's top-level chunks by their stored sizes, loading the stream headers and the index
 * but only noting where the "movi" data lies. The order of the stream headers decides which index
 * entries count as picture and which as sound. The checks run in sequence, and the first to fail
 * fills `problem` and returns, leaving later figures at their defaults. File access goes through
 * Reader, which answers a range outside the file with an empty string rather than partial bytes.
 */
#include "engine/avi_file.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace engine {
namespace {

std::uint32_t Le32(const char* p) {
    // Through unsigned char first, or a byte from 0x80 up would be sign-extended where char is
    // signed and spoil the higher bytes.
    auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

bool Is(const char* p, const char* fourcc) {
    return std::string(p, 4) == fourcc;
}

class Reader {
public:
    explicit Reader(const std::string& path)
        : in_(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = static_cast<std::uint64_t>(in_.tellg());
        }
    }
    bool Open() const { return static_cast<bool>(in_); }
    std::uint64_t Size() const { return size_; }
    // `n` bytes at `at`; empty when they are not all in the file.
    std::string Read(std::uint64_t at, std::uint64_t n) {
        // `at` is compared first so that `size_ - at` cannot wrap below zero.
        if (at > size_ || n > size_ - at) return {};
        std::string bytes(n, '\0');
        // A failed read leaves its flags set, which would make the next seek fail too.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(at));
        in_.read(bytes.data(), static_cast<std::streamsize>(n));
        return in_ ? bytes : std::string();
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// A rate of 0 means the stream had no usable header or a scale of 0.
struct Stream {
    bool video = false, audio = false;
    double rate = 0;
    std::uint32_t bytesPerSecond = 0;
};

// The stream headers of the "hdrl" list whose data is `list`.
std::vector<Stream> ParseHeaders(const std::string& list) {
    std::vector<Stream> streams;
    // The first four bytes are the list's type, "hdrl"; an empty `list` gives no streams.
    for (std::size_t at = 4; at + 8 <= list.size();) {
        std::uint32_t size = Le32(&list[at + 4]);
        if (size > list.size() - at - 8) break;
        if (Is(&list[at], "LIST") && size >= 4 && Is(&list[at + 8], "strl")) {
            Stream s;
            std::string strl = list.substr(at + 8, size);
            for (std::size_t in = 4; in + 8 <= strl.size();) {
                std::uint32_t n = Le32(&strl[in + 4]);
                if (n > strl.size() - in - 8) break;
                const char* data = &strl[in + 8];
                if (Is(&strl[in], "strh") && n >= 36) {
                    s.video = Is(data, "vids");
                    s.audio = Is(data, "auds");
                    std::uint32_t scale = Le32(data + 20), rate = Le32(data + 24);
                    // The rate is a fraction: 30000 over 1001 gives 29.97.
                    if (scale > 0) s.rate = static_cast<double>(rate) / scale;
                } else if (Is(&strl[in], "strf") && s.audio && n >= 12) {
                    s.bytesPerSecond = Le32(data + 8);
                }
                in += 8 + n + (n & 1);
            }
            // Added even when neither video nor audio, since a stream's position here is the
            // number its index entries carry.
            streams.push_back(s);
        }
        // RIFF pads odd-sized chunks to an even length: a size of 5 moves on by 14 bytes.
        at += 8 + size + (size & 1);
    }
    return streams;
}

} // namespace

AviContents ReadAvi(const std::string& path) {
    AviContents avi;
    Reader file(path);
    if (!file.Open()) {
        avi.problem = "无法读取目标文件";
        return avi;
    }
    std::string riff = file.Read(0, 12);
    if (riff.empty() || !Is(&riff[0], "RIFF") || !Is(&riff[8], "AVI ")) {
        avi.problem = "不是 AVI 文件 (" + std::to_string(file.Size()) + " 字节)";
        return avi;
    }
    // The stored length leaves out the "RIFF" tag and the length itself, 8 bytes; 64 bits keep the
    // sum from wrapping.
    std::uint64_t riffEnd = 8 + static_cast<std::uint64_t>(Le32(&riff[4]));
    if (riffEnd != file.Size()) {
        avi.problem = "RIFF 长度 " + std::to_string(riffEnd) + " 字节, 文件 " +
                      std::to_string(file.Size()) + " 字节";
        return avi;
    }

    std::vector<Stream> streams;
    std::uint64_t moviStart = 0, moviEnd = 0;
    std::string index;
    for (std::uint64_t at = 12; at + 8 <= riffEnd;) {
        std::string head = file.Read(at, 12);
        if (head.size() < 8) break;
        std::uint64_t size = Le32(&head[4]);
        if (Is(&head[0], "LIST") && Is(&head[8], "hdrl"))
            streams = ParseHeaders(file.Read(at + 8, size));
        else if (Is(&head[0], "LIST") && Is(&head[8], "movi"))
            moviStart = at + 8, moviEnd = at + 8 + size;
        else if (Is(&head[0], "idx1"))
            index = file.Read(at + 8, size);
        at += 8 + size + (size & 1);
    }
    int videoStream = -1, audioStream = -1;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].video && videoStream < 0) videoStream = static_cast<int>(i);
        if (streams[i].audio && audioStream < 0) audioStream = static_cast<int>(i);
    }
    if (videoStream < 0) {
        avi.problem = "没有视频流";
        return avi;
    }
    if (moviEnd == 0 || moviEnd > riffEnd) {
        avi.problem = "没有数据块";
        return avi;
    }
    // An entry takes 16 bytes; with fewer, the search for the last entry below would go below
    // zero.
    if (index.size() < 16) {
        avi.problem = "没有索引";
        return avi;
    }
    avi.frameRate = streams[videoStream].rate;
    if (audioStream >= 0) avi.audioBytesPerSecond = streams[audioStream].bytesPerSecond;

    // Offsets count from the "movi" tag, or in some writers from the file's
    // start; the last entry must name a chunk that ends within the list.
    const char* last = &index[(index.size() / 16 - 1) * 16];
    // An entry is the chunk's id, flags, offset and size, 4 bytes each. With 40 bytes of index the
    // last whole entry starts at 16, and the 8 left over are ignored.
    std::uint64_t lastOffset = Le32(last + 8), lastSize = Le32(last + 12);
    auto chunkThere = [&](std::uint64_t at) {
        std::string head = file.Read(at, 8);
        // Id and size must both match the chunk's own header, so that an offset landing on other
        // data is not taken for the chunk.
        return !head.empty() && head.compare(0, 4, last, 4) == 0 && Le32(&head[4]) == lastSize &&
               at + 8 + lastSize <= moviEnd;
    };
    if (!chunkThere(moviStart + lastOffset) && !chunkThere(lastOffset)) {
        avi.problem = "索引指向文件之外";
        return avi;
    }
    // Set before the frames are counted: a file without picture data still ends up intact, with
    // `problem` filled.
    avi.intact = true;
    for (std::size_t at = 0; at + 16 <= index.size(); at += 16) {
        const char* e = &index[at];
        // Ids start with the stream's number in two digits, "01wb" being stream 1; others, such as
        // "rec ", belong to no stream.
        if (e[0] < '0' || e[0] > '9' || e[1] < '0' || e[1] > '9') continue;
        int stream = (e[0] - '0') * 10 + (e[1] - '0');
        std::uint32_t size = Le32(e + 12);
        if (stream == videoStream) {
            ++avi.videoFrames;
            if (size > 0) ++avi.filledFrames;
        } else if (stream == audioStream) {
            avi.audioBytes += size;
        }
    }
    if (avi.filledFrames == 0)
        avi.problem = "视频流为空 (" + std::to_string(avi.videoFrames) + " 帧)";
    return avi;
}

} // namespace engine
