// The real encoder: every shipped preset, the range form, and a queue of two
// jobs through both engines.
#include "engine/avi_file.h"
#include "engine/command_line.h"
#include "engine/settings.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/process.h"
#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace engine;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kShippedIni = std::string(TAVU_DATA_DIR) + "/Converter.ini";

// "codec,width,height" of the video and "codec" of the audio stream.
std::string Probe(const std::string& file) {
    return CommandOutput(
        "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height -of csv=p=0 '" +
        file + "'");
}

// What the pocket player needs beyond codec and size: the XVID tag, no
// B-frames, 25 fps, constant-bitrate MP3 at 44.1 kHz (its header rate in whole
// kbit/s); and a decode without errors, as the encoder's threads must not
// break the stream.
std::string PlayerFormat(const std::string& file) {
    std::string streams =
        CommandOutput("ffprobe -v error -show_entries "
                      "stream=codec_tag_string,has_b_frames,r_frame_rate,sample_rate,"
                      "bit_rate -of csv=p=0 '" +
                      file + "'");
    std::size_t eol = streams.find('\n');
    std::string video = streams.substr(0, streams.rfind(',', eol)); // drop its variable rate
    std::string audio = streams.substr(eol + 1);
    std::size_t comma = audio.rfind(',');
    long bitsPerSecond = std::atol(audio.c_str() + comma + 1);
    audio = audio.substr(0, comma + 1) + std::to_string((bitsPerSecond + 500) / 1000) + "k";
    std::string errors = CommandOutput("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1");
    return video + "|" + audio + "|" + errors;
}

double Duration(const std::string& file) {
    return std::stod(
        "0" +
        CommandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'"));
}

// Runs one command line as the hidden shell would, from the program folder.
int Convert(const std::string& programFolder, const CommandInputs& in) {
    CommandInputs withEncoder = in;
    withEncoder.encoderPath = programFolder + kEncoderFileName;
    std::string cmd = BuildCommandLine(withEncoder) + " >/dev/null 2>&1";
    return std::system(cmd.c_str());
}

struct Preset {
    std::string key;
    int width, height;
    friend void PrintTo(const Preset& p, std::ostream* os) { *os << p.key; }
};

std::vector<Preset> Presets() {
    const int sizes[][2] = {{176, 144}, {220, 176}, {320, 240}, {400, 240}, {480, 272}};
    std::vector<Preset> all;
    for (int q = 1; q <= 3; ++q)
        for (int r = 1; r <= 5; ++r)
            for (int a = 1; a <= 3; ++a)
                all.push_back(
                    {std::to_string(q) + "-" + std::to_string(r) + "-" + std::to_string(a),
                     sizes[r - 1][0], sizes[r - 1][1]});
    return all;
}

struct Shipped : ::testing::TestWithParam<Preset> {
    static inline std::unique_ptr<TempDir> dir;
    static void SetUpTestSuite() {
        dir = std::make_unique<TempDir>();
        fs::copy_file(SystemEncoderPath(), *dir / "mencoder.exe");
        MakeClip(*dir / "clip.mpg", 1.5, "640x360");
    }
    static void TearDownTestSuite() { dir.reset(); }
};

} // namespace

TEST(ShippedSettings, ListsAndSelections) {
    ScriptedHost host;
    JobForm p(host);
    SourceChooserState chooser;
    platform::IniFile ini(kShippedIni);
    LoadSettings(ini, p, chooser);
    EXPECT_EQ(p.resolution.Items(),
              (std::vector<std::string>{"176x144", "220x176", "320x240", "400x240", "480x272"}));
    EXPECT_EQ(p.resolution.Text(), "320x240");
    EXPECT_EQ(p.quality.Items().size(), 3u);
    EXPECT_EQ(p.aspect.Items().size(), 3u);
    EXPECT_EQ(ParameterKey(p.quality.Index(), p.resolution.Index(), p.aspect.Index()), "2-3-1");
    for (const auto& preset : Presets())
        EXPECT_FALSE(ini.ReadString("parameter", preset.key, "").empty()) << preset.key;
}

TEST_P(Shipped, PresetConvertsToAPlayableAvi) {
    const Preset& preset = GetParam();
    CommandInputs in;
    in.sourcePath = *dir / "clip.mpg";
    in.outputPath = *dir / (preset.key + ".avi");
    in.options = platform::IniFile(kShippedIni).ReadString("parameter", preset.key, "");
    ASSERT_EQ(Convert(dir->Path(), in), 0);
    std::string expected = "mpeg4,video," + std::to_string(preset.width) + "," +
                           std::to_string(preset.height) + "\nmp3,audio\n";
    EXPECT_EQ(Probe(in.outputPath), expected);
    std::string audioKbps = preset.key[0] == '1' ? "128" : preset.key[0] == '2' ? "96" : "64";
    EXPECT_EQ(PlayerFormat(in.outputPath), "XVID,0,25/1|U[0][0][0],44100,0/0," + audioKbps + "k|");
}

INSTANTIATE_TEST_SUITE_P(AllCombinations, Shipped, ::testing::ValuesIn(Presets()),
                         [](const auto& info) {
                             std::string name = "key_" + info.param.key;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST(RangeForm, TheEncoderConvertsExactlyTheRange) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    MakeClip(dir / "long.mpg", 130, "160x120");
    CommandInputs in;
    in.sourcePath = dir / "long.mpg";
    in.outputPath = dir / "range.avi";
    in.ranged = true;
    in.startMinutes = 1;
    in.durationMinutes = 1;
    in.options = platform::IniFile(kShippedIni).ReadString("parameter", "3-1-1", "");
    ASSERT_EQ(Convert(dir.Path(), in), 0);
    EXPECT_NEAR(Duration(in.outputPath), 60.0, 1.0);
}

// After the seek of a range the encoder's rate control keeps to the preset's
// bit rate, as over a whole source; on a noisy picture, which takes all the
// bits it is given, it spent more than three times that when the pictures
// kept the source's times.
TEST(RangeForm, ARangeKeepsToThePresetsBitRate) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    const std::string source = dir / "noisy.mp4";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                           "testsrc2=size=320x240:rate=25:duration=75,noise=alls=20:allf=t -f "
                           "lavfi -i sine=frequency=440:duration=75 -c:v libx264 -preset "
                           "ultrafast -c:a aac '" +
                           source + "'")
                              .c_str()),
              0);
    CommandInputs in;
    in.sourcePath = source;
    in.outputPath = dir / "range.avi";
    in.ranged = true;
    in.startMinutes = 1;
    in.durationMinutes = 1;
    in.options = platform::IniFile(kShippedIni).ReadString("parameter", "2-3-1", "");
    ASSERT_EQ(Convert(dir.Path(), in), 0);
    double bitRate = std::stod(
        "0" + CommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate "
                            "-of csv=p=0 '" +
                            in.outputPath + "'"));
    // vbitrate=448 in the preset; a whole source of this clip takes 528 kbit/s.
    EXPECT_LT(bitRate, 448000 * 1.3) << bitRate;
}

TEST(RealQueue, TwoJobsOneRangedEndAsTwoAvis) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    MakeClip(dir / "short.mpg", 3);
    MakeClip(dir / "long.mpg", 70, "160x120");
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    rig.AddJob(dir / "short.mpg", dir / "out", "short.avi");
    rig.AddJob(dir / "long.mpg", dir / "out", "long.avi", true, 0, 0, 0, 1);
    rig.queue.StartQueue();
    auto done = [&] {
        return rig.JobAt(0).status == kStatusDone && rig.JobAt(1).status == kStatusDone;
    };
    ASSERT_TRUE(rig.PumpUntil(done, 120000)) << rig.JobAt(0).reason << rig.JobAt(1).reason;
    EXPECT_TRUE(rig.host.shown.empty());
    EXPECT_EQ(Probe(dir / "out/short.avi"), "mpeg4,video,320,240\nmp3,audio\n");
    EXPECT_NEAR(Duration(dir / "out/short.avi"), 3.0, 0.5);
    EXPECT_NEAR(Duration(dir / "out/long.avi"), 60.0, 1.0);
}

TEST(RealQueue, ASourceThatNeverDeliversFailsAndTheNextJobConverts) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    // A named pipe nobody writes: the encoder waits on it for ever.
    ASSERT_EQ(::mkfifo((dir / "stalled.mpg").c_str(), 0644), 0);
    MakeClip(dir / "short.mpg", 2);
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    rig.run.SetSilenceLimit(std::chrono::milliseconds(1500));
    rig.AddJob(dir / "stalled.mpg", dir / "out", "stalled.avi");
    rig.AddJob(dir / "short.mpg", dir / "out", "short.avi");
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.JobAt(0).status == kStatusFailed; }, 60000));
    // The short limit is the stalled job's: a busy machine may keep the
    // real one silent for longer while it starts.
    rig.run.SetSilenceLimit(std::chrono::seconds(60));
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 60000));
    EXPECT_EQ(rig.JobAt(0).reason, "编码器无响应");
    EXPECT_EQ(rig.JobAt(1).status, kStatusDone) << rig.JobAt(1).reason;
    EXPECT_FALSE(testing_support::OurProcessRuns("mencoder.exe"));
    std::vector<std::string> made;
    for (auto& e : fs::directory_iterator(dir / "out")) made.push_back(e.path().filename());
    EXPECT_EQ(made, std::vector<std::string>{"short.avi"});
}

TEST(RealQueue, AnEncoderKilledMidRunInRangeModeFails) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    MakeClip(dir / "long.mpg", 120, "640x480");
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    rig.AddJob(dir / "long.mpg", dir / "out", "long.avi", true, 0, 0, 0, 2);
    rig.queue.StartQueue();
    // The first step the encoder reports, after the running mark "0%".
    ASSERT_TRUE(rig.PumpUntil(
        [&] { return rig.JobAt(0).progress != "0%" && !rig.JobAt(0).progress.empty(); }, 60000));
    testing_support::KillOurProcesses(kEncoderFileName); // as a crash would end it
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.JobAt(0).status != kStatusPending; }));
    EXPECT_EQ(rig.JobAt(0).status, kStatusFailed);
    EXPECT_NE(rig.JobAt(0).reason.find("信号 9"), std::string::npos) << rig.JobAt(0).reason;
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A target folder on a small file system that fills up during the first job.
TEST(RealQueue, AFullDiskFailsTheJobLeavesNoPartFileAndTheNextJobConverts) {
    TempDir dir;
    std::string small = dir / "small";
    fs::create_directory(small);
    if (::geteuid() != 0 ||
        std::system(("mount -t tmpfs -o size=600k tmpfs '" + small + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    struct Unmount {
        std::string path;
        ~Unmount() { std::system(("umount -l '" + path + "'").c_str()); }
    } unmount{small};
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    MakeClip(dir / "big.mpg", 40, "640x480");
    MakeClip(dir / "tiny.mpg", 1, "160x120");
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    rig.AddJob(dir / "big.mpg", small, "big.avi");
    rig.AddJob(dir / "tiny.mpg", small, "tiny.avi");
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 120000));
    EXPECT_EQ(rig.JobAt(0).status, kStatusFailed);
    EXPECT_FALSE(rig.JobAt(0).reason.empty());
    EXPECT_FALSE(fs::exists(small + "/big.avi"));
    EXPECT_FALSE(fs::exists(small + "/big.avi.part"));
    EXPECT_EQ(rig.JobAt(1).status, kStatusDone) << rig.JobAt(1).reason;
    EXPECT_EQ(Probe(small + "/tiny.avi"), "mpeg4,video,320,240\nmp3,audio\n");
}

// For every kind of source, a range that starts past the source's end is
// refused from the probe, before the encoder's own run; one that runs past
// the end converts what remains after its start; the next job converts.
TEST(RealQueue, ARangeThatStartsPastTheSourcesEndFailsAndTheNextJobConverts) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    // 3 s, and 70 s with a keyframe every second, so that a range from
    // minute 1 has 10 s left.
    MakeClip(dir / "short.mpg", 3, "160x120");
    MakeClip(dir / "long.mpg", 70, "160x120");
    const std::map<std::string, std::string> codecs = {
        {"mpg", ""},
        {"wmv", "-c:v wmv2 -c:a wmav2"},
        {"avi", "-c:v mpeg4 -c:a libmp3lame"},
        {"mp4", "-c:v libx264 -preset ultrafast -c:a aac"},
        {"mkv", "-c:v libx264 -preset ultrafast -c:a aac"},
        {"flv", "-c:v flv -c:a libmp3lame -ar 44100"}};
    for (const auto& [kind, codec] : codecs) {
        if (codec.empty()) continue;
        for (const char* clip : {"short", "long"})
            ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -i '" + (dir / clip) + ".mpg' " +
                                   codec + " -g 25 '" + (dir / clip) + "." + kind + "'")
                                      .c_str()),
                      0)
                << kind;
    }
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    std::vector<std::string> kinds;
    for (const auto& [kind, codec] : codecs) {
        kinds.push_back(kind);
        rig.AddJob(dir / ("short." + kind), dir / "out", "past-" + kind + ".avi", true, 0, 1, 0, 1);
        rig.AddJob(dir / ("long." + kind), dir / "out", "end-" + kind + ".avi", true, 0, 1, 0, 1);
    }
    rig.AddJob(dir / "short.mpg", dir / "out", "whole.avi");
    // Whether each run's log holds the encoder's own summary.
    std::vector<bool> encoderRan;
    rig.queue.onRunLog = [&](JobId, const std::string& log) {
        encoderRan.push_back(log.find("Video stream:") != std::string::npos);
    };
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 240000));
    ASSERT_EQ(encoderRan.size(), 2 * kinds.size() + 1);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::string& kind = kinds[i];
        const Job& past = rig.JobAt(static_cast<int>(2 * i));
        EXPECT_EQ(past.status, kStatusFailed) << kind;
        EXPECT_EQ(past.reason, "转换范围超出源文件长度") << kind;
        EXPECT_FALSE(encoderRan[2 * i]) << kind;
        EXPECT_FALSE(fs::exists(dir / ("out/past-" + kind + ".avi"))) << kind;
        const Job& end = rig.JobAt(static_cast<int>(2 * i + 1));
        EXPECT_EQ(end.status, kStatusDone) << kind << ": " << end.reason;
        EXPECT_NEAR(Duration(dir / ("out/end-" + kind + ".avi")), 10.0, 1.0) << kind;
    }
    EXPECT_EQ(rig.JobAt(static_cast<int>(2 * kinds.size())).status, kStatusDone)
        << rig.JobAt(static_cast<int>(2 * kinds.size())).reason;
}

// An MP4 whose header comes after its data, as ffmpeg and many cameras write
// it, cut off before the header, as an interrupted download or recording
// leaves it, cannot be read: the encoder's last resort takes its data for raw
// DV, which made a second of noise of it, or a range past a 0.8 s source.
// The person is told the file is incomplete, not that MP4 is unsupported.
TEST(RealQueue, AnMp4CutBeforeItsHeaderFailsAsIncompleteWholeOrRanged) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    MakeClip(dir / "clip.mpg", 70, "160x120");
    ASSERT_EQ(
        std::system(("ffmpeg -nostdin -v error -i '" + (dir / "clip.mpg") +
                     "' -c:v libx264 -preset ultrafast -c:a aac '" + (dir / "whole.mp4") + "'")
                        .c_str()),
        0);
    std::string whole = ReadFile(dir / "whole.mp4");
    WriteFile(dir / "cut.mp4", whole.substr(0, whole.size() * 9 / 10));
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    rig.AddJob(dir / "cut.mp4", dir / "out", "whole.avi");
    rig.AddJob(dir / "cut.mp4", dir / "out", "range.avi", true, 0, 1, 0, 1);
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 120000));
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(rig.JobAt(row).status, kStatusFailed) << row;
        EXPECT_EQ(rig.JobAt(row).reason, "源文件不完整") << row;
    }
    EXPECT_NE(rig.run.Log().find("源文件不完整: 没有 MP4 文件头 (moov)"), std::string::npos)
        << rig.run.Log();
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(RealQueue, ASourceWithoutSoundConvertsToAFileWithoutSound) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=d=3:r=25:s=320x240 "
                           "-c:v libx264 '" +
                           dir.Path() + "silent.mp4'")
                              .c_str()),
              0);
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    rig.AddJob(dir / "silent.mp4", dir / "out", "silent.avi");
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 60000));
    EXPECT_EQ(rig.JobAt(0).status, kStatusDone) << rig.JobAt(0).reason << rig.run.Log();
    EXPECT_EQ(Probe(dir / "out/silent.avi"), "mpeg4,video,320,240\n");
}

// A variable-rate MP4 with B-frames whose copy cannot be made (something
// that is no file stands where it goes) is read as it is by the general
// reader, and the log says why.
TEST(RealQueue, AVariableRateMp4WithoutItsCopyIsReadAsItIs) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=d=2:r=30:s=160x120 -vf "
                           "select='not(eq(mod(n\\,7)\\,3))' -c:v libx264 -fps_mode vfr '" +
                           dir.Path() + "variable.mp4'")
                              .c_str()),
              0);
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "out/variable.avi.part.mp4");
    Rig rig(dir.Path());
    rig.AddJob(dir / "variable.mp4", dir / "out", "variable.avi");
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 60000));
    EXPECT_EQ(rig.JobAt(0).status, kStatusDone) << rig.JobAt(0).reason << rig.run.Log();
    EXPECT_EQ(rig.run.CommandLine().find("-demuxer"), std::string::npos) << rig.run.CommandLine();
    EXPECT_NE(rig.run.Log().find("无法复制源文件: "), std::string::npos) << rig.run.Log();
}

namespace {

// A named pipe nobody reads stands where the source's copy goes: the copy
// blocks as a read of a stalled network share does, until the test lets it
// go at its end.
struct BlockedCopy {
    explicit BlockedCopy(const std::string& path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
        pipe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    }
    ~BlockedCopy() {
        // A reader for a moment, even with the pipe's name gone.
        int reader = ::open(("/proc/self/fd/" + std::to_string(pipe)).c_str(),
                            O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0) ::close(reader);
        ::close(pipe);
    }
    int pipe = -1;
};

void MakeVariableRateMp4(const std::string& path) {
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=d=2:r=30:s=160x120 -vf "
                           "select='not(eq(mod(n\\,7)\\,3))' -c:v libx264 -fps_mode vfr '" +
                           path + "'")
                              .c_str()),
              0);
}

} // namespace

// The copy shows its share in the job's row; one that grows by nothing for
// the silence limit fails the job, and the queue goes on.
TEST(RealQueue, ACopyOfTheSourceThatStallsFailsAndTheNextJobConverts) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    MakeVariableRateMp4(dir / "variable.mp4");
    MakeClip(dir / "short.mpg", 2);
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    BlockedCopy blocked(dir / "out/variable.avi.part.mp4");
    rig.AddJob(dir / "variable.mp4", dir / "out", "variable.avi");
    rig.AddJob(dir / "short.mpg", dir / "out", "short.avi");
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.JobAt(0).progress == "复制 0%"; }, 60000))
        << rig.JobAt(0).progress;
    // The short limit is the copy's, which makes no progress.
    rig.run.SetSilenceLimit(std::chrono::milliseconds(1500));
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.JobAt(0).status == kStatusFailed; }, 60000));
    rig.run.SetSilenceLimit(std::chrono::seconds(60));
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 60000));
    EXPECT_EQ(rig.JobAt(0).reason, "复制源文件无响应");
    EXPECT_EQ(rig.JobAt(1).status, kStatusDone) << rig.JobAt(1).reason;
    std::vector<std::string> made;
    for (auto& e : fs::directory_iterator(dir / "out")) made.push_back(e.path().filename());
    EXPECT_EQ(made, std::vector<std::string>{"short.avi"});
}

// Stop does not wait on the copy's blocked read; the copy is gone, and the
// job run again reads its source as it is while the old copy has not ended.
TEST(RealQueue, AStopDuringABlockedCopyEndsAtOnceAndTheJobConvertsAgain) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    MakeVariableRateMp4(dir / "variable.mp4");
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    BlockedCopy blocked(dir / "out/variable.avi.part.mp4");
    rig.AddJob(dir / "variable.mp4", dir / "out", "variable.avi");
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.JobAt(0).progress == "复制 0%"; }, 60000))
        << rig.JobAt(0).progress;
    rig.host.answers = {Answer::Yes};
    rig.queue.StopConversion();
    EXPECT_FALSE(rig.run.Running());
    EXPECT_EQ(rig.JobAt(0).status, kStatusPending);
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 60000));
    EXPECT_EQ(rig.JobAt(0).status, kStatusDone) << rig.JobAt(0).reason << rig.run.Log();
    EXPECT_EQ(rig.run.CommandLine().find("-demuxer"), std::string::npos) << rig.run.CommandLine();
    EXPECT_NE(rig.run.Log().find("无法复制源文件: 上次的复制仍未结束"), std::string::npos)
        << rig.run.Log();
}

namespace {

// Every read of a file waits, as a read of a stalled network share does,
// until the test lets them go at its end, or after two minutes, so that a
// program that waits on one ends at last. Opening and looking at the file
// answer at once, as a share's cached metadata does.
class StalledReads {
public:
    explicit StalledReads(const std::string& path) {
        fan_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (fan_ < 0) return;
        if (::fanotify_mark(fan_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
            ::close(fan_);
            fan_ = -1;
            return;
        }
        thread_ = std::thread([this] { Hold(); });
    }
    ~StalledReads() {
        released_ = true;
        ending_ = true;
        if (thread_.joinable()) thread_.join();
        if (fan_ >= 0) ::close(fan_);
    }
    // The kernel lets this test hold reads (a privilege).
    bool Works() const { return fan_ >= 0; }
    // A read waits, and none has been let go.
    bool Holding() const { return held_ > 0 && !released_; }

private:
    void Hold() {
        auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        std::vector<int> held;
        auto answer = [this](int fd) {
            fanotify_response response{fd, FAN_ALLOW};
            EXPECT_EQ(::write(fan_, &response, sizeof response),
                      static_cast<ssize_t>(sizeof response));
            ::close(fd);
        };
        while (true) {
            if (std::chrono::steady_clock::now() > until) released_ = true;
            if (released_) {
                for (int fd : held) answer(fd);
                held.clear();
            }
            pollfd p{fan_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                if (ending_) return;
                continue;
            }
            fanotify_event_metadata events[8];
            ssize_t n = ::read(fan_, events, sizeof events);
            for (auto* e = events; n > 0 && FAN_EVENT_OK(e, n); e = FAN_EVENT_NEXT(e, n)) {
                if (e->fd < 0) continue;
                held.push_back(e->fd);
                ++held_;
            }
        }
    }
    int fan_ = -1;
    std::thread thread_;
    std::atomic<int> held_{0};
    std::atomic<bool> released_{false}, ending_{false};
};

} // namespace

// The source's head and header are read off the window's thread: a read
// that stalls holds neither the queue's start nor a Stop, fails its job once
// it has answered nothing for the silence limit, and the queue goes on.
TEST(RealQueue, AReadOfTheSourceThatStallsFailsAndTheNextJobConverts) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    MakeVariableRateMp4(dir / "share.mp4");
    MakeClip(dir / "short.mpg", 2);
    fs::create_directory(dir / "out");
    StalledReads stalled(dir / "share.mp4");
    if (!stalled.Works()) GTEST_SKIP() << "reads cannot be held here";
    Rig rig(dir.Path());
    rig.AddJob(dir / "share.mp4", dir / "out", "share.avi");
    rig.AddJob(dir / "short.mpg", dir / "out", "short.avi");
    rig.queue.StartQueue();
    EXPECT_TRUE(stalled.Holding());
    EXPECT_TRUE(rig.run.Running());
    rig.host.answers = {Answer::Yes};
    rig.queue.StopConversion();
    EXPECT_TRUE(stalled.Holding());
    EXPECT_FALSE(rig.run.Running());
    EXPECT_EQ(rig.JobAt(0).status, kStatusPending);
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    rig.run.SetSilenceLimit(std::chrono::milliseconds(1500));
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.JobAt(0).status == kStatusFailed; }, 60000));
    EXPECT_TRUE(stalled.Holding());
    rig.run.SetSilenceLimit(std::chrono::seconds(60));
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 60000));
    EXPECT_EQ(rig.JobAt(0).reason, "读取源文件无响应");
    EXPECT_EQ(rig.JobAt(1).status, kStatusDone) << rig.JobAt(1).reason;
    std::vector<std::string> made;
    for (auto& e : fs::directory_iterator(dir / "out")) made.push_back(e.path().filename());
    EXPECT_EQ(made, std::vector<std::string>{"short.avi"});
}

// Opus in MP4, as recent phones write it, is sound the encoder has no
// decoder for: it goes on without it, which is no whole conversion.
TEST(RealQueue, ASourceWhoseSoundTheEncoderCannotDecodeFailsAndTheNextJobConverts) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=d=3:r=25:s=320x240 -f "
                           "lavfi -i sine=d=3:r=48000 -c:v libx264 -c:a libopus '" +
                           dir.Path() + "opus.mp4'")
                              .c_str()),
              0);
    MakeClip(dir / "clip.mpg", 2, "160x120");
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    rig.AddJob(dir / "opus.mp4", dir / "out", "opus.avi");
    rig.AddJob(dir / "clip.mpg", dir / "out", "clip.avi");
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 60000));
    EXPECT_EQ(rig.JobAt(0).status, kStatusFailed);
    EXPECT_EQ(rig.JobAt(0).reason, "目标文件不完整");
    EXPECT_EQ(rig.JobAt(1).status, kStatusDone) << rig.JobAt(1).reason;
    EXPECT_FALSE(fs::exists(dir / "out/opus.avi"));
}

// Kinds ffmpeg makes that the encoder cannot read: VP9 in MP4 (a download
// put in another container) has video none of its decoders takes, and Opus
// in a transport stream sound it has no decoder for. Each fails with a
// reason, whole or ranged, and leaves nothing behind.
TEST(RealQueue, KindsTheEncoderCannotReadFailWithAReason) {
    struct Case {
        std::string file, codecs, reason, logLine;
    } cases[] = {
        {"vp9.mp4", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a aac", "不支持的源文件格式",
         "Cannot find codec matching selected -vo and video format"},
        {"opus.ts", "-c:v libx264 -preset ultrafast -c:a libopus", "目标文件不完整",
         "没有音频: 编码器无法解码源文件的音频"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
        fs::copy_file(kShippedIni, dir / "Converter.ini");
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=d=65:r=25:s=160x120 "
                               "-f lavfi -i sine=d=65:r=48000 " +
                               c.codecs + " '" + dir.Path() + c.file + "'")
                                  .c_str()),
                  0);
        fs::create_directory(dir / "out");
        Rig rig(dir.Path());
        rig.AddJob(dir / c.file, dir / "out", "whole.avi");
        rig.AddJob(dir / c.file, dir / "out", "range.avi", true, 0, 1, 0, 1);
        rig.queue.StartQueue();
        ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 240000));
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(rig.JobAt(row).status, kStatusFailed) << c.file << " " << row;
            EXPECT_EQ(rig.JobAt(row).reason, c.reason) << c.file << " " << row;
        }
        EXPECT_NE(rig.run.Log().find(c.logLine), std::string::npos) << rig.run.Log();
        EXPECT_TRUE(fs::is_empty(dir / "out")) << c.file;
    }
}

// A phone video whose download stopped half way keeps the header naming its
// whole length, and so does a Matroska file its segment's: the encoder
// converts the half it finds, which is not done, whole or ranged; a range
// within the half is.
TEST(RealQueue, ASourceCutShortOfWhatItsHeaderNamesFails) {
    struct Case {
        std::string file, muxing, logLine;
    } cases[] = {
        {"phone.mp4", "-movflags +faststart", "源文件标明视频 150.00 秒, 文件只有前 "},
        {"cut 截断.mkv", "", "源文件标明长度 150.0"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
        fs::copy_file(kShippedIni, dir / "Converter.ini");
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=d=150:r=25:s=160x120 "
                               "-f lavfi -i sine=d=150:r=48000 -c:v libx264 -preset ultrafast "
                               "-c:a aac " +
                               c.muxing + " '" + dir.Path() + c.file + "'")
                                  .c_str()),
                  0);
        fs::resize_file(dir / c.file, fs::file_size(dir / c.file) / 2);
        fs::create_directory(dir / "out");
        Rig rig(dir.Path());
        rig.AddJob(dir / c.file, dir / "out", "early.avi", true, 0, 0, 0, 1);
        rig.AddJob(dir / c.file, dir / "out", "whole.avi");
        rig.AddJob(dir / c.file, dir / "out", "late.avi", true, 0, 1, 0, 1);
        rig.queue.StartQueue();
        ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 240000));
        EXPECT_EQ(rig.JobAt(0).status, kStatusDone) << c.file << " " << rig.JobAt(0).reason;
        for (int row = 1; row < 3; ++row) {
            EXPECT_EQ(rig.JobAt(row).status, kStatusFailed) << c.file << " " << row;
            EXPECT_EQ(rig.JobAt(row).reason, "源文件不完整") << c.file << " " << row;
        }
        EXPECT_NE(rig.run.Log().find(c.logLine), std::string::npos) << rig.run.Log();
        EXPECT_FALSE(fs::exists(dir / "out/whole.avi")) << c.file;
        EXPECT_FALSE(fs::exists(dir / "out/late.avi")) << c.file;
    }
}

// A phone video shot in low light, 60 fps by its header with frames left
// out, cut half way: its picture also runs short of its sound, yet what the
// person has to mend is the source.
TEST(RealQueue, ACutSourceWhosePictureRunsShortIsToldCut) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=d=150:r=60:s=160x120 -f "
                           "lavfi -i sine=d=150:r=48000 -vf select='not(eq(mod(n\\,7)\\,3))' "
                           "-c:v libx264 -preset ultrafast -fps_mode vfr -c:a aac -movflags "
                           "+faststart '" +
                           dir.Path() + "phone.mp4'")
                              .c_str()),
              0);
    fs::resize_file(dir / "phone.mp4", fs::file_size(dir / "phone.mp4") / 2);
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    rig.AddJob(dir / "phone.mp4", dir / "out", "whole.avi");
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 240000));
    EXPECT_EQ(rig.JobAt(0).status, kStatusFailed);
    EXPECT_EQ(rig.JobAt(0).reason, "源文件不完整") << rig.run.Log();
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A recording whose sound goes on after its picture ends, as its MP4 header
// says: the file holds both as long as the source does, and is done.
TEST(RealQueue, AnMp4WhoseSoundOutlastsItsPictureConverts) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=d=10:r=30:s=160x120 -f "
                           "lavfi -i sine=d=15:r=48000 -c:v libx264 -preset ultrafast -c:a aac '" +
                           dir.Path() + "talk.mp4'")
                              .c_str()),
              0);
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    rig.AddJob(dir / "talk.mp4", dir / "out", "talk.avi");
    rig.queue.StartQueue();
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 120000));
    ASSERT_EQ(rig.JobAt(0).status, kStatusDone) << rig.JobAt(0).reason << rig.run.Log();
    engine::AviContents avi = engine::ReadAvi(dir / "out/talk.avi");
    EXPECT_NEAR(avi.VideoSeconds(), 10.0, 0.1);
    EXPECT_NEAR(avi.AudioSeconds(), 15.0, 0.1);
}

// The source's frame rate, as a short first run of the encoder reports it,
// chooses how the source is decoded; a source the encoder cannot read still
// fails with the encoder's own reason.
TEST(RealQueue, TheSourcesFrameRateChoosesHowItIsDecoded) {
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    fs::create_directory(dir / "out");
    struct Case {
        std::string file, ffmpegArgs, options, status;
        bool seeksToTheStart = false;
    };
    const std::string kThirtyByCount =
        "'-noskip' '-audio-delay' '-0.025' '-vf-add' 'decimate=-6:65536:65536:1'";
    const Case cases[] = {
        {"25.mp4", "-f lavfi -i testsrc=d=2:r=25:s=160x120 -c:v libx264",
         "'-noskip' '-audio-delay' '-0.025'", kStatusDone},
        // B-frames: the look finds two pictures doubled on two threads.
        {"2997.mp4", "-f lavfi -i testsrc=d=2:r=30000/1001:s=160x120 -c:v libx264",
         "'-lavdopts' 'threads=2' '-mc' '0.02' '-audio-delay' '0.02'", kStatusDone},
        // At 30 fps, once the rate is found constant (by the rate look
        // without B-frames, by the MP4 header with them), as at 25 fps with
        // a filter that drops every sixth picture.
        {"30.mp4",
         "-f lavfi -i testsrc=d=2:r=30:s=160x120 -pix_fmt yuv420p -c:v libx264 -profile:v "
         "baseline",
         kThirtyByCount, kStatusDone},
        {"30bframes.mp4", "-f lavfi -i testsrc=d=2:r=30:s=160x120 -c:v libx264", kThirtyByCount,
         kStatusDone},
        {"30.avi", "-f lavfi -i testsrc=d=2:r=30:s=160x120 -c:v mpeg4",
         "'-lavdopts' 'threads=1' '-mc' '0'", kStatusDone},
        // Its container reports 1000 frames a second.
        {"25.wmv", "-f lavfi -i testsrc=d=2:r=25:s=160x120 -c:v wmv2",
         "'-lavdopts' 'threads=1' '-mc' '0'", kStatusDone},
        // Its time stamps start at 1.5 s: the fast way loses the picture.
        {"late.mp4",
         "-f lavfi -i testsrc=d=2:r=25:s=160x120 -f lavfi -i sine=d=2 -c:v libx264 "
         "-output_ts_offset 1.5",
         "'-lavdopts' 'threads=1' '-mc' '0'", kStatusDone},
        // No "VIDEO:" line: the run that started at once fails as it is.
        {"text.mp4", "", "'-noskip' '-audio-delay' '-0.025'", kStatusFailed},
        // Matroska, told from its first bytes whatever its name: read with
        // the encoder's own Matroska reader only when its frame rate varies.
        {"30.video", "-f lavfi -i testsrc=d=2:r=30:s=160x120 -c:v libx264 -f matroska",
         kThirtyByCount, kStatusDone},
        {"variable.video",
         "-f lavfi -i testsrc=d=2:r=30:s=160x120 -vf select='not(eq(mod(n\\,7)\\,3))' -c:v "
         "libx264 -fps_mode vfr -f matroska",
         "'-demuxer' 'mkv' '-lavdopts' 'threads=2' '-mc' '0.02' '-audio-delay' '0.02'",
         kStatusDone},
        // An MP4 whose rate varies, as a phone writes it: the MP4 reader,
        // which times each picture by its own; with B-frames it reads a copy.
        {"variable.mp4",
         "-f lavfi -i testsrc=d=2:r=30:s=160x120 -vf select='not(eq(mod(n\\,7)\\,3))' -pix_fmt "
         "yuv420p -c:v libx264 -profile:v baseline -fps_mode vfr",
         "'-demuxer' 'mov' '-lavdopts' 'threads=1' '-mc' '0' '-audio-delay' '-0.04'", kStatusDone},
        {"variable_bframes.mp4",
         "-f lavfi -i testsrc=d=2:r=30:s=160x120 -vf select='not(eq(mod(n\\,7)\\,3))' -c:v "
         "libx264 -fps_mode vfr",
         "'-demuxer' 'mov' '-lavdopts' 'threads=1' '-mc' '0' '-audio-delay' '-0.04'", kStatusDone},
        // Sound at 48 kHz the MP4 reader cuts short (AC-3) or stretches (MP3):
        // again with the general one.
        {"variable_ac3.mp4",
         "-f lavfi -i testsrc=d=4:r=30:s=160x120 -f lavfi -i sine=d=4:r=48000 -vf "
         "select='not(eq(mod(n\\,7)\\,3))' -pix_fmt yuv420p -c:v libx264 -profile:v baseline "
         "-c:a ac3 -fps_mode vfr",
         "'-lavdopts' 'threads=2' '-mc' '0.02' '-audio-delay' '-0.04'", kStatusDone},
        {"variable_mp3.mp4",
         "-f lavfi -i testsrc=d=4:r=30:s=160x120 -f lavfi -i sine=d=4:r=48000 -vf "
         "select='not(eq(mod(n\\,7)\\,3))' -pix_fmt yuv420p -c:v libx264 -profile:v baseline "
         "-c:a libmp3lame -fps_mode vfr",
         "'-lavdopts' 'threads=2' '-mc' '0.02' '-audio-delay' '-0.04'", kStatusDone},
        // HEVC, as newer phones record, with B-frames: its header shows the
        // rate constant, as H.264's.
        {"30hevc.mp4",
         "-f lavfi -i testsrc=d=2:r=30:s=160x120 -c:v libx265 -tag:v hvc1 -x265-params "
         "log-level=error",
         kThirtyByCount, kStatusDone},
        // A program stream: its own reader after a seek to its start, or at
        // 29.97 fps the general reader from the start.
        {"25.mpg", "-f lavfi -i testsrc=d=2:r=25:s=160x120 -c:v mpeg2video",
         "'-lavdopts' 'threads=" + std::to_string(FrameThreads(platform::ProcessorCount())) +
             "' '-mc' '0' '-noskip'",
         kStatusDone, true},
        {"2997.mpg", "-f lavfi -i testsrc=d=2:r=30000/1001:s=160x120 -c:v mpeg2video",
         "'-demuxer' 'lavf' '-lavdopts' 'threads=1' '-mc' '0'", kStatusDone},
    };
    Rig rig(dir.Path());
    for (const auto& c : cases) {
        if (c.ffmpegArgs.empty())
            WriteFile(dir / c.file, "not a video");
        else
            ASSERT_EQ(std::system(("ffmpeg -nostdin -v error " + c.ffmpegArgs + " '" + dir.Path() +
                                   c.file + "'")
                                      .c_str()),
                      0);
        rig.AddJob(dir / c.file, dir / "out", c.file + ".avi");
    }
    rig.queue.StartQueue();
    // The newest command of each job's run.
    std::vector<std::string> commands;
    unsigned serial = 0;
    ASSERT_TRUE(rig.PumpUntil(
        [&] {
            if (rig.run.Running() && !rig.run.Probing()) {
                if (rig.run.Serial() != serial) commands.emplace_back();
                serial = rig.run.Serial();
                commands.back() = rig.run.CommandLine();
            }
            return !rig.queue.Active();
        },
        120000));
    ASSERT_EQ(commands.size(), std::size(cases));
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Case& c = cases[i];
        // They are the command's last words.
        EXPECT_EQ(
            commands[i].substr(commands[i].size() - std::min(commands[i].size(), c.options.size())),
            c.options)
            << c.file << ": " << commands[i];
        EXPECT_EQ(commands[i].find("'-demuxer'") != std::string::npos,
                  c.options.find("'-demuxer'") == 0)
            << c.file << ": " << commands[i];
        EXPECT_EQ(commands[i].find("-ss 0:0:0.000001") != std::string::npos, c.seeksToTheStart)
            << c.file << ": " << commands[i];
        EXPECT_EQ(rig.JobAt(int(i)).status, c.status) << c.file << ": " << rig.JobAt(int(i)).reason;
    }
    auto text = std::find_if(std::begin(cases), std::end(cases),
                             [](const Case& c) { return c.file == "text.mp4"; });
    EXPECT_EQ(rig.JobAt(int(text - std::begin(cases))).reason, "不支持的源文件格式");
    // Only the variable-rate MP4 with B-frames is read from a copy, which goes
    // with its run.
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(commands[i].find(".part.mp4'") != std::string::npos,
                  cases[i].file == "variable_bframes.mp4")
            << commands[i];
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    EXPECT_NEAR(engine::ReadAvi(dir / "out/late.mp4.avi").VideoSeconds(), 2.0, 0.05);
}
