// An MP4 header as the encoder's MP4 reader needs it for a source with
// B-frames, and the copy of the source that carries it.
#include "engine/mp4_header.h"
#include "platform/files.h"
#include "test_support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <optional>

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
// `mediaTime`, after an empty edit as long as `empty` when it is not 0) and
// its decoding times' table of (count, length) runs; with `format` its
// sample description names it.
std::string Track(const std::string& handler, std::uint32_t timescale, std::int32_t mediaTime,
                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs, int edits = 1,
                  std::uint32_t empty = 0, const std::string& format = "") {
    std::string entries;
    if (empty > 0) {
        entries = Be32(empty) + Be32(0xffffffff) + Be32(0x10000);
        ++edits;
    }
    for (int i = empty > 0 ? 1 : 0; i < edits; ++i)
        entries += Be32(6000) + Be32(static_cast<std::uint32_t>(mediaTime)) + Be32(0x10000);
    std::string elst = BoxOf("elst", Be32(0) + Be32(static_cast<std::uint32_t>(edits)) + entries);
    std::string mdhd =
        BoxOf("mdhd", Be32(0) + Be32(0) + Be32(0) + Be32(timescale) + Be32(0) + Be32(0));
    std::string hdlr = BoxOf("hdlr", Be32(0) + Be32(0) + handler + std::string(12, '\0'));
    std::string table;
    for (const auto& [count, length] : runs) table += Be32(count) + Be32(length);
    std::string stts =
        BoxOf("stts", Be32(0) + Be32(static_cast<std::uint32_t>(runs.size())) + table);
    std::string stsd =
        format.empty() ? ""
                       : BoxOf("stsd", Be32(0) + Be32(1) + BoxOf(format, std::string(28, '\0')));
    std::string stbl = BoxOf("stbl", stsd + stts + BoxOf("stsz", Be32(0) + Be32(0) + Be32(0)));
    return BoxOf("trak", BoxOf("edts", elst) + BoxOf("mdia", mdhd + hdlr + BoxOf("minf", stbl)));
}

std::string Be64(std::uint64_t v) {
    return Be32(static_cast<std::uint32_t>(v >> 32)) + Be32(static_cast<std::uint32_t>(v));
}

// A 25 fps video track of `count` samples (512 of 12800 each) whose edit
// list reads from `mediaTimes` (-1 for an empty edit), with its sync
// samples' table (numbered from 1) where `sync` is given; `wide` writes its
// media header and edit list with 64-bit times; `chunks` are further sample
// tables.
std::string SampledTrack(std::uint32_t count, const std::vector<std::int64_t>& mediaTimes,
                         const std::optional<std::vector<std::uint32_t>>& sync, bool wide = false,
                         const std::string& chunks = "") {
    std::string entries;
    for (std::int64_t t : mediaTimes)
        entries += wide ? Be64(6000) + Be64(static_cast<std::uint64_t>(t)) + Be32(0x10000)
                        : Be32(6000) + Be32(static_cast<std::uint32_t>(t)) + Be32(0x10000);
    std::string elst =
        BoxOf("elst", Be32(wide ? 0x01000000 : 0) +
                          Be32(static_cast<std::uint32_t>(mediaTimes.size())) + entries);
    std::string mdhd = wide ? BoxOf("mdhd", Be32(0x01000000) + Be64(0) + Be64(0) + Be32(12800) +
                                                Be64(count * 512) + Be32(0))
                            : BoxOf("mdhd", Be32(0) + Be32(0) + Be32(0) + Be32(12800) +
                                                Be32(count * 512) + Be32(0));
    std::string hdlr = BoxOf("hdlr", Be32(0) + Be32(0) + "vide" + std::string(12, '\0'));
    std::string stbl = BoxOf("stts", Be32(0) + Be32(1) + Be32(count) + Be32(512)) + chunks;
    if (sync) {
        std::string numbers;
        for (std::uint32_t n : *sync) numbers += Be32(n);
        stbl += BoxOf("stss", Be32(0) + Be32(static_cast<std::uint32_t>(sync->size())) + numbers);
    }
    return BoxOf("trak", BoxOf("edts", elst) +
                             BoxOf("mdia", mdhd + hdlr + BoxOf("minf", BoxOf("stbl", stbl))));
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
    // An edit list that shows the media twice is not rewritten; a header
    // without video tells nothing.
    timing = RetimeFromTheFirstPicture(BoxOf("moov", Track("vide", 15360, 1024, {{10, 512}}, 2)));
    ASSERT_TRUE(timing);
    EXPECT_TRUE(timing->fromFirstPicture.empty());
    EXPECT_FALSE(RetimeFromTheFirstPicture(BoxOf("moov", sound)));
    // A box whose size runs past its holder.
    std::string cut = moov.substr(0, moov.size() - 4);
    cut.replace(0, 4, Be32(static_cast<std::uint32_t>(cut.size())));
    EXPECT_FALSE(RetimeFromTheFirstPicture(cut));
}

// An empty edit first, a start delay: the MP4 reader delays each track by
// it, which keeps the picture where the source shows it against the sound.
// Where both tracks start late alike (within a frame: the sound's less its
// priming) that puts the picture a frame late, and both last nothing in
// the copy, which starts at its first picture as a file without them does.
TEST(Mp4Header, AStartDelayStaysWhereItMovesThePictureAgainstTheSound) {
    std::string mvhd = BoxOf("mvhd", Be32(0) + Be32(0) + Be32(0) + Be32(1000) + Be32(7500));
    struct Case {
        std::uint32_t videoDelay, soundDelay;
        bool lastsNothing;
    } cases[] = {{1500, 1478, true}, {1500, 1500, true}, {1500, 1440, false}, {200, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.videoDelay);
        std::string moov = BoxOf(
            "moov", mvhd + Track("vide", 15360, 1024, {{8, 512}, {2, 1024}}, 1, c.videoDelay) +
                        Track("soun", 48000, 0, {{10, 1024}}, 1, c.soundDelay));
        auto timing = RetimeFromTheFirstPicture(moov);
        ASSERT_TRUE(timing);
        // Retimed as without the delay; a delay that lasts nothing is an
        // empty edit of length 0, in its place.
        auto delay = [&](std::uint32_t d) { return c.lastsNothing ? 1 : d; };
        std::string expected = BoxOf(
            "moov", mvhd +
                        Track("vide", 15360, 0, {{2, 0}, {6, 512}, {1, 1024 + 410}, {1, 1024}}, 1,
                              delay(c.videoDelay)) +
                        Track("soun", 48000, 0, {{10, 1024}}, 1, delay(c.soundDelay)));
        if (c.lastsNothing)
            for (std::size_t at = 0;
                 (at = expected.find(Be32(1) + Be32(0xffffffff), at)) != std::string::npos;)
                expected.replace(at, 4, Be32(0));
        EXPECT_EQ(timing->fromFirstPicture, expected);
    }
}

// The sound's sample rate is its track's time scale.
TEST(Mp4Header, TheSoundTracksTimeScale) {
    std::string video = Track("vide", 15360, 0, {{10, 512}});
    EXPECT_EQ(SoundTimescale(BoxOf("moov", video + Track("soun", 44100, 0, {{10, 1152}}))), 44100u);
    EXPECT_EQ(SoundTimescale(BoxOf("moov", video)), std::nullopt);
    EXPECT_EQ(SoundTimescale(BoxOf("moov", video + Track("soun", 0, 0, {{10, 1152}}))),
              std::nullopt);
}

// AC-3 or E-AC-3 whose edit list starts within its first sample (past the
// 256 samples of priming ffmpeg's encoders write) loses that sample in the
// encoder; at its start, at the next one, without an edit or in other sound
// it does not.
TEST(Mp4Header, TellsAc3ThatStartsWithinItsFirstSample) {
    struct Case {
        std::string format;
        std::int32_t mediaTime;
        int edits;
        bool within;
    } cases[] = {{"ec-3", 256, 1, true},   {"ac-3", 256, 1, true},  {"ec-3", 0, 1, false},
                 {"ec-3", 1536, 1, false}, {"ec-3", 256, 0, false}, {"mp4a", 256, 1, false}};
    std::string video = Track("vide", 12800, 0, {{10, 512}});
    for (const Case& c : cases) {
        std::string sound = Track("soun", 48000, c.mediaTime, {{10, 1536}}, c.edits, 0, c.format);
        EXPECT_EQ(Ac3StartsWithinItsFirstSample(BoxOf("moov", video + sound)), c.within)
            << c.format << " " << c.mediaTime << " " << c.edits;
    }
    EXPECT_FALSE(Ac3StartsWithinItsFirstSample(BoxOf("moov", video)));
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
    std::atomic<std::int64_t> copied{0};
    EXPECT_EQ(platform::CopyFileEdited(source, copy, header->at + 4, "free", "NEW", stop, copied),
              "");
    std::string expected = file;
    expected.replace(static_cast<std::size_t>(header->at) + 4, 4, "free");
    EXPECT_EQ(platform::ReadWholeFile(copy), expected + "NEW");
    // The source's bytes, which the run's progress counts.
    EXPECT_EQ(copied, static_cast<std::int64_t>(file.size()));

    // A header that runs to the file's end is not taken, nor one past it.
    std::string open = ftyp + Be32(0) + "moov";
    EXPECT_FALSE(FindMp4Header(
        [&](std::int64_t at, std::size_t length) {
            return std::optional<std::string>(open.substr(static_cast<std::size_t>(at), length));
        },
        static_cast<std::int64_t>(open.size())));
    stop = true;
    EXPECT_NE(platform::CopyFileEdited(source, copy, 0, "", "", stop, copied), "");
}

// The MP4 reader's seek picks the keyframe nearest the sample at its point,
// the later one of two as near, and reads from as many samples past it as
// its edit list passes over at the start: two here (B-frames), so that its
// pictures decode whole only from the keyframe after. 120 s at 25 fps.
TEST(Mp4Header, TheMp4ReadersSeekDecodesWholeFromTheKeyframeItReads) {
    std::vector<std::uint32_t> every24s{1, 601, 1201, 1801, 2401};
    const std::string sound = Track("soun", 44100, 1024, {{100, 1024}});
    struct Case {
        std::string what, trak;
        double seek;
        std::optional<double> whole;
    } cases[] = {
        // 40 s is nearer 48 s than 24 s: past 48 s, whole from 72 s.
        {"24 s apart", SampledTrack(3000, {1024}, every24s), 40, (1800 * 512 - 1024) / 12800.0},
        {"24 s apart, nearer the one before", SampledTrack(3000, {1024}, every24s), 10,
         (600 * 512 - 1024) / 12800.0},
        {"24 s apart, as near either", SampledTrack(3000, {1024}, every24s), 12,
         (1200 * 512 - 1024) / 12800.0},
        {"an empty edit first", SampledTrack(3000, {-1, 1024}, every24s), 40,
         (1800 * 512 - 1024) / 12800.0},
        {"64-bit times", SampledTrack(3000, {1024}, every24s, true), 40,
         (1800 * 512 - 1024) / 12800.0},
        // Without B-frames it reads from the keyframe itself.
        {"edit from the first sample", SampledTrack(3000, {0}, every24s), 40, 48},
        {"no edit list", SampledTrack(3000, {}, every24s), 40, 48},
        // Without the table every sample is a keyframe.
        {"no sync table", SampledTrack(3000, {1024}, std::nullopt), 40, 40},
        // No keyframe after the point: the reader ends the video.
        {"none after the point", SampledTrack(3000, {1024}, every24s), 100, std::nullopt},
        {"past the end", SampledTrack(3000, {1024}, every24s), 121, std::nullopt},
        // The last keyframe is the one it passes over.
        {"none after where it reads", SampledTrack(2000, {1024}, {{1, 1201}}), 40, std::nullopt},
    };
    for (const auto& c : cases) {
        auto samples = ReadVideoSamples(BoxOf("moov", sound + c.trak));
        ASSERT_TRUE(samples) << c.what;
        EXPECT_EQ(WholeAfterTheMp4ReadersSeek(*samples, c.seek), c.whole) << c.what;
    }
    // How long the video lasts, from the sample the reader starts at.
    EXPECT_DOUBLE_EQ(ReadVideoSamples(BoxOf("moov", SampledTrack(3000, {1024}, every24s)))->seconds,
                     (3000 * 512 - 1024) / 12800.0);
    EXPECT_DOUBLE_EQ(ReadVideoSamples(BoxOf("moov", SampledTrack(3000, {}, every24s)))->seconds,
                     120);
}

// A header whose video tables do not hold what they name tells nothing, so
// that the range is read the general way.
TEST(Mp4Header, AGarbledVideoTableTellsNoKeyframes) {
    std::vector<std::uint32_t> every24s{1, 601, 1201};
    std::string good = BoxOf("moov", SampledTrack(1500, {1024}, every24s));
    ASSERT_TRUE(ReadVideoSamples(good));
    std::string overlong = good;
    // The sync table's count, past its box.
    std::size_t stss = overlong.find("stss");
    overlong.replace(stss + 8, 4, Be32(1000));
    std::string cut = good.substr(0, good.size() - 4);
    cut.replace(0, 4, Be32(static_cast<std::uint32_t>(cut.size())));
    struct Case {
        std::string what, header;
    } cases[] = {
        {"sync table past its box", overlong},
        {"cut short", cut},
        {"keyframes out of order",
         BoxOf("moov", SampledTrack(1500, {1024}, std::vector<std::uint32_t>{601, 1, 1201}))},
        {"a keyframe past the samples",
         BoxOf("moov", SampledTrack(1500, {1024}, std::vector<std::uint32_t>{1, 1501}))},
        {"an empty sync table",
         BoxOf("moov", SampledTrack(1500, {1024}, std::vector<std::uint32_t>{}))},
        {"two edits that read", BoxOf("moov", SampledTrack(1500, {1024, 0}, every24s))},
        {"an edit past the samples", BoxOf("moov", SampledTrack(1500, {1500 * 512}, every24s))},
        {"no video", BoxOf("moov", Track("soun", 44100, 1024, {{100, 1024}}))},
        {"not a header", "not an MP4 header"},
    };
    for (const auto& c : cases) EXPECT_FALSE(ReadVideoSamples(c.header)) << c.what;
}

// A download cut short keeps the header naming every chunk: the video held
// is up to the first sample of the first chunk that starts past the end, by
// the runs of chunks that hold as many samples, in 32- or 64-bit offsets.
TEST(Mp4Header, TheVideoHeldEndsAtTheFirstChunkPastTheFileEnd) {
    struct Case {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs; // first chunk, samples each
        bool wide;
        std::uint64_t fileSize;
        std::optional<double> held;
    } cases[] = {
        {{{1, 25}}, false, 20000, std::nullopt}, // every chunk within the file
        {{{1, 25}}, false, 5500, 5.0},
        {{{1, 25}}, true, 5500, 5.0},
        {{{1, 25}}, false, 500, 0.0},
        {{{1, 20}, {3, 30}}, false, 3500, 2.8}, // 20 + 20 + 30 samples before the fourth
    };
    for (const Case& c : cases) {
        std::uint32_t perChunk = c.runs.back().second;
        std::uint32_t chunks = c.runs.size() == 1 ? 250 / perChunk : 2 + (250 - 40) / perChunk;
        std::string runs, offsets;
        for (const auto& [first, each] : c.runs) runs += Be32(first) + Be32(each) + Be32(1);
        for (std::uint32_t i = 1; i <= chunks; ++i)
            offsets += c.wide ? Be64(i * 1000) : Be32(i * 1000);
        std::string tables =
            BoxOf("stsc", Be32(0) + Be32(static_cast<std::uint32_t>(c.runs.size())) + runs) +
            BoxOf(c.wide ? "co64" : "stco", Be32(0) + Be32(chunks) + offsets);
        std::string header = BoxOf("moov", SampledTrack(250, {0}, std::nullopt, false, tables));
        auto samples = engine::ReadVideoSamples(header);
        ASSERT_TRUE(samples) << c.fileSize;
        auto held = engine::VideoHeldWithin(header, *samples, c.fileSize);
        EXPECT_EQ(held.has_value(), c.held.has_value()) << c.fileSize;
        if (held && c.held) {
            EXPECT_NEAR(*held, *c.held, 1e-9) << c.fileSize;
        }
    }
}

// A file that starts as an MP4 but holds no header: a recording cut off
// before the recorder wrote it, or a download cut short of a header at the
// end. A file with its header, or one that is no MP4, does not lack one.
TEST(Mp4Header, AFileCutBeforeItsHeaderLacksIt) {
    std::string ftyp = BoxOf("ftyp", "isom" + Be32(0x200) + "isom");
    std::string mdat = BoxOf("mdat", std::string(40, 'x'));
    std::string moov = BoxOf("moov", Track("vide", 15360, 1024, {{10, 512}}));
    std::string whole = ftyp + mdat + moov;
    struct Case {
        const char* what;
        std::string file;
        bool missing;
    } cases[] = {
        {"header last", whole, false},
        {"header first", ftyp + moov + mdat, false},
        {"cut in the header", whole.substr(0, whole.size() - 10), true},
        {"cut in the data", whole.substr(0, ftyp.size() + 20), true},
        {"data to the end, as a recorder leaves it", ftyp + Be32(0) + "mdat" + "12345", true},
        {"64-bit data past the end", ftyp + Be32(1) + "mdat" + Be32(0) + Be32(1000) + "1234", true},
        {"data first, no header", mdat, true},
        {"boxes whole, no header", ftyp + BoxOf("free", ""), true},
        {"an AVI", "RIFF" + Be32(0) + "AVI LIST" + std::string(20, '\0'), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        auto read = [&](std::int64_t at, std::size_t length) {
            return std::optional<std::string>(c.file.substr(static_cast<std::size_t>(at), length));
        };
        EXPECT_EQ(Mp4HeaderMissing(read, static_cast<std::int64_t>(c.file.size())), c.missing)
            << c.what;
    }
}
