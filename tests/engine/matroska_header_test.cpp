// How long a Matroska file says it lasts, and how much of it a file cut
// short holds.
#include "engine/matroska_header.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>

using namespace engine;

namespace {

// An element: its ID's bytes, its size as a vint of eight bytes (or the
// unknown size), its content.
std::string Element(const std::string& id, const std::string& content, bool sizeKnown = true) {
    std::string size(8, '\xff');
    size[0] = '\x01';
    if (sizeKnown)
        for (int i = 7; i >= 1; --i) size[i] = static_cast<char>(content.size() >> (8 * (7 - i)));
    return id + size + content;
}

std::string Unsigned(std::uint64_t v, int length) {
    std::string bytes(length, '\0');
    for (int i = length - 1; i >= 0; --i, v >>= 8) bytes[i] = static_cast<char>(v & 0xff);
    return bytes;
}

std::string Double(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return Unsigned(bits, 8);
}

const std::string kEbml = "\x1a\x45\xdf\xa3", kSegment = "\x18\x53\x80\x67",
                  kInfo = "\x15\x49\xa9\x66", kCluster = "\x1f\x43\xb6\x75",
                  kCues = "\x1c\x53\xbb\x6b";

// A block of track 1 at `time` ticks from its cluster's, in a short form
// (a one-byte size) or, in a group, as ffmpeg writes a block with a length.
std::string Block(int time, bool grouped) {
    std::string content =
        "\x81" + Unsigned(static_cast<std::uint16_t>(time), 2) + "\x80" + std::string(100, 'v');
    if (!grouped)
        return "\xa3" + std::string(1, static_cast<char>(0x80 | content.size())) + content;
    return Element("\xa0", Element("\xa1", content));
}

// Ten clusters of four seconds from `first` ms, a block each second, the
// sixth cluster's blocks in groups; 40 s named in the Info; cues last.
struct File {
    std::string bytes;
    std::vector<std::size_t> clusters; // where each starts
    std::size_t cues = 0;
};
File MakeFile(int first = 0, bool sizeKnown = true, bool duration = true) {
    std::string info = Element("\x2a\xd7\xb1", Unsigned(1000000, 3)) +
                       (duration ? Element("\x44\x89", Double(40000.0)) : "");
    std::string body = Element(kInfo, info);
    File file;
    std::vector<std::size_t> clusters;
    for (int c = 0; c < 10; ++c) {
        std::string content =
            "\xe7\x84" + Unsigned(static_cast<std::uint32_t>(first + c * 4000), 4);
        for (int b = 0; b < 4; ++b) content += Block(b * 1000, c == 5);
        clusters.push_back(body.size());
        body += Element(kCluster, content);
    }
    std::size_t cues = body.size();
    body += Element(kCues, std::string(50, 'c'));
    std::string head = Element(kEbml, "\x42\x82\x88matroska");
    std::string segment = Element(kSegment, body, sizeKnown);
    std::size_t start = head.size() + segment.size() - body.size();
    file.bytes = head + segment;
    for (std::size_t at : clusters) file.clusters.push_back(start + at);
    file.cues = start + cues;
    return file;
}

std::optional<MatroskaLength> Read(const std::string& bytes) {
    return ReadMatroskaLength(
        [&](std::int64_t at, std::size_t length) -> std::optional<std::string> {
            if (at > static_cast<std::int64_t>(bytes.size())) return std::string();
            return bytes.substr(static_cast<std::size_t>(at), length);
        },
        static_cast<std::int64_t>(bytes.size()));
}

} // namespace

TEST(MatroskaHeader, ACutFileHoldsTheBlocksBeforeItsEnd) {
    File whole = MakeFile(), late = MakeFile(1400), unknown = MakeFile(0, false);
    // The end within the third block of the fourth cluster, and within the
    // second group of the sixth: the blocks before the end are whole.
    std::size_t inFourth = whole.clusters[3] + 12 + 6 + 2 * 106 + 50;
    std::size_t inSixth = whole.clusters[5] + 12 + 6 + 122 + 60;
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<double> held;
    } cases[] = {
        {"whole", whole.bytes, std::nullopt},
        {"in a cluster", whole.bytes.substr(0, inFourth), 13.0},
        {"in a group of blocks", whole.bytes.substr(0, inSixth), 20.0},
        {"right after a cluster", whole.bytes.substr(0, whole.clusters[8]), 31.0},
        {"in the first cluster's head", whole.bytes.substr(0, whole.clusters[0] + 20), 0.0},
        {"clusters from a later time",
         late.bytes.substr(0, late.clusters[3] + 12 + 6 + 2 * 106 + 50), 13.0},
        {"in the cues", whole.bytes.substr(0, whole.cues + 20), std::nullopt},
        {"a segment of unknown size", unknown.bytes.substr(0, unknown.clusters[3]), std::nullopt},
    };
    for (const Case& c : cases) {
        auto length = Read(c.bytes);
        ASSERT_TRUE(length) << c.what;
        EXPECT_DOUBLE_EQ(length->seconds, 40.0) << c.what;
        EXPECT_EQ(length->held.has_value(), c.held.has_value()) << c.what;
        if (length->held && c.held) {
            EXPECT_DOUBLE_EQ(*length->held, *c.held) << c.what;
        }
    }
}

TEST(MatroskaHeader, AFileThatNamesNoLengthTellsNone) {
    File whole = MakeFile();
    for (const std::string& bytes : {std::string(), std::string("RIFF\x10\0\0\0AVI LIST", 16),
                                     whole.bytes.substr(0, 30), MakeFile(0, true, false).bytes})
        EXPECT_FALSE(Read(bytes)) << bytes.size();
}
