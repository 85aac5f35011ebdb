#include "engine/encoder_output.h"

#include <clocale>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace engine;

namespace {

const std::string kMarker = "TAVU-END-1-2-3";

std::string Pos(const std::string& pct) {
    return "Pos:   1.0s     25f (" + pct + "%) 25.00fps Trem:   0min   1mb  A-V:0.000 [0:0]\r";
}

// A whole real-looking run: banner, progress, summary, end marker.
const std::string kRun = "MEncoder 1.5 (Debian)\nsuccess: format: 0  data: 0x0 - 0x1\n" +
                         Pos(" 0") + Pos(" 7") + Pos("12") + Pos("96") +
                         "\nFlushing video frames.\nWriting index...\n"
                         "\nVideo stream:  448.000 kbit/s  (56000 B/s)  size: 4000000 bytes  "
                         "60.000 secs  1500 frames\n"
                         "\nAudio stream:  96.000 kbit/s  (12000 B/s)  size: 720000 bytes  "
                         "60.000 secs\n" +
                         kMarker + " 0\n";

} // namespace

TEST(ProgressPercent, Table) {
    struct Case {
        std::string line;
        int percent;
    } cases[] = {
        {Pos(" 0"), 0},
        {Pos("57"), 57},
        {Pos("100"), 100},
        {"Pos:   1.0s  25f (ab%)", -1},
        {"Pos: no bracket here", -1},
        {"Video stream: (5%)", -1},
        {"Pos:   3.2s     80f ( 5%)  0.00fps", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressPercent(c.line), c.percent) << c.line;
}

TEST(EncoderOutput, ReadsTheSameHoweverTheBytesAreCut) {
    // One read holding everything, every byte on its own, and chunks of 7.
    for (std::size_t step : {kRun.size(), std::size_t(1), std::size_t(7)}) {
        EncoderOutput out(kMarker);
        for (std::size_t i = 0; i < kRun.size(); i += step) out.Feed(kRun.substr(i, step));
        EXPECT_EQ(out.Percent(), 96) << step;
        EXPECT_TRUE(out.SummarySeen()) << step;
        EXPECT_DOUBLE_EQ(out.SummaryVideoSeconds(), 60.0) << step;
        EXPECT_EQ(out.SummaryVideoFrames(), 1500) << step;
        EXPECT_EQ(out.ExitStatus(), 0) << step;
        EXPECT_EQ(out.LastError(), "") << step;
        EXPECT_FALSE(out.Unsupported());
    }
}

TEST(EncoderOutput, NewestCompleteProgressLineCounts) {
    EncoderOutput out(kMarker);
    out.Feed(Pos("10") + Pos("20") + "Pos:   2.0s     50f (3"); // the last one is not complete
    EXPECT_EQ(out.Percent(), 20);
    out.Feed("0%) 25.00fps\r");
    EXPECT_EQ(out.Percent(), 30);
    EXPECT_FALSE(out.ExitStatus());
}

TEST(EncoderOutput, FailuresAndTheEndMarker) {
    struct Case {
        std::string output;
        bool unsupported;
        std::string lastError;
        std::optional<int> status;
    } cases[] = {
        {"\nSorry, this file format is not recognized/supported\nExiting...\n" + kMarker + " 1\n",
         true, "Sorry, this file format is not recognized/supported", 1},
        // An MP4 cut off before its header, which the raw DV reader then takes.
        {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x7f72]moov atom not found\nLAVF_header: "
         "av_open_input_stream() failed\nMOV: missing header (moov/cmov) chunk! Maybe broken "
         "file...\nRAWDV file format detected.\n" +
             kMarker + " 0\n",
         true, "LAVF_header: av_open_input_stream() failed", 0},
        // Video none of its decoders takes, as VP9 in MP4.
        {"Cannot find codec matching selected -vo and video format 0x39307076.\nExiting...\n" +
             kMarker + " 1\n",
         true, "Cannot find codec matching selected -vo and video format 0x39307076.", 1},
        {"sh: 1: /p/mencoder.exe: not found\n" + kMarker + " 127\n", false,
         "sh: 1: /p/mencoder.exe: not found", 127},
        {Pos("40") + "\nError writing file: No space left on device\n" + kMarker + " 0\n", false,
         "Error writing file: No space left on device", 0},
        {"Cannot open output file '/ro/a.avi.part'.\n" + kMarker + " 1\n", false,
         "Cannot open output file '/ro/a.avi.part'.", 1},
        {"still going\n" + kMarker, false, "", std::nullopt}, // marker line not ended
        {"TAVU-END-other-run 0\n", false, "", std::nullopt},  // another run's marker
        {kMarker + " 137\nlater output\n", false, "", 137},   // nothing after counts
    };
    for (const auto& c : cases) {
        EncoderOutput out(kMarker);
        out.Feed(c.output);
        EXPECT_EQ(out.Unsupported(), c.unsupported) << c.output;
        EXPECT_EQ(out.LastError(), c.lastError) << c.output;
        EXPECT_EQ(out.ExitStatus(), c.status) << c.output;
    }
}

TEST(EncoderOutput, TheSourcesFrameRateAndFormatFromItsVideoLine) {
    struct Case {
        std::string lines;
        double fps;
        std::string format;
        bool programStream = false;
    } cases[] = {
        {"VIDEO:  [H264]  320x240  24bpp  25.000 fps   46.2 kbps ( 5.6 kbyte/s)\n", 25.0, "H264"},
        {"MPEG-PS file format detected.\n"
         "VIDEO:  MPEG2  320x240  (aspect 2)  25.000 fps    0.0 kbps ( 0.0 kbyte/s)\n",
         25.0, "MPEG2", true},
        {"TS file format detected.\n"
         "VIDEO MPEG2(pid=256) AUDIO MPA(pid=257) NO SUBS (yet)!  PROGRAM N. 1\n"
         "VIDEO:  MPEG2  320x240  (aspect 2)  25.000 fps    0.0 kbps ( 0.0 kbyte/s)\n",
         25.0, "MPEG2"},
        {"VIDEO:  [H264]  320x240  24bpp  29.970 fps   43.2 kbps ( 5.3 kbyte/s)\n", 29.97, "H264"},
        {"VIDEO:  [WMV2]  320x240  24bpp  1000.000 fps    0.0 kbps ( 0.0 kbyte/s)\n", 1000.0,
         "WMV2"},
        // The first video line is the source's; the encoder's lines say "fps" too.
        {"VIDEO:  [FMP4]  320x240  24bpp  25.000 fps  342.7 kbps (41.8 kbyte/s)\n"
         "[V] filefmt:3  fourcc:0x34504D46  size:320x240  fps:30.000  ftime:=0.0333\n"
         "VIDEO:  [XVID]  176x144  12bpp  30.000 fps\n" +
             Pos(" 0"),
         25.0, "FMP4"},
        {"Cannot open file/device.\n", 0, ""},
        {"VIDEO:  no rate here\n", 0, "no"},
        {"VIDEO:\n", 0, ""},
    };
    for (const auto& c : cases) {
        EncoderOutput out(kMarker);
        out.Feed(c.lines + kMarker + " 0\n");
        EXPECT_DOUBLE_EQ(out.SourceFps(), c.fps) << c.lines;
        EXPECT_EQ(out.SourceFormat(), c.format) << c.lines;
        EXPECT_EQ(out.ProgramStream(), c.programStream) << c.lines;
        EXPECT_EQ(out.VideoLineSeen(), ("\n" + c.lines).find("\nVIDEO:") != std::string::npos)
            << c.lines;
        EXPECT_EQ(out.ExitStatus(), 0);
    }
}

// The encoder writes a decimal point whatever the program's locale, which
// the desktop's settings choose (a decimal comma in many).
TEST(EncoderOutput, NumbersReadTheSameInALocaleWithADecimalComma) {
    std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma here";
    EncoderOutput out(kMarker);
    out.Feed("VIDEO:  [H264]  320x240  24bpp  29.970 fps   43.2 kbps ( 5.3 kbyte/s)\n" + kRun);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_DOUBLE_EQ(out.SourceFps(), 29.97);
    EXPECT_DOUBLE_EQ(out.SummaryVideoSeconds(), 60.0);
}

TEST(EncoderOutput, TheReaderAndTheSoundFormatItNames) {
    struct Case {
        std::string lines, reader, format, transportStreamVideo;
    } cases[] = {
        {"libavformat file format detected.\n[lavf] stream 0: video (h264), -vid 0\n"
         "[lavf] stream 1: audio (aac), -aid 0, -alang und\n",
         "libavformat", "aac", ""},
        {"libavformat file format detected.\n[lavf] stream 1: audio (mp3float), -aid 0\n"
         "[lavf] stream 2: audio (ac3), -aid 1\n",
         "libavformat", "mp3float", ""},
        {"[Ogg] stream 0: video (Theora v3.2.1), -vid 0\n[Ogg] stream 1: audio (Vorbis), -aid 0\n"
         "Ogg file format detected.\n",
         "Ogg", "vorbis", ""},
        // The AVI reader does not name the sound.
        {"AVI file format detected.\n[aviheader] Audio stream found, -aid 1\n", "AVI", "", ""},
        {"MPEG-PS file format detected.\n", "MPEG-PS", "", ""},
        {"[lavf] stream 0: video (h264), -vid 0\n", "", "", ""},
        // A camcorder's: no "VIDEO:" line follows.
        {"TS file format detected.\n"
         "VIDEO H264(pid=4113) AUDIO A52(pid=4352) NO SUBS (yet)!  PROGRAM N. 1\n"
         "FPS seems to be: 59.940060\n",
         "TS", "", "H264"},
        {"TS file format detected.\n"
         "VIDEO MPEG2(pid=256) AUDIO MPA(pid=257) NO SUBS (yet)!  PROGRAM N. 1\n"
         "VIDEO:  MPEG2  320x240  (aspect 2)  25.000 fps    0.0 kbps ( 0.0 kbyte/s)\n",
         "TS", "", "MPEG2"},
        {"MPEG-PS file format detected.\nVIDEO H264(pid=1) AUDIO\n", "MPEG-PS", "", ""},
    };
    for (const auto& c : cases) {
        EncoderOutput out(kMarker);
        out.Feed(c.lines + kMarker + " 0\n");
        EXPECT_EQ(out.SourceReader(), c.reader) << c.lines;
        EXPECT_EQ(out.SoundFormat(), c.format) << c.lines;
        EXPECT_EQ(out.TransportStreamVideo(), c.transportStreamVideo) << c.lines;
    }
}

// The reader's packets as the encoder names them when asked, the first of
// them read at the file's start, before it probes the middle and the end.
TEST(EncoderOutput, TheFirstVideoPacketsTimeStamp) {
    EncoderOutput out(kMarker);
    out.Feed("MPEG-PS file format detected.\n"
             "DEMUX: Append packet to d_audio, len=1152  pts=999.990  pos=2048  [packs: A=1 V=0]\n"
             "DEMUX: Append packet to d_video, len=2002  pts=1000.040  pos=29  [packs: A=1 V=1]\n"
             "DEMUX: Append packet to d_video, len=2020  pts=1037.520  pos=1969152  [packs: A=0 "
             "V=1]\n" +
             kMarker + " 0\n");
    EXPECT_EQ(out.FirstVideoPacketTime(), 1000.04);
    EncoderOutput none(kMarker);
    none.Feed("MPEG-PS file format detected.\n" + kMarker + " 0\n");
    EXPECT_FALSE(none.FirstVideoPacketTime());
    // A file cut within a picture opens on packets without a time stamp,
    // which the encoder names with the least 64-bit number.
    EncoderOutput cut(kMarker);
    cut.Feed("MPEG-PS file format detected.\n"
             "DEMUX: Append packet to d_video, len=2029  pts=-9223372036854775808.000  pos=9403  "
             "[packs: A=0 V=1]\n"
             "DEMUX: Append packet to d_video, len=2032  pts=1000.240  pos=5296  [packs: A=0 "
             "V=1]\n" +
             kMarker + " 0\n");
    EXPECT_EQ(cut.FirstVideoPacketTime(), 1000.24);
}

// The general reader hands a transport stream's pictures over in decoding
// order: with B-frames a time stamp steps back.
TEST(EncoderOutput, VideoPacketsInDecodingOrder) {
    const std::string packet = "DEMUX: Append packet to d_video, len=4096  pts=";
    struct Case {
        std::string times;
        bool reordered;
        std::vector<double> stamped;
    } cases[] = {
        {"1.433 1.533 1.467", true, {1.433, 1.533, 1.467}},
        {"1.433 1.467 1.500", false, {1.433, 1.467, 1.5}},
        // A packet without a time stamp is no step, and has no time.
        {"1.433 -9223372036854775808.000 1.467", false, {1.433, 1.467}},
    };
    for (const Case& c : cases) {
        EncoderOutput out(kMarker);
        std::istringstream times(c.times);
        std::string lines = "libavformat file format detected.\n";
        for (std::string t; times >> t;) lines += packet + t + "  pos=376  [packs: A=0 V=1]\n";
        out.Feed(lines + kMarker + " 0\n");
        EXPECT_EQ(out.VideoPacketsReordered(), c.reordered) << c.times;
        EXPECT_EQ(out.FirstVideoPacketTime(), 1.433) << c.times;
        EXPECT_EQ(out.VideoPacketTimes(), c.stamped) << c.times;
    }
}

// The program stream reader names each stream as it finds it; the encoder
// reads the first sound.
TEST(EncoderOutput, TheProgramStreamsFirstSoundStream) {
    EncoderOutput out(kMarker);
    out.Feed("MPEG-PS file format detected.\n==> Found video stream: 0\n==> Found audio stream: "
             "128\n==> Found audio stream: 0\n" +
             kMarker + " 0\n");
    EXPECT_EQ(out.FirstSoundStream(), 128);
    EncoderOutput none(kMarker);
    none.Feed("MPEG-PS file format detected.\n==> Found video stream: 0\n" + kMarker + " 0\n");
    EXPECT_FALSE(none.FirstSoundStream());
}

// A decoder that cannot read the sound says so before the next is tried.
TEST(EncoderOutput, ASoundDecoderThatRefusedTheSound) {
    EncoderOutput out(kMarker);
    out.Feed("Opening audio decoder: [libmad] libmad mpeg audio decoder\nCannot sync MAD "
             "frame\nADecoder init failed :(\n" +
             kMarker + " 1\n");
    EXPECT_TRUE(out.SoundDecoderRefused());
    EncoderOutput read(kMarker);
    read.Feed("Opening audio decoder: [libmad] libmad mpeg audio decoder\nAUDIO: 48000 Hz, 2 ch, "
              "s16le, 384.0 kbit/25.00% (ratio: 48000->192000)\n" +
              kMarker + " 0\n");
    EXPECT_FALSE(read.SoundDecoderRefused());
}

// As the encoder prints them between its status lines.
TEST(EncoderOutput, DoubledPicturesAreCounted) {
    EncoderOutput out(kMarker);
    out.Feed(Pos(" 0") + "\n1 duplicate frame(s)!\n" + Pos(" 1") + "\n1 duplicate frame(s)!\n" +
             Pos(" 2") + "\n3 duplicate frame(s)!\n" + Pos(" 3") + "\nSkipping frame!\n" + kMarker +
             " 0\n");
    EXPECT_EQ(out.DuplicatedFrames(), 5);
    EXPECT_EQ(out.Percent(), 3);
}

TEST(EncoderOutput, ConsoleBytesThatAreNoUtf8StillReadAsLines) {
    EncoderOutput out(kMarker);
    // GBK bytes, and one byte that is no character in any console code page.
    out.Feed("Cannot open file '\xc4\xe3\xba\xc3\xff.avi': No such file\n" + kMarker + " 1\n");
    EXPECT_EQ(out.ExitStatus(), 1);
    EXPECT_NE(out.LastError().find("\xEF\xBF\xBD"), std::string::npos); // U+FFFD
}
