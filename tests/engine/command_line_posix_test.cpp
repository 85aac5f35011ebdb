// The command line against POSIX sh: names and presets hold its syntax.
#include "engine/command_line.h"
#include "engine/hidden_shell.h"
#include "engine/job_form.h"
#include "platform/process.h"
#include "test_support.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace engine;

TEST(MakeTargetName, ABackslashIsPartOfTheName) {
    EXPECT_EQ(MakeTargetName("/film/x\\y.wmv"), "x_y.avi");
}

TEST(CommandLine, TheProbeAndHowTheSourceIsDecoded) {
    EXPECT_EQ(BuildProbeCommandLine("/prog/mencoder.exe", "/v/it's.mp4", "1:5:0"),
              "'/prog/mencoder.exe' '/v/it'\\''s.mp4' -ovc copy -nosound -endpos 1:5:0 -o "
              "'/dev/null'");
    EXPECT_EQ(BuildDecodingProbeCommandLine("/prog/mencoder.exe", "/v/a.mp4"),
              "'/prog/mencoder.exe' '/v/a.mp4' -nosound -ovc raw -vf scale=32:24,format=i420 -of "
              "rawvideo -ofps 25 -frames 6 -lavdopts threads=2 -mc 0 -o '/dev/null'");
    EXPECT_NE(BuildDecodingProbeCommandLine("/e", "/s", "", 59.94).find(" -ofps 60000/1001 "),
              std::string::npos);
    EXPECT_EQ(BuildRateLookCommandLine("/prog/mencoder.exe", "/v/a.mkv", Container::kMatroska),
              "'/prog/mencoder.exe' '/v/a.mkv' -demuxer mkv -ovc copy -nosound -of rawvideo -o "
              "'/dev/null'");
    EXPECT_EQ(BuildRateLookCommandLine("/prog/mencoder.exe", "/v/a.mp4", Container::kMp4),
              "'/prog/mencoder.exe' '/v/a.mp4' -demuxer mov -ovc copy -nosound -of rawvideo -o "
              "'/dev/null'");
    // Pictures read against the time their stamps span, as the rate look's
    // summary gives them.
    struct Rate {
        double fps, seconds;
        int pictures;
        bool varies;
    } rates[] = {{30.0, 5.867, 176, false}, {29.97, 5.873, 176, false}, {30.0, 59.967, 1770, false},
                 {30.0, 5.933, 156, true},  {30.0, 60.0, 1700, true},   {29.97, 60.0, 1850, true}};
    for (const auto& r : rates)
        EXPECT_EQ(RateVaries(r.fps, r.seconds, r.pictures), r.varies)
            << r.fps << " " << r.seconds << " " << r.pictures;
    // A decoder thread more than the processors this test may use, two to eight.
    const std::string threads =
        "-lavdopts threads=" + std::to_string(FrameThreads(platform::ProcessorCount()));
    const std::string fast = threads + " -mc 0 -noskip -audio-delay -0.025",
                      two = "-lavdopts threads=2 -mc 0.02 -audio-delay -0.04",
                      twoLate = "-lavdopts threads=2 -mc 0.02 -audio-delay 0.02",
                      safe = "-lavdopts threads=1 -mc 0";
    // The rate, the format, and the pictures doubled on two threads.
    struct Case {
        double fps;
        std::string format;
        int doubled;
        std::string options;
    } cases[] = {
        {25.0, "H264", -1, fast},   {25.0004, "MPEG2", -1, fast}, {25.0, "", 2, fast},
        {24.975, "H264", -1, safe}, {29.97, "H264", -1, safe},    {29.97, "H264", 0, two},
        {30.0, "h264", 2, twoLate}, {29.97, "avc1", 0, two},      {30.0, "X264", 2, twoLate},
        {29.97, "H264", 1, safe},   {30.0, "H264", 3, safe},      {29.97, "WMV2", 0, safe},
        {30.0, "FMP4", 2, safe},    {30.0, "", 0, safe},          {24.0, "H264", 0, safe},
        {50.0, "H264", 0, safe},    {60.0, "H264", 2, safe},      {1000.0, "WMV2", -1, safe},
        {30.0, "HEVC", 2, twoLate}, {29.97, "hvc1", 0, two},      {25.0, "HEVC", -1, fast},
        {24.0, "HEVC", 2, safe},    {0.0, "", -1, safe}};
    for (const auto& c : cases)
        EXPECT_EQ(DecoderOptions(c.fps, c.format, c.doubled), c.options)
            << c.fps << " " << c.format << " " << c.doubled;
    // A rate found constant: at exactly 30 fps as at 25 with every sixth
    // picture dropped by a filter, whatever the look found or without one;
    // anything else as without that finding.
    const std::string byCount = fast + " -vf-add decimate=-6:65536:65536:1";
    const Case constant[] = {{30.0, "H264", 2, byCount},
                             {30.0, "avc1", 0, byCount},
                             {30.0, "HEVC", 2, byCount},
                             {29.97, "H264", 2, twoLate},
                             {29.97, "H264", 0, two},
                             {30.0, "H264", 1, byCount},
                             {30.0, "H264", -1, byCount},
                             {30.0, "FMP4", 2, safe},
                             {25.0, "H264", -1, fast},
                             {60.0, "H264", 2, "-lavdopts threads=1 -mc 0 -audio-delay -0.04"}};
    for (const auto& c : constant)
        EXPECT_EQ(DecoderOptionsAtAConstantRate(c.fps, c.format, c.doubled), c.options)
            << c.fps << " " << c.format << " " << c.doubled;
    // After the seek to a program stream's start the sound needs no delay. At
    // 29.97 or 30 fps the general reader reads one from its start; from a
    // later minute its own reader does.
    EXPECT_EQ(DecoderOptions(25.0, "MPEG2", -1, true, Container::kNone, true),
              threads + " -mc 0 -noskip");
    EXPECT_EQ(DecoderOptions(25.0, "MPEG2", -1, true), threads + " -mc 0 -noskip");
    EXPECT_EQ(DecoderOptions(29.97, "MPEG2", -1, true, Container::kNone, true),
              "-demuxer lavf " + safe);
    EXPECT_EQ(DecoderOptions(30.0, "MPEG1", -1, true, Container::kNone, true),
              "-demuxer lavf " + safe);
    EXPECT_EQ(DecoderOptions(29.97, "MPEG2", -1, true), safe);
    EXPECT_EQ(DecoderOptions(23.976, "MPEG2", -1, true, Container::kNone, true), safe);
    EXPECT_EQ(DecoderOptions(29.97, "MPEG2", -1, false, Container::kNone, true), safe);
    // Matroska's own reader follows each picture's time stamp where the rate
    // varies; the MP4 reader times each by the next, with B-frames from a
    // copy whose header starts at the first picture.
    const Container mkv = Container::kMatroska, mp4 = Container::kMp4;
    const std::string ownMp4 = "-demuxer mov -lavdopts threads=1 -mc 0 -audio-delay -0.04";
    EXPECT_EQ(DecoderOptions(30.0, "H264", 2, false, mkv), "-demuxer mkv " + twoLate);
    EXPECT_EQ(DecoderOptions(29.97, "H264", 0, false, mkv), "-demuxer mkv " + two);
    EXPECT_EQ(DecoderOptions(25.0, "H264", -1, false, mkv), fast);
    EXPECT_EQ(DecoderOptions(30.0, "H264", 1, false, mkv), safe);
    EXPECT_EQ(DecoderOptions(30.0, "H264", 0, false, mp4, true), ownMp4);
    EXPECT_EQ(DecoderOptions(29.97, "avc1", 0, false, mp4, true), ownMp4);
    EXPECT_EQ(DecoderOptions(30.0, "H264", 0, false, mp4), two);
    EXPECT_EQ(DecoderOptions(30.0, "H264", 2, false, mp4, true), ownMp4);
    EXPECT_EQ(DecoderOptions(30.0, "H264", 2, false, mp4), twoLate);
    EXPECT_EQ(DecoderOptions(25.0, "H264", -1, false, mp4, true), fast);
    EXPECT_EQ(DecoderOptions(30.0, "H264", 1, false, mp4, true), safe);
    EXPECT_EQ(DecoderOptions(30.0, "HEVC", 0, false, mp4, true), two);
    EXPECT_EQ(DecoderOptions(30.0, "HEVC", 0, false, mkv, true), "-demuxer mkv " + two);
    EXPECT_EQ(ContainerOfStart(std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81", 8)), mkv);
    EXPECT_EQ(ContainerOfStart(std::string("\x00\x00\x00\x20"
                                           "ftyp",
                                           8)),
              mp4);
    // In fragments: its header holds a movie extends box.
    const std::string ftyp("\x00\x00\x00\x10"
                           "ftypisom\x00\x00\x02\x00",
                           16);
    const std::string mvhd("\x00\x00\x00\x08mvhd", 8), trak("\x00\x00\x00\x08trak", 8),
        mvex("\x00\x00\x00\x08mvex", 8), moof("\x00\x00\x00\x08moof", 8),
        mdat("\x00\x00\x00\x08mdat", 8);
    EXPECT_EQ(
        ContainerOfStart(ftyp + std::string("\x00\x00\x00\x20moov", 8) + mvhd + trak + mvex + moof),
        Container::kNone);
    EXPECT_EQ(ContainerOfStart(ftyp + std::string("\x00\x00\x00\x18moov", 8) + mvhd + trak + mdat),
              mp4);
    EXPECT_EQ(ContainerOfStart(std::string("\x00\x00\x01\xba\x44\x00\x04\x00", 8)),
              Container::kNone);
    EXPECT_EQ(ContainerOfStart("\x1a\x45"), Container::kNone);
    EXPECT_EQ(ContainerOfStart("RIFF"), Container::kNone);
    EXPECT_EQ(ReaderOfStart(std::string("OggS\x00\x02", 6) + std::string(22, '\0') +
                            "\x80theora\x03\x02"),
              "ogg");
    EXPECT_EQ(ReaderOfStart(std::string("OggS\x00\x02", 6) + std::string(22, '\0') + "OVP80"), "");
    EXPECT_EQ(ReaderOfStart("RIFF"), "");
    EXPECT_EQ(ReaderForTransportStream("H264"), "lavf");
    EXPECT_EQ(ReaderForTransportStream("HEVC"), "lavf");
    EXPECT_EQ(ReaderForTransportStream("MPEG2"), "");
    EXPECT_EQ(ReaderForTransportStream("MPEG2", true), "lavf");
    EXPECT_EQ(ReaderForTransportStream("", true), "");
    const std::string threeGp("\x00\x00\x00\x1c"
                              "ftyp3gp4",
                              12);
    EXPECT_EQ(SoundDecodersOfStart(threeGp, true), "faad,");
    EXPECT_EQ(SoundDecodersOfStart(std::string("\x00\x00\x00\x1c"
                                               "ftyp3g2a",
                                               12),
                                   true),
              "faad,");
    // A range from a later minute keeps libavcodec's decoder.
    EXPECT_EQ(SoundDecodersOfStart(threeGp, false), "");
    EXPECT_EQ(SoundDecodersOfStart(ftyp, true), "");
    EXPECT_EQ(SoundDecodersOfStart("OggS", true), "");

    // An AVI from its start at a film's or an NTSC recording's rate: one
    // thread, the video a frame later by the header for MP3, at 23.976 and
    // 29.97 fps as the look's B-frames need (one picture held on two threads
    // at a film's rate without them, two with; none and one at 29.97).
    const std::string later = safe + " -audio-delay -0.04";
    const auto mp3 = AviSound::kMp3, other = AviSound::kOther;
    struct AviCase {
        double fps;
        int doubled;
        AviSound sound;
        std::string options;
    } avis[] = {
        {24.0, -1, mp3, later},
        {24.0, -1, other, safe},
        {30.0, -1, mp3, later},
        {30.0, -1, other, safe},
        {23.976, 1, mp3, "-lavdopts threads=2 -mc 0 -audio-delay -0.04"},
        {23.976, 2, mp3, later},
        {23.976, 1, other, later},
        {23.976, 2, other, safe},
        {29.97, 0, mp3, later},
        {29.97, 1, mp3, "-lavdopts threads=1 -mc 0.02 -audio-delay -0.04"},
        {29.97, 0, other, safe},
        {29.97, 1, other, safe + " -audio-delay 0.005"},
        // A look that told nothing, and another rate, decode as before.
        {23.976, -1, mp3, safe},
        {29.97, 3, mp3, safe},
        {15.0, -1, mp3, safe},
        {25.0, -1, mp3, fast},
    };
    for (const auto& c : avis)
        EXPECT_EQ(DecoderOptions(c.fps, "XVID", c.doubled, false, Container::kNone, true, c.sound),
                  c.options)
            << c.fps << " " << c.doubled << " " << static_cast<int>(c.sound);
    // From a later minute, or another reader's: as before.
    EXPECT_EQ(DecoderOptions(24.0, "XVID", -1, false, Container::kNone, false, mp3), safe);
    EXPECT_EQ(DecoderOptions(24.0, "XVID", -1, false, Container::kNone, true), safe);
    // H.264 in an AVI keeps its way.
    EXPECT_EQ(DecoderOptions(24.0, "H264", -1, false, Container::kNone, true, mp3), safe);
    EXPECT_EQ(DecoderOptions(23.976, "H264", 2, false, Container::kNone, true, mp3), safe);
    EXPECT_TRUE(WholeAviWorthADecodingLook(23.976, "XVID"));
    EXPECT_TRUE(WholeAviWorthADecodingLook(29.97, "DX50"));
    EXPECT_FALSE(WholeAviWorthADecodingLook(29.97, "H264"));
    EXPECT_FALSE(WholeAviWorthADecodingLook(24.0, "XVID"));
    EXPECT_FALSE(WholeAviWorthADecodingLook(25.0, "XVID"));

    // The AVI's sound, from the wave format of the first stream of sound its
    // header lists.
    auto chunk = [](const std::string& id, const std::string& content) {
        std::uint32_t size = static_cast<std::uint32_t>(content.size());
        std::string bytes = id;
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(size >> (8 * i) & 0xff);
        return bytes + content + (size % 2 ? std::string(1, '\0') : "");
    };
    auto list = [&](const std::string& type, const std::string& content) {
        return chunk("LIST", type + content);
    };
    auto stream = [&](const std::string& kind, const std::string& format) {
        return list("strl", chunk("strh", kind + std::string(52, '\0')) + chunk("strf", format));
    };
    auto avi = [&](const std::string& streams) {
        return chunk("RIFF", "AVI " + list("hdrl", chunk("avih", std::string(56, '\0')) + streams) +
                                 list("movi", ""));
    };
    const std::string video = stream("vids", std::string(40, '\0'));
    const std::string mp3Format("\x55\x00\x02\x00", 4), ac3Format("\x00\x20\x02\x00", 4);
    EXPECT_EQ(AviSoundOfStart(avi(video + stream("auds", mp3Format))), AviSound::kMp3);
    EXPECT_EQ(AviSoundOfStart(avi(video + stream("auds", ac3Format))), AviSound::kOther);
    EXPECT_EQ(AviSoundOfStart(avi(video + stream("auds", ac3Format) + stream("auds", mp3Format))),
              AviSound::kOther);
    // An odd-sized chunk is padded to the next even byte.
    EXPECT_EQ(
        AviSoundOfStart(avi(stream("vids", std::string(41, '\0')) + stream("auds", mp3Format))),
        AviSound::kMp3);
    EXPECT_EQ(AviSoundOfStart(avi(video)), AviSound::kOther);
    std::string whole = avi(video + stream("auds", mp3Format));
    EXPECT_EQ(AviSoundOfStart(whole.substr(0, whole.size() / 2)), AviSound::kOther);
    EXPECT_EQ(AviSoundOfStart("RIFF\x04\x00\x00\x00WAVE"), AviSound::kNotAvi);
    EXPECT_EQ(AviSoundOfStart(std::string("\x1a\x45\xdf\xa3", 4)), AviSound::kNotAvi);

    // They come after the preset's, so that a preset's own decoder options
    // cannot undo them.
    CommandInputs in;
    in.encoderPath = "/e";
    in.sourcePath = "/s";
    in.outputPath = "/o";
    in.options = "-lavdopts threads=2";
    in.decoderOptions = safe;
    EXPECT_EQ(BuildCommandLine(in), "'/e' -noodml '/s' -of avi -o '/o' '-lavdopts' 'threads=2' "
                                    "'-lavdopts' 'threads=1' '-mc' '0'");
    // The reader a source needs comes before it, as the looks' do.
    in.demuxer = "lavf";
    EXPECT_EQ(BuildCommandLine(in), "'/e' -demuxer 'lavf' -noodml '/s' -of avi -o '/o' "
                                    "'-lavdopts' 'threads=2' '-lavdopts' 'threads=1' '-mc' '0'");
    in.demuxer.clear();
    in.plainSoundDecoders = "faad,";
    EXPECT_EQ(BuildCommandLine(in), "'/e' -ac 'faad,' -noodml '/s' -of avi -o '/o' "
                                    "'-lavdopts' 'threads=2' '-lavdopts' 'threads=1' '-mc' '0'");
    EXPECT_EQ(
        BuildDecodingProbeCommandLine("/e", "/s", "lavf").rfind("'/e' -demuxer 'lavf' '/s' ", 0),
        0u);
}

TEST(CommandLine, NoCharacterOfANameOrAPresetChangesTheCommand) {
    testing_support::TempDir dir;
    std::string program = dir / "程序 a:b $HOME/";
    std::filesystem::create_directory(program);
    std::filesystem::copy_file(testing_support::FakeEncoderPath(), program + "mencoder.exe");
    std::string folder = dir / "输出 $HOME `id` ;&";
    std::filesystem::create_directory(folder);
    std::string source = dir / "源 it's \"q\" $(touch pwned) `x`;&|.mpg";
    testing_support::WriteFile(source, "x");
    std::string name = "周末 $PATH 'a' ;b&.avi";
    CommandInputs in;
    in.encoderPath = program + "mencoder.exe";
    in.sourcePath = source;
    in.outputPath = TargetPath(folder, name);
    in.options = "-fake-record '" + dir.Path() + "args.txt' ; touch " + dir.Path() +
                 "pwned2 && touch " + dir.Path() + "pwned3 $(touch " + dir.Path() + "pwned4)";
    HiddenShell shell;
    ASSERT_TRUE(shell.Open(program));
    shell.Send(BuildCommandLine(in));
    for (int i = 0; i < 1000 && !std::filesystem::exists(in.outputPath); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string args = testing_support::ReadFile(dir / "args.txt");
    EXPECT_NE(args.find("-noodml\n" + source + "\n-of\navi\n-o\n" + in.outputPath + "\n"),
              std::string::npos)
        << args;
    EXPECT_NE(args.find("\n;\ntouch\n"), std::string::npos) << args;
    EXPECT_TRUE(std::filesystem::exists(in.outputPath));
    for (const char* planted : {"pwned", "pwned2", "pwned3", "pwned4"})
        EXPECT_FALSE(std::filesystem::exists(dir / planted)) << planted;
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    platform::EndStartedShells(3000);
}
