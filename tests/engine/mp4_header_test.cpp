// An MP4 header as the encoder's MP4 reader needs it for a source with
// B-frames, and the copy of the source that carries it.
#include "engine/mp4_header.h"
#include "platform/files.h"
#include "test_support.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace engine;
using namespace testing_support;

namespace {

std::string Be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string BoxOf(const std::string& type, const std::string& content) {
    return Be32(static_cast<std::uint32_t>(8 + content.size())) + type + content;
}

// A track with its handler, time scale, edit list (one entry: 6 s from
// `mediaTime`) and its decoding times' table of (count, length) runs.
std::string Track(const std::string& handler, std::uint32_t timescale, std::int32_t mediaTime,
                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs, int edits = 1) {
    std::string entries;
    for (int i = 0; i < edits; ++i)
        entries += Be32(6000) + Be32(static_cast<std::uint32_t>(mediaTime)) + Be32(0x10000);
    std::string elst = BoxOf("elst", Be32(0) + Be32(static_cast<std::uint32_t>(edits)) + entries);
    std::string mdhd =
        BoxOf("mdhd", Be32(0) + Be32(0) + Be32(0) + Be32(timescale) + Be32(0) + Be32(0));
    std::string hdlr = BoxOf("hdlr", Be32(0) + Be32(0) + handler + std::string(12, '\0'));
    std::string table;
    for (const auto& [count, length] : runs) table += Be32(count) + Be32(length);
    std::string stts =
        BoxOf("stts", Be32(0) + Be32(static_cast<std::uint32_t>(runs.size())) + table);
    std::string stbl = BoxOf("stbl", stts + BoxOf("stsz", Be32(0) + Be32(0) + Be32(0)));
    return BoxOf("trak", BoxOf("edts", elst) + BoxOf("mdia", mdhd + hdlr + BoxOf("minf", stbl)));
}

} // namespace

// The reader starts at the first sample whose decoding time reaches the
// edit's media time, two frames of B-frame delay here: in the new header the
// edit starts at 0 and the first two samples last nothing, so that the two
// pictures the decoder holds take no time; their time, less the output's
// frame (614 of 15360), goes to the next-to-last sample. The sound's track
// stays as it was.
TEST(Mp4Header, StartsTheVideoAtItsFirstPicture) {
    std::string sound = Track("soun", 48000, 1024, {{10, 1024}});
    std::string moov = BoxOf("moov", sound + Track("vide", 15360, 1024, {{8, 512}, {2, 1024}}));
    auto timing = RetimeFromTheFirstPicture(moov);
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->pictures, 10);
    EXPECT_DOUBLE_EQ(timing->seconds, 6144 / 15360.0);
    std::string expected = BoxOf(
        "moov", sound + Track("vide", 15360, 0, {{2, 0}, {6, 512}, {1, 1024 + 410}, {1, 1024}}));
    EXPECT_EQ(timing->fromFirstPicture, expected);

    // Without B-frames the edit starts at the first sample: nothing to do.
    timing = RetimeFromTheFirstPicture(BoxOf("moov", Track("vide", 15360, 0, {{10, 512}})));
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->pictures, 10);
    EXPECT_TRUE(timing->fromFirstPicture.empty());
    // An edit list of several entries (an empty edit first, as some phones
    // write) is not rewritten; a header without video tells nothing.
    timing = RetimeFromTheFirstPicture(BoxOf("moov", Track("vide", 15360, 1024, {{10, 512}}, 2)));
    ASSERT_TRUE(timing);
    EXPECT_TRUE(timing->fromFirstPicture.empty());
    EXPECT_FALSE(RetimeFromTheFirstPicture(BoxOf("moov", sound)));
    // A box whose size runs past its holder.
    std::string cut = moov.substr(0, moov.size() - 4);
    cut.replace(0, 4, Be32(static_cast<std::uint32_t>(cut.size())));
    EXPECT_FALSE(RetimeFromTheFirstPicture(cut));
}

// The header is found past a data box with a 64-bit size, read from the
// file; the copy keeps every sample where it was: its old header becomes
// free space, the new one follows.
TEST(Mp4Header, TheCopyCarriesTheNewHeaderAtItsEnd) {
    TempDir dir;
    std::string ftyp = BoxOf("ftyp", "isom" + Be32(0x200) + "isom");
    std::string mdat = Be32(1) + "mdat" + Be32(0) + Be32(16 + 5) + "12345";
    std::string moov = BoxOf("moov", Track("vide", 15360, 1024, {{10, 512}}));
    std::string file = ftyp + mdat + moov + BoxOf("free", "");
    std::string source = dir / "a.mp4", copy = dir / "a.part.mp4";
    ASSERT_TRUE(platform::ReplaceFileContent(source, file));
    auto header = FindMp4Header(
        [&](std::int64_t at, std::size_t length) {
            return platform::ReadFileRange(source, at, length);
        },
        static_cast<std::int64_t>(file.size()));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->at, static_cast<std::int64_t>(ftyp.size() + mdat.size()));
    EXPECT_EQ(header->bytes, moov);
    EXPECT_EQ(platform::ReadFileRange(source, static_cast<std::int64_t>(file.size()) - 4, 16),
              file.substr(file.size() - 4));

    std::atomic<bool> stop{false};
    EXPECT_EQ(platform::CopyFileEdited(source, copy, header->at + 4, "free", "NEW", stop), "");
    std::string expected = file;
    expected.replace(static_cast<std::size_t>(header->at) + 4, 4, "free");
    EXPECT_EQ(platform::ReadWholeFile(copy), expected + "NEW");

    // A header that runs to the file's end is not taken, nor one past it.
    std::string open = ftyp + Be32(0) + "moov";
    EXPECT_FALSE(FindMp4Header(
        [&](std::int64_t at, std::size_t length) {
            return std::optional<std::string>(open.substr(static_cast<std::size_t>(at), length));
        },
        static_cast<std::int64_t>(open.size())));
    stop = true;
    EXPECT_NE(platform::CopyFileEdited(source, copy, 0, "", "", stop), "");
}
