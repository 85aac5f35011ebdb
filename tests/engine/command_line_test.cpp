#include "engine/command_line.h"
#include "engine/hidden_shell.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "test_support.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

using namespace engine;

TEST(TargetName, Validity) {
    std::string cn130;
    for (int i = 0; i < 130; ++i) cn130 += "视";
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {std::string(260, 'a'), true},
        {std::string(261, 'a'), false},
        {cn130, true},
        {cn130 + "频", false},
        {"a:b.avi", false},
        {"a/b.avi", false},
        {"a\"b", false},
        {"a\\b", false},
        {"a*b", false},
        {"a?b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"周末 $`'&;.avi", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidTargetName(c.name), c.valid) << c.name;
}

TEST(TargetPath, TrimsAndJoinsWithOneSeparator) {
    const std::string sep(1, platform::kPathSeparator);
    EXPECT_EQ(TargetPath(sep + "out ", " a.avi"), sep + "out" + sep + "a.avi");
    EXPECT_EQ(TargetPath(sep, "a.avi"), sep + sep + "a.avi");
}

TEST(SplitOptions, BlanksSeparateAndQuotesGroup) {
    using V = std::vector<std::string>;
    struct Case {
        std::string options;
        V args;
    } cases[] = {
        {"", V{}},
        {"  -ovc   lavc ", V{"-ovc", "lavc"}},
        {"-vf scale=320:240,harddup", V{"-vf", "scale=320:240,harddup"}},
        {"-info name='a b':c=\"d e\"", V{"-info", "name=a b:c=d e"}},
        {"'' x", V{"", "x"}},
        {"-ovc lavc; touch x && y | z > f $(id) `id`",
         V{"-ovc", "lavc;", "touch", "x", "&&", "y", "|", "z", ">", "f", "$(id)", "`id`"}},
        {"a\r\nb\tc", V{"a", "b", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitOptions(c.options), c.args) << c.options;
}

TEST(CommandLine, TheDecoderThreadsFollowTheProcessors) {
    // Processors -> threads: one more, never fewer than the two the sound's
    // delay is set for, never more than eight.
    const int cases[][2] = {{1, 2}, {2, 3}, {3, 4}, {7, 8}, {8, 8}, {15, 8}, {64, 8}};
    for (const auto& c : cases) EXPECT_EQ(FrameThreads(c[0]), c[1]) << c[0];
}

TEST(CommandLine, BothForms) {
    CommandInputs in;
    in.encoderPath = "/prog/mencoder.exe";
    in.sourcePath = "/v/in put.mpg";
    in.outputPath = "/o/out.avi.part";
    in.options = "-ovc lavc";
    using platform::QuoteForShell;
    const std::string encoder = QuoteForShell(in.encoderPath);
    const std::string head =
        " -noodml " + QuoteForShell(in.sourcePath) + " -of avi -o " + QuoteForShell(in.outputPath);
    const std::string tail = head + " " + QuoteForShell("-ovc") + " " + QuoteForShell("lavc"),
                      fromZero = " " + QuoteForShell("-vf-add") + " " +
                                 QuoteForShell("fixpts=start=0:fps=25");
    // A seek to the start goes to the least time the encoder seeks to, as
    // does a range from 0; a later range start is the seek, after which the
    // pictures are timed from 0 again. A range ends at its end, with a
    // picture count above any source's in it, unless it runs to the source's
    // end.
    struct Case {
        bool ranged;
        int sh, sm, dh, dm;
        std::string expected;
        bool seekToStart = false, toTheEnd = false;
    } cases[] = {
        {false, 1, 2, 3, 4, encoder + tail},
        {true, 1, 0, 0, 0, encoder + tail},
        {true, 0, 5, 1, 30,
         encoder + "  -ss 0:5:0 -endpos 1:30:0 -frames 5400000" + tail + fromZero},
        {true, 10, 60, 0, 1,
         encoder + "  -ss 10:60:0 -endpos 0:1:0 -frames 60000" + tail + fromZero},
        {true, 0, 5, 1, 30, encoder + "  -ss 0:5:0" + tail + fromZero, false, true},
        {false, 1, 2, 3, 4, encoder + "  -ss 0:0:0.000001" + tail, true},
        {true, 1, 0, 0, 0, encoder + "  -ss 0:0:0.000001" + tail, true},
        {true, 0, 0, 1, 30, encoder + "  -ss 0:0:0.000001 -endpos 1:30:0 -frames 5400000" + tail,
         true},
        {true, 0, 0, 1, 30, encoder + "  -ss 0:0:0.000001" + tail, true, true},
        {true, 0, 5, 1, 30,
         encoder + "  -ss 0:5:0 -endpos 1:30:0 -frames 5400000" + tail + fromZero, true},
    };
    for (const auto& c : cases) {
        in.ranged = c.ranged;
        in.startHours = c.sh, in.startMinutes = c.sm, in.durationHours = c.dh,
        in.durationMinutes = c.dm;
        in.seekToStart = c.seekToStart;
        in.toTheEnd = c.toTheEnd;
        EXPECT_EQ(BuildCommandLine(in), c.expected);
    }
    in.seekToStart = false;
    in.toTheEnd = false;
    in.ranged = false;
    in.options.clear();
    EXPECT_EQ(BuildCommandLine(in), encoder + head);
}

TEST(CommandLine, TheExactRangeForm) {
    CommandInputs in;
    in.encoderPath = "/prog/mencoder.exe";
    in.sourcePath = "/v/in.mp4";
    in.outputPath = "/o/out.avi.part";
    in.edlPath = "/o/out.avi.part.edl";
    in.soundDecoders = "faad,";
    in.ranged = true;
    using platform::QuoteForShell;
    const std::string tail = " -noodml " + QuoteForShell(in.sourcePath) + " -of avi -o " +
                             QuoteForShell(in.outputPath),
                      edl = " -edl " + QuoteForShell(in.edlPath) + " -hr-edl-seek -ac " +
                            QuoteForShell("faad,"),
                      a52 = " -edl " + QuoteForShell(in.edlPath) + " -hr-edl-seek -ac " +
                            QuoteForShell("a52,");
    struct Case {
        int sh, sm;
        double fps;
        bool reordered;
        std::string command, skip;
        bool programStream = false;
        double startTime = 0;
        std::string decoders = "faad,";
    } cases[] = {
        // The seek goes kExactStartLead seconds before the start.
        {0, 5, 25, true, "  -ss 280" + edl + " -endpos 0:1:0 -frames 60000", "0 299.980 0\n"},
        // Video that holds no picture back keeps the one at the start.
        {0, 5, 25, false, "  -ss 280" + edl + " -endpos 0:1:0 -frames 60000", "0 299.940 0\n"},
        // At another rate the skip ends after the start with B-frames,
        // before it without, less so on the two threads at 30 fps.
        {1, 0, 30, true, "  -ss 3580" + edl + " -endpos 0:1:0 -frames 60000", "0 3600.017 0\n"},
        {0, 1, 29.97, false, "  -ss 40" + edl + " -endpos 0:1:0 -frames 60000", "0 59.950 0\n"},
        {0, 1, 30, false, "  -ss 40" + edl + " -endpos 0:1:0 -frames 60000", "0 59.983 0\n"},
        // At a film's rate half a frame before the start with B-frames, one
        // and a half without.
        {0, 1, 23.976, true, "  -ss 40" + edl + " -endpos 0:1:0 -frames 60000", "0 59.979 0\n"},
        {0, 1, 23.976, false, "  -ss 40" + edl + " -endpos 0:1:0 -frames 60000", "0 59.937 0\n"},
        {0, 1, 24, false, "  -ss 40" + edl + " -endpos 0:1:0 -frames 60000", "0 59.938 0\n"},
        // A rate the probe did not find counts as the output's.
        {0, 1, 0, true, "  -ss 40" + edl + " -endpos 0:1:0 -frames 60000", "0 59.980 0\n"},
        // A program stream's skip counts from its first time stamp, ends two
        // frames earlier, and its sound goes a frame further.
        {0, 1, 25, true, "  -ss 40" + edl + " -delay 0.04 -endpos 0:1:0 -frames 60000",
         "0 1059.900 0\n", true, 1000},
        {0, 1, 25, true, "  -ss 40" + edl + " -delay 0.04 -endpos 0:1:0 -frames 60000",
         "0 60.440 0\n", true, 0.54},
        // At 29.97 fps it ends a frame nearer, and its sound goes two.
        {0, 1, 29.97, true, "  -ss 40" + edl + " -delay 0.08 -endpos 0:1:0 -frames 60000",
         "0 1059.950 0\n", true, 1000},
        // At 30 and 23.976 fps it ends two and a half frames before the
        // start, as at 25, and its sound goes two frames further.
        {0, 1, 30, true, "  -ss 40" + edl + " -delay 0.08 -endpos 0:1:0 -frames 60000",
         "0 1059.917 0\n", true, 1000},
        {0, 1, 23.976, true, "  -ss 40" + edl + " -delay 0.08 -endpos 0:1:0 -frames 60000",
         "0 60.438 0\n", true, 0.542},
        // AC-3's sound goes further.
        {0, 1, 25, true, "  -ss 40" + a52 + " -delay 0.09 -endpos 0:1:0 -frames 60000",
         "0 60.440 0\n", true, 0.54, "a52,"},
        {0, 1, 30, true, "  -ss 40" + a52 + " -delay 0.09 -endpos 0:1:0 -frames 60000",
         "0 60.450 0\n", true, 0.533, "a52,"},
        {0, 1, 23.976, true, "  -ss 40" + a52 + " -delay 0.12 -endpos 0:1:0 -frames 60000",
         "0 60.438 0\n", true, 0.542, "a52,"},
        {0, 1, 29.97, true, "  -ss 40" + a52 + " -delay 0.085 -endpos 0:1:0 -frames 60000",
         "0 60.483 0\n", true, 0.533, "a52,"},
    };
    for (const auto& c : cases) {
        in.startHours = c.sh, in.startMinutes = c.sm, in.durationMinutes = 1;
        in.sourceFps = c.fps;
        in.seekToStart = c.programStream;
        in.sourceStartTime = c.startTime;
        in.reordered = c.reordered;
        in.soundDecoders = c.decoders;
        EXPECT_EQ(BuildCommandLine(in), QuoteForShell(in.encoderPath) + c.command + tail + " " +
                                            QuoteForShell("-vf-add") + " " +
                                            QuoteForShell("fixpts=start=0:fps=25"));
        EXPECT_EQ(ExactStartEdl(in), c.skip);
    }
    // An AVI's film ends its skip one and a half frames before the start,
    // with B-frames too.
    in.sourceReader = "AVI";
    in.startHours = 0, in.startMinutes = 1;
    in.sourceFps = 23.976;
    in.seekToStart = false;
    in.sourceStartTime = 0;
    for (bool reordered : {true, false}) {
        in.reordered = reordered;
        EXPECT_EQ(ExactStartEdl(in), "0 59.937 0\n") << reordered;
        in.sourceFps = 24;
        EXPECT_EQ(ExactStartEdl(in), "0 59.938 0\n") << reordered;
        in.sourceFps = 30;
        EXPECT_EQ(ExactStartEdl(in), "0 59.950 0\n") << reordered;
        in.sourceFps = 23.976;
    }
    // The Ogg reader times each picture a frame later.
    in.sourceReader = "Ogg";
    in.sourceFps = 25;
    in.reordered = false;
    EXPECT_EQ(ExactStartEdl(in), "0 59.980 0\n");
    in.sourceFps = 30;
    EXPECT_EQ(ExactStartEdl(in), "0 59.983 0\n");
    // By the MP4 reader at 30 fps half a frame before the start.
    in.sourceReader.clear();
    in.sourceFps = 30;
    in.reordered = true;
    in.mp4Reader = true;
    EXPECT_EQ(ExactStartEdl(in), "0 59.983 0\n");
    // To the video's end one and a half; at 25 fps half a frame either way.
    in.toTheVideosEnd = true;
    EXPECT_EQ(ExactStartEdl(in), "0 59.950 0\n");
    in.sourceFps = 25;
    EXPECT_EQ(ExactStartEdl(in), "0 59.980 0\n");
    in.toTheVideosEnd = false;
    // A transport stream's NTSC MPEG-2 with B-frames counts frames from half
    // a frame before the start, as at 25 fps.
    in.sourceReader = "libavformat";
    in.mp4Reader = false;
    in.sourceFps = 29.97;
    in.sourceStartTime = 1.433;
    in.countsFrames = true;
    EXPECT_EQ(ExactStartEdl(in), "0 61.416 0\n");
}

// Only MPEG-2 at 29.97 fps whose packets come out of order counts frames in
// a transport stream's exact form; libmad's sound then goes later.
TEST(CommandLine, ATransportStreamsBFramesAtTheNtscRateCountFrames) {
    EXPECT_TRUE(TransportStreamCountsFrames(29.97, "MPG2", true));
    EXPECT_FALSE(TransportStreamCountsFrames(29.97, "MPG2", false));
    EXPECT_FALSE(TransportStreamCountsFrames(25, "MPG2", true));
    EXPECT_FALSE(TransportStreamCountsFrames(29.97, "H264", true));
    EXPECT_EQ(CountingExactStartDecoderOptions("a52,"), "-lavdopts threads=1 -mc 0");
    EXPECT_EQ(CountingExactStartDecoderOptions("mad,"), "-lavdopts threads=1 -mc 0 -delay -0.03");
}

// A program stream's range that starts on the keyframe after its start
// seeks by a skip from 0 to its start, whatever the stream's time stamps.
TEST(CommandLine, TheKeyframeSkipForm) {
    CommandInputs in;
    in.encoderPath = "/prog/mencoder.exe";
    in.sourcePath = "/v/in.mpg";
    in.outputPath = "/o/out.avi.part";
    in.edlPath = "/o/out.avi.part.edl";
    in.keyframeSkip = true;
    in.seekToStart = true;
    in.sourceStartTime = 1000;
    in.ranged = true;
    in.startHours = 1, in.startMinutes = 2, in.durationMinutes = 1;
    using platform::QuoteForShell;
    EXPECT_EQ(BuildCommandLine(in),
              QuoteForShell(in.encoderPath) + "  -edl " + QuoteForShell(in.edlPath) +
                  " -endpos 0:1:0 -frames 60000 -noodml " + QuoteForShell(in.sourcePath) +
                  " -of avi -o " + QuoteForShell(in.outputPath) + " " + QuoteForShell("-vf-add") +
                  " " + QuoteForShell("fixpts=start=0:fps=25"));
    EXPECT_EQ(KeyframeSkipEdl(in), "0 3720.000 0\n");
}

TEST(CommandLine, TheExactRangeFormIsForSoundThatKeepsOverASkip) {
    struct Case {
        double fps;
        std::string format, reader, sound, decoders;
    } cases[] = {
        {25, "H264", "libavformat", "aac", "faad,"},
        {25, "XVID", "AVI", "", "mad,"},
        {25, "H264", "libavformat", "mp3float", ""},
        {25, "MPG2", "MPEG-PS", "", "mad,"},
        {25, "", "", "", ""},
        // H.264 with AAC at 29.97 or 30 fps, the rates the decoding look knows.
        {29.97, "H264", "libavformat", "aac", "faad,"},
        {30, "avc1", "libavformat", "aac", "faad,"},
        {30, "H264", "libavformat", "mp3float", ""},
        {30, "H264", "AVI", "", ""},
        // A program stream's MPEG audio at the rates of recordings and films.
        {29.97, "MPG2", "MPEG-PS", "", "mad,"},
        {29.97, "MPG1", "MPEG-PS", "", "mad,"},
        {30, "MPG2", "MPEG-PS", "", "mad,"},
        {23.976, "MPG2", "MPEG-PS", "", "mad,"},
        {24, "MPG2", "MPEG-PS", "", ""},
        {50, "MPG2", "MPEG-PS", "", ""},
        {30, "MPG4", "libavformat", "aac", ""},
        // And at a film's rate.
        {23.976, "H264", "libavformat", "aac", "faad,"},
        {24, "H264", "libavformat", "aac", "faad,"},
        {24, "H264", "libavformat", "mp3float", ""},
        {24, "MPG4", "libavformat", "aac", ""},
        // An AVI's MPEG-4 at a film's rate or at 30 fps, not at 29.97.
        {23.976, "XVID", "AVI", "", "mad,"},
        {23.976, "FMP4", "AVI", "", "mad,"},
        {23.976, "H264", "AVI", "", ""},
        {24, "XVID", "AVI", "", "mad,"},
        {30, "XVID", "AVI", "", "mad,"},
        {30, "H264", "AVI", "", ""},
        {29.97, "XVID", "AVI", "", ""},
        {23, "H264", "libavformat", "aac", ""},
        {0, "H264", "libavformat", "aac", ""},
        // Vorbis under video without B-frames, by the general or the Ogg reader.
        {25, "VP80", "libavformat", "vorbis", "tremor,"},
        {30, "VP90", "libavformat", "vorbis", "tremor,"},
        {25, "theo", "Ogg", "vorbis", "tremor,"},
        {30, "theo", "Ogg", "vorbis", "tremor,"},
        {29.97, "VP90", "libavformat", "vorbis", ""},
        {25, "H264", "libavformat", "vorbis", ""},
        {30, "VP90", "libavformat", "opus", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExactStartSoundDecoders(c.fps, c.format, c.reader, c.sound), c.decoders)
            << c.fps << " " << c.format << " " << c.reader << " " << c.sound;
    // A transport stream, read with the general reader.
    EXPECT_EQ(ExactStartSoundDecoders(25, "MPG2", "libavformat", "mp2", true), "mad,");
    EXPECT_EQ(ExactStartSoundDecoders(25, "H264", "libavformat", "ac3", true), "a52,");
    EXPECT_EQ(ExactStartSoundDecoders(29.97, "H264", "libavformat", "ac3", true), "a52,");
    EXPECT_EQ(ExactStartSoundDecoders(29.97, "MPG2", "libavformat", "ac3", true), "a52,");
    EXPECT_EQ(ExactStartSoundDecoders(25, "H264", "libavformat", "aac", true), "faad,");
    EXPECT_EQ(ExactStartSoundDecoders(29.97, "MPG2", "libavformat", "mp2", true), "mad,");
    EXPECT_EQ(ExactStartSoundDecoders(30, "MPG2", "libavformat", "mp2", true), "mad,");
    EXPECT_EQ(ExactStartSoundDecoders(23.976, "MPG2", "libavformat", "mp3float", true), "mad,");
    EXPECT_EQ(ExactStartSoundDecoders(50, "MPG2", "libavformat", "mp2", true), "");
    EXPECT_EQ(ExactStartSoundDecoders(25, "H264", "libavformat", "ac3"), "");
    EXPECT_EQ(ExactStartDecoderOptions(25, true), DecoderOptions(0));
    // Without B-frames the video starts a frame late by the header.
    EXPECT_EQ(ExactStartDecoderOptions(25, false), DecoderOptions(0) + " -audio-delay -0.04");
    EXPECT_EQ(ExactStartDecoderOptions(30, true), "-lavdopts threads=1 -mc 0.02");
    EXPECT_EQ(ExactStartDecoderOptions(23.976, true, true), DecoderOptions(0));
    EXPECT_EQ(ExactStartDecoderOptions(29.97, false),
              "-lavdopts threads=1 -mc 0.02 -audio-delay -0.04");
    EXPECT_EQ(ExactStartDecoderOptions(30, false), "-lavdopts threads=2 -mc 0.02");
    // A film's rate counts frames on one thread, its sound placed by the header.
    EXPECT_EQ(ExactStartDecoderOptions(23.976, true),
              "-lavdopts threads=1 -mc 0 -audio-delay -0.04 -delay -0.08");
    EXPECT_EQ(ExactStartDecoderOptions(23.976, false),
              "-lavdopts threads=1 -mc 0 -audio-delay -0.04");
    EXPECT_EQ(ExactStartDecoderOptions(24, true), "-lavdopts threads=1 -mc 0 -audio-delay 0.01");
    EXPECT_EQ(ExactStartDecoderOptions(24, false), "-lavdopts threads=1 -mc 0 -audio-delay -0.04");
    // An AVI's: the video a frame late without B-frames.
    EXPECT_EQ(ExactStartDecoderOptions(23.976, true, false, true), DecoderOptions(0));
    EXPECT_EQ(ExactStartDecoderOptions(23.976, false, false, true),
              "-lavdopts threads=1 -mc 0 -audio-delay -0.04");
    EXPECT_EQ(ExactStartDecoderOptions(24, false, false, true),
              "-lavdopts threads=1 -mc 0 -audio-delay -0.04");
    // At 30 fps frames counted, a second thread holding the picture B-frames would.
    EXPECT_EQ(ExactStartDecoderOptions(30, true, false, true), DecoderOptions(0));
    EXPECT_EQ(ExactStartDecoderOptions(30, false, false, true), "-lavdopts threads=2 -mc 0");
    // H.264 in an MP4 at 25 fps goes by the MP4 reader, the video a frame
    // late; at 30 fps counting frames.
    EXPECT_EQ(ExactStartDecoderOptions(25, true, false, false, true),
              "-lavdopts threads=1 -mc 0 -noskip -demuxer mov -audio-delay -0.04");
    EXPECT_EQ(ExactStartDecoderOptions(30, true, false, false, true),
              "-lavdopts threads=1 -mc 0 -demuxer mov");
    // Its MP3 needs no header frame.
    EXPECT_EQ(ExactStartDecoderOptions(25, true, false, false, true, true),
              "-lavdopts threads=1 -mc 0 -noskip -demuxer mov");
    // To the video's end at 30 fps the video a frame late and the sound an
    // AAC frame less far; at 25 fps as within it.
    EXPECT_EQ(ExactStartDecoderOptions(30, true, false, false, true, false, true),
              "-lavdopts threads=1 -mc 0 -demuxer mov -audio-delay -0.04 -delay -0.0213");
    EXPECT_EQ(ExactStartDecoderOptions(25, true, false, false, true, false, true),
              ExactStartDecoderOptions(25, true, false, false, true));
}

// The MP4 reader reads the exact form of H.264 in a whole MP4 at 25 fps, or
// at 30 fps with B-frames, where its pictures decode whole a second before
// the range's start (there from 58.9 s, say); a range that ends within the
// video's last second or past it, or where the header does not tell the
// video's length, runs to the video's end.
TEST(CommandLine, TheExactFormOfAnMp4At25Or30FpsGoesByTheMp4Reader) {
    struct Case {
        double fps;
        std::string format;
        Container container;
        bool reordered = true;
        bool mp4Reader = true;
        std::optional<double> wholeFrom = 58.9, videoSeconds = 125;
        double end = 120;
        Mp4Range range = Mp4Range::kWithinTheVideo;
    } cases[] = {
        {25, "H264", Container::kMp4},
        {25, "avc1", Container::kMp4, false},
        {30, "H264", Container::kMp4},
        // It does not hand the HEVC decoder its header.
        {25, "HEVC", Container::kMp4, true, false},
        {25, "H264", Container::kMatroska, true, false},
        // In fragments, or another container the head does not name.
        {25, "H264", Container::kNone, true, false},
        {30, "H264", Container::kMp4, false, false},
        {29.97, "H264", Container::kMp4, true, false},
        {24.975, "H264", Container::kMp4, true, false},
        // Whole only from the start on, or never after the seek.
        {25, "H264", Container::kMp4, true, true, 59.1, 125, 120, Mp4Range::kGeneralReader},
        {25, "H264", Container::kMp4, true, true, std::nullopt, 125, 120, Mp4Range::kGeneralReader},
        {30, "H264", Container::kMp4, true, true, 59.1, 125, 120, Mp4Range::kGeneralReader},
        // To the video's end.
        {25, "H264", Container::kMp4, true, true, 58.9, 75, 120, Mp4Range::kToTheVideosEnd},
        {30, "H264", Container::kMp4, true, true, 58.9, 75, 120, Mp4Range::kToTheVideosEnd},
        {30, "H264", Container::kMp4, true, true, 58.9, 120.5, 120, Mp4Range::kToTheVideosEnd},
        {30, "H264", Container::kMp4, true, true, 58.9, std::nullopt, 120,
         Mp4Range::kToTheVideosEnd},
        {30, "H264", Container::kMp4, true, true, 58.9, 121, 120},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExactFormByTheMp4Reader(c.fps, c.format, c.container, c.reordered), c.mp4Reader)
            << c.fps << " " << c.format;
        if (c.mp4Reader) {
            EXPECT_EQ(Mp4ReaderReadsTheRange(c.wholeFrom, c.videoSeconds, 60, c.end), c.range)
                << c.fps << " " << c.wholeFrom.value_or(-1) << " " << c.videoSeconds.value_or(-1);
        }
    }
}

// MP3 in an MP4 keeps over the skip with the MP4 reader at 25 fps and
// 44.1 kHz, which it reads right.
TEST(CommandLine, TheMp4ReaderKeepsMp3OverASkip) {
    EXPECT_TRUE(Mp4ReaderKeepsMp3OverASkip(25, "mp3float", 44100u));
    EXPECT_TRUE(Mp4ReaderKeepsMp3OverASkip(25, "mp3", 44100u));
    EXPECT_FALSE(Mp4ReaderKeepsMp3OverASkip(25, "mp3float", 48000u));
    EXPECT_FALSE(Mp4ReaderKeepsMp3OverASkip(25, "mp3float", std::nullopt));
    EXPECT_FALSE(Mp4ReaderKeepsMp3OverASkip(30, "mp3float", 44100u));
    EXPECT_FALSE(Mp4ReaderKeepsMp3OverASkip(25, "aac", 44100u));
}

// The decoding look's doubled pictures: one that the second thread holds,
// two more for B-frames, one fewer where frame skipping drops a picture; at
// 50, 59.94 and 60 fps the look keeps the source's rate, and drops none.
TEST(CommandLine, TheDecodingLookTellsTheBFrames) {
    struct Case {
        double fps;
        int doubled;
        std::optional<bool> reorders;
    } cases[] = {
        {30, 0, false},         {30, 2, true},     {29.97, 2, true},      {30, 1, std::nullopt},
        {23.976, 1, false},     {23.976, 3, true}, {24, 3, true},         {24, 2, std::nullopt},
        {24, -1, std::nullopt}, {50, 1, false},    {50, 3, true},         {59.94, 1, false},
        {59.94, 3, true},       {60, 3, true},     {60, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReordersPictures(c.fps, c.doubled, "H264"), c.reorders)
            << c.fps << " " << c.doubled;
    // MPEG-4's B-frames, in an AVI, hold one picture.
    EXPECT_EQ(ReordersPictures(23.976, 2, "XVID"), true);
    EXPECT_EQ(ReordersPictures(23.976, 1, "FMP4"), false);
    EXPECT_EQ(ReordersPictures(23.976, 3, "FMP4"), std::nullopt);
    EXPECT_EQ(ReordersPictures(29.97, 1, "XVID"), true);
    EXPECT_EQ(ReordersPictures(24, 2, "hvc1"), std::nullopt);
    EXPECT_TRUE(ExactFormAfterADecodingLook(23.976, "XVID", "AVI"));
    EXPECT_TRUE(ExactFormAfterADecodingLook(24, "XVID", "AVI"));
    EXPECT_TRUE(ExactFormAfterADecodingLook(30, "XVID", "AVI"));
    EXPECT_FALSE(ExactFormAfterADecodingLook(29.97, "XVID", "AVI"));
    EXPECT_FALSE(ExactFormAfterADecodingLook(23.976, "XVID", "libavformat"));
    EXPECT_TRUE(ExactFormAfterADecodingLook(23.976, "avc1"));
    EXPECT_TRUE(ExactFormAfterADecodingLook(24, "H264"));
    EXPECT_TRUE(ExactFormAfterADecodingLook(29.97, "H264"));
    EXPECT_FALSE(ExactFormAfterADecodingLook(25, "H264"));
    EXPECT_FALSE(ExactFormAfterADecodingLook(24, "MPG4"));
    // Whole sources at a film's rate need no look.
    EXPECT_FALSE(WorthADecodingLook(23.976, "H264"));
}

// The packets a Matroska file's reader takes around a range's start, in
// decoding order (x264's at 25 fps, stamped from 0.021 s), choose where the
// skip ends and how far the sound goes back: the picture the decoder shows
// after the skip is the one at the start, or else the one after it.
TEST(CommandLine, ThePacketsAroundAMatroskaStartChooseItsSkip) {
    struct Case {
        std::string name;
        std::vector<double> packets;
        double start;
        std::optional<double> end, soundDelay;
    } cases[] = {
        // B-frames in a pyramid: the decoder holds two pictures. The skip
        // by the rule (59.98 s) showed 59.96 s with the sound 80 ms on.
        {"pyramid",
         {59.661, 59.581, 59.541, 59.621, 59.821, 59.741, 59.701, 59.781, 59.981, 59.901,
          59.861, 59.941, 60.061, 60.021, 60.141, 60.101, 60.301, 60.221, 60.181, 60.261},
         60,
         60.060,
         -0.040},
        {"pyramid, three frames forwarded",
         {49.701, 49.621, 49.581, 49.661, 49.861, 49.781, 49.741, 49.821, 50.021, 49.941,
          49.901, 49.981, 50.181, 50.101, 50.061, 50.141, 50.341, 50.261, 50.221, 50.301},
         50,
         50.020,
         -0.120},
        // Two B-frames and no pyramid: one picture held.
        {"plain B-frames",
         {56.583, 56.503, 56.543, 56.703, 56.623, 56.663, 56.823, 56.743,
          56.783, 56.943, 56.863, 56.903, 57.063, 56.983, 57.023, 57.183,
          57.103, 57.143, 57.263, 57.223, 57.383, 57.303, 57.343},
         57,
         57.022,
         -0.080},
        // None held: the picture kept is the one shown, and the sound went
        // to a frame before it.
        {"no B-frames",
         {59.741, 59.781, 59.821, 59.861, 59.901, 59.941, 59.981, 60.021, 60.061, 60.101, 60.141},
         60,
         59.980,
         0.040},
        // The seek landed past the start.
        {"no picture at the start",
         {61.341, 61.381, 61.421, 61.461},
         60,
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto plan = PlanSkipByPackets(c.packets, 25, c.start);
        ASSERT_EQ(plan.has_value(), c.end.has_value()) << c.name;
        if (!plan) continue;
        EXPECT_NEAR(plan->end, *c.end, 1e-6) << c.name;
        EXPECT_NEAR(plan->soundDelay, *c.soundDelay, 1e-6) << c.name;
    }
    // Only H.264 with AAC in a Matroska file at 25 fps takes the look.
    EXPECT_TRUE(ExactFormAfterAPacketLook(25, "H264", Container::kMatroska, "faad,"));
    EXPECT_FALSE(ExactFormAfterAPacketLook(25, "H264", Container::kMp4, "faad,"));
    EXPECT_FALSE(ExactFormAfterAPacketLook(30, "H264", Container::kMatroska, "faad,"));
    EXPECT_FALSE(ExactFormAfterAPacketLook(25, "H264", Container::kMatroska, "mad,"));
    EXPECT_FALSE(ExactFormAfterAPacketLook(25, "VP80", Container::kMatroska, "tremor,"));
    // The look seeks as the run does and lists the packets to a second past
    // the start; the run's skip and sound delay are the plan's.
    using platform::QuoteForShell;
    EXPECT_EQ(BuildPacketLookCommandLine("/prog/mencoder.exe", "/v/in.mkv", 60),
              QuoteForShell("/prog/mencoder.exe") + " " + QuoteForShell("/v/in.mkv") +
                  " -ss 40 -ovc copy -nosound -endpos 21 -msglevel demuxer=7 -o " +
                  QuoteForShell(platform::NullDevice()));
    CommandInputs in;
    in.encoderPath = "/prog/mencoder.exe";
    in.sourcePath = "/v/in.mkv";
    in.outputPath = "/o/out.avi.part";
    in.edlPath = "/o/out.avi.part.edl";
    in.soundDecoders = "faad,";
    in.ranged = true;
    in.startMinutes = 1;
    in.durationMinutes = 1;
    in.sourceFps = 25;
    in.packetSkip = PacketSkip{50.02, -0.12};
    EXPECT_EQ(ExactStartEdl(in), "0 50.020 0\n");
    EXPECT_NE(BuildCommandLine(in).find(" -hr-edl-seek -ac " + QuoteForShell("faad,") +
                                        " -delay -0.120 -endpos 0:1:0"),
              std::string::npos)
        << BuildCommandLine(in);
    EXPECT_EQ(PacketSkipDecoderOptions(), "-lavdopts threads=1 -mc 0 -noskip");
}
