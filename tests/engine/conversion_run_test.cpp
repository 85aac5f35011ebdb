// One run at a time with the stand-in encoder: how each kind of end is judged,
// what becomes of the files, and what Stop ends.
#include "child_process.h"
#include "engine/conversion_run.h"
#include "engine/support_files.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace engine;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct Run : ::testing::Test {
    TempDir dir;
    ScriptedHost host;
    std::unique_ptr<ConversionRun> run;
    std::vector<RunOutcome> outcomes;
    std::vector<int> progress;
    std::string out;

    void SetUp() override {
        fs::copy_file(FakeEncoderPath(), dir / "mencoder.exe");
        out = dir / "out";
        fs::create_directory(out);
        run = std::make_unique<ConversionRun>(host, dir.Path());
        run->onEnd = [this](const RunOutcome& o) { outcomes.push_back(o); };
        run->onProgress = [this](int p) { progress.push_back(p); };
    }
    void TearDown() override {
        run->Stop();
        platform::EndStartedShells(3000);
    }
    Job MakeJob(const std::string& name = "a.avi") {
        Job job;
        job.sourcePath = dir / "clip.mpg";
        WriteFile(job.sourcePath, "clip");
        job.targetFolder = out;
        job.targetName = name;
        return job;
    }
    // Ticks until the run ended (at most half a minute); its outcome.
    RunOutcome RunToEnd(const Job& job, const std::string& options) {
        outcomes.clear();
        auto refused = run->Start(job, options);
        if (refused) return {RunEnd::Failed, "refused: " + *refused};
        for (int i = 0; i < 1500 && outcomes.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            run->Tick();
        }
        return outcomes.empty() ? RunOutcome{RunEnd::Stopped, "never ended"} : outcomes.back();
    }
    // Ticks until the probe has ended and the encoder's own run is sent.
    void PassTheProbe() {
        for (int i = 0; i < 500 && run->Probing(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            run->Tick();
        }
    }
    std::vector<std::string> FilesInOut() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

TEST_F(Run, EachKindOfEndIsJudgedFromTheExitAndTheFile) {
    struct Case {
        std::string options;
        RunEnd end;
        std::string reason; // a part of it
    } cases[] = {
        {"", RunEnd::Done, ""},
        {"-fake-status 2", RunEnd::Failed, "编码器退出状态 2"},
        {"-fake-exit-at 50", RunEnd::Failed, "编码器退出状态 1"},
        {"-fake-crash-at 50", RunEnd::Failed, kAbortReason},
        {"-fake-no-summary", RunEnd::Failed, "目标文件不完整"},
        {"-fake-short", RunEnd::Failed, "目标文件不完整"},      // a full disk cut the file
        {"-fake-no-picture", RunEnd::Failed, "目标文件不完整"}, // a cut source
        {"-fake-no-sound", RunEnd::Failed, "目标文件不完整"},
        {"-fake-fast-picture", RunEnd::Failed, "目标文件不完整"}, // picture too fast
        {"-fake-silent", RunEnd::Done, ""},                       // a source without sound
        {"-fake-unsupported", RunEnd::Failed, "不支持的源文件格式"},
        {"-fake-delay 600", RunEnd::Done, ""}, // a slow start is no end
    };
    for (const auto& c : cases) {
        RunOutcome o = RunToEnd(MakeJob(), c.options + " -fake-interval 5");
        EXPECT_EQ(o.end, c.end) << c.options << ": " << o.reason;
        EXPECT_NE(o.reason.find(c.reason), std::string::npos) << c.options << ": " << o.reason;
        // Only a finished file carries the target's name; nothing partial is left.
        EXPECT_EQ(FilesInOut(), c.end == RunEnd::Done ? std::vector<std::string>{"a.avi"}
                                                      : std::vector<std::string>{})
            << c.options;
        fs::remove(out + NativePath("/a.avi"));
        EXPECT_FALSE(run->Running());
        EXPECT_FALSE(run->monitor.Enabled());
        EXPECT_EQ(host.cursor, Cursor::Default);
    }
    EXPECT_TRUE(host.shown.empty()); // no box waits for a click
}

// A range that starts where the source has ended, as the probe finds, is
// refused before the encoder's own run; a ranged file is judged against the
// range: one without a picture means the range began past the source's end,
// one longer than the range is not it.
TEST_F(Run, ARangedFileIsJudgedAgainstItsRange) {
    Job job = MakeJob();
    job.ranged = true;
    job.startMinutes = 5;
    job.durationMinutes = 1;
    for (const char* length : {"length=299", "length=300"}) {
        WriteFile(job.sourcePath, length);
        EXPECT_EQ(RunToEnd(job, "-fake-interval 5").reason, "转换范围超出源文件长度") << length;
        EXPECT_EQ(run->Log().find("Video stream:"), std::string::npos) << run->Log();
        EXPECT_NE(run->Log().find("转换范围从 300.00 秒开始"), std::string::npos) << run->Log();
        EXPECT_TRUE(FilesInOut().empty());
    }
    WriteFile(job.sourcePath, "length=301");
    EXPECT_EQ(RunToEnd(job, "-fake-interval 5").end, RunEnd::Done);
    fs::remove(out + NativePath("/a.avi"));
    WriteFile(job.sourcePath, "clip");
    EXPECT_EQ(RunToEnd(job, "-fake-no-picture -fake-interval 5").reason, "转换范围超出源文件长度");
    std::string sixtyFiveSeconds = "0";
    for (int i = 1; i < 65; ++i) sixtyFiveSeconds += "," + std::to_string(i % 99);
    RunOutcome longer = RunToEnd(job, "-fake-steps " + sixtyFiveSeconds + " -fake-interval 1");
    EXPECT_EQ(longer.reason, "目标文件不完整");
    EXPECT_NE(run->Log().find("转换范围 60.00 秒"), std::string::npos) << run->Log();
    EXPECT_EQ(RunToEnd(job, "-fake-interval 5").end, RunEnd::Done);
    EXPECT_TRUE(FilesInOut() == std::vector<std::string>{"a.avi"});
}

// The seconds in a verdict read with a decimal point in a locale with a
// decimal comma too, as the encoder's figures beside them.
TEST_F(Run, TheVerdictsSecondsHaveADecimalPointInALocaleWithADecimalComma) {
    std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma here";
    Job job = MakeJob();
    job.ranged = true;
    job.startMinutes = 5;
    job.durationMinutes = 1;
    WriteFile(job.sourcePath, "length=299.5");
    RunOutcome o = RunToEnd(job, "-fake-interval 5");
    std::string log = run->Log();
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(o.reason, "转换范围超出源文件长度");
    EXPECT_NE(log.find("源文件长 299.50 秒, 转换范围从 300.00 秒开始"), std::string::npos) << log;
}

// The probe of a range copies everything before the range's start: from a
// slow disk or share that can take longer than the silence limit, and the
// encoder's status lines must keep the run from being taken for a hung one.
TEST_F(Run, ARangedProbeThatCopiesLongerThanTheSilenceLimitIsNotTakenForAHang) {
    run->SetSilenceLimit(std::chrono::milliseconds(5000));
    Job job = MakeJob();
    job.ranged = true;
    job.startMinutes = 5;
    job.durationMinutes = 1;
    WriteFile(job.sourcePath, "length=600 copyms=1400"); // 7 s to copy five minutes
    RunOutcome o = RunToEnd(job, "-fake-interval 5");
    EXPECT_EQ(o.end, RunEnd::Done) << o.reason;
}

// A range of a 25 fps source whose sound the encoder keeps over a skip
// starts through a skip list beside the partial file, which goes with the run
// however it ends; a run whose sound did not come through the skip, or that
// failed on sound no decoder read, goes again the keyframe way, as does a
// range of other sound. A program stream's skip list counts from its first
// time stamp, which a look before the run names with its sound stream.
TEST_F(Run, ARangeStartsThroughASkipListThatGoesWithTheRun) {
    Job job = MakeJob();
    job.ranged = true;
    job.startMinutes = 1;
    job.durationMinutes = 1;
    const std::string edl = out + NativePath("/a.avi.part.edl"),
                      exact = "  -ss 40 -edl " + platform::QuoteForShell(edl) + " -hr-edl-seek",
                      faad = "-ac " + platform::QuoteForShell("faad,"),
                      plain = "  -ss 0:1:0 -endpos 0:1:0 ",
                      keyframeSkip = "  -edl " + platform::QuoteForShell(edl) + " -endpos 0:1:0 ";
    WriteFile(job.sourcePath, "length=600 sound=aac");
    ASSERT_EQ(run->Start(job, "-fake-interval 5 -fake-linger 5000"), std::nullopt);
    PassTheProbe();
    EXPECT_NE(run->CommandLine().find(exact), std::string::npos) << run->CommandLine();
    EXPECT_EQ(platform::ReadWholeFile(edl).value_or(""), "0 59.980 0\n");
    run->Stop();
    EXPECT_TRUE(FilesInOut().empty());
    const std::string mad = "-ac " + platform::QuoteForShell("mad,");
    WriteFile(job.sourcePath, "length=600 ps=1000");
    ASSERT_EQ(run->Start(job, "-fake-interval 5 -fake-linger 5000"), std::nullopt);
    PassTheProbe();
    EXPECT_NE(run->CommandLine().find(exact + " " + mad + " -delay 0.04"), std::string::npos)
        << run->CommandLine();
    EXPECT_EQ(platform::ReadWholeFile(edl).value_or(""), "0 1059.900 0\n");
    run->Stop();
    EXPECT_TRUE(FilesInOut().empty());
    struct Case {
        std::string source, options;
        RunEnd end;
        std::string form;
    } cases[] = {
        {"length=600 sound=aac", "", RunEnd::Done, exact + " " + faad},
        {"length=600 sound=aac", "-fake-exit-at 50", RunEnd::Failed, exact},
        {"length=600 avi", "", RunEnd::Done, exact + " " + mad},
        {"length=600 ps=0.54", "", RunEnd::Done, exact + " " + mad + " -delay 0.04"},
        {"length=600 ps=0.54 sound-refused", "", RunEnd::Done, keyframeSkip},
        // A DVD's AC-3 is read by liba52; other sound than AC-3 or MPEG
        // audio (DTS from 136) goes the keyframe way.
        {"length=600 ps=0.54 ps-aid=128", "", RunEnd::Done,
         exact + " -ac " + platform::QuoteForShell("a52,") + " -delay 0.09"},
        {"length=600 ps=0.54 ps-aid=128 sound-refused", "", RunEnd::Done, keyframeSkip},
        {"length=600 ps=0.54 ps-aid=136", "", RunEnd::Done, keyframeSkip},
        {"length=600 avi skip-loses-sound", "", RunEnd::Done, plain},
        {"length=600 sound=mp3float", "", RunEnd::Done, plain},
        {"length=600", "", RunEnd::Done, plain},
    };
    for (const auto& c : cases) {
        WriteFile(job.sourcePath, c.source);
        RunOutcome o = RunToEnd(job, c.options + " -fake-interval 5");
        EXPECT_EQ(o.end, c.end) << c.source << " " << c.options << ": " << o.reason;
        EXPECT_NE(run->CommandLine().find(c.form), std::string::npos) << run->CommandLine();
        EXPECT_EQ(FilesInOut(), c.end == RunEnd::Done ? std::vector<std::string>{"a.avi"}
                                                      : std::vector<std::string>{})
            << c.source << " " << c.options;
        fs::remove(out + NativePath("/a.avi"));
    }
}

// A range of H.264 in an MP4 at 25 fps goes by the MP4 reader where a
// keyframe follows the one its seek passes over before the start: its seek
// for minute 1 (to 40 s) lands two samples past the keyframe at 36.8 s with
// keyframes every 9.2 s, past the one at 48 s with keyframes every 24 s,
// whose pictures would decode broken up to 72 s. A header that cannot be
// read leaves the general reader too.
TEST_F(Run, AnMp4RangeGoesByTheMp4ReaderWhereItsPicturesDecodeWholeBeforeTheStart) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto box = [&](const std::string& type, const std::string& content) {
        return be32(static_cast<std::uint32_t>(8 + content.size())) + type + content;
    };
    // The stand-in reads the sound's kind from the file's first line.
    auto source = [&](std::uint32_t keyframeGap, bool cut) {
        std::string sync;
        for (std::uint32_t n = 1; n <= 3000; n += keyframeGap) sync += be32(n);
        std::string stbl = box("stts", be32(0) + be32(1) + be32(3000) + be32(512)) +
                           box("stss", be32(0) + be32(3000 / keyframeGap + 1) + sync);
        std::string trak = box(
            "trak",
            box("edts", box("elst", be32(0) + be32(1) + be32(6000) + be32(1024) + be32(0x10000))) +
                box("mdia", box("mdhd", be32(0) + be32(0) + be32(0) + be32(12800) +
                                            be32(3000 * 512) + be32(0)) +
                                box("hdlr", be32(0) + be32(0) + "vide" + std::string(12, '\0')) +
                                box("minf", box("stbl", stbl))));
        std::string moov = box("moov", trak);
        if (cut) moov.resize(moov.size() - 8);
        return box("ftyp", "isom" + be32(0x200) + " sound=aac \n") + moov;
    };
    Job job = MakeJob("a.avi");
    job.sourcePath = dir / "clip.mp4";
    job.ranged = true;
    job.startMinutes = 1;
    job.durationMinutes = 1;
    struct Case {
        std::uint32_t keyframeGap;
        bool cut, mp4Reader;
    } cases[] = {{230, false, true}, {600, false, false}, {230, true, false}};
    // The stand-in writes a second for each report: the range's minute, which
    // the header's two minutes hold.
    std::string minute = "0";
    for (int i = 1; i < 60; ++i) minute += "," + std::to_string(i);
    for (const auto& c : cases) {
        WriteFile(job.sourcePath, source(c.keyframeGap, c.cut));
        EXPECT_EQ(RunToEnd(job, "-fake-steps " + minute + " -fake-interval 1").end, RunEnd::Done)
            << c.keyframeGap;
        const std::string& line = run->CommandLine();
        EXPECT_NE(line.find(" -hr-edl-seek -ac " + platform::QuoteForShell("faad,")),
                  std::string::npos)
            << line;
        EXPECT_EQ(line.find(platform::QuoteForShell("-demuxer") + " " +
                            platform::QuoteForShell("mov")) != std::string::npos,
                  c.mp4Reader)
            << c.keyframeGap << " " << c.cut << ": " << line;
        fs::remove(out + NativePath("/a.avi"));
    }
}

// The stand-in reports 25 fps: the encoder decodes the fast way first; when
// that leaves far less picture than sound, the same run goes again the safe
// way, and its log shows that run.
TEST_F(Run, AFastRunThatLosesThePictureGoesAgainTheSafeWay) {
    auto quoted = [](std::initializer_list<const char*> args) {
        std::string line;
        for (const char* a : args) line += (line.empty() ? "" : " ") + platform::QuoteForShell(a);
        return line;
    };
    const std::string fast = quoted({"-noskip", "-audio-delay", "-0.025"}),
                      safe = quoted({"-lavdopts", "threads=1", "-mc", "0"});
    EXPECT_EQ(RunToEnd(MakeJob(), "-fake-interval 5").end, RunEnd::Done);
    EXPECT_NE(run->CommandLine().find(fast), std::string::npos) << run->CommandLine();
    ASSERT_TRUE(fs::remove(out + "/a.avi"));
    EXPECT_EQ(RunToEnd(MakeJob(), "-fake-interval 5 -fake-late-start").end, RunEnd::Done);
    EXPECT_NE(run->CommandLine().find(safe), std::string::npos) << run->CommandLine();
    EXPECT_EQ(run->Log().find(run->CommandLine()), 0u);
    EXPECT_NEAR(ReadAvi(out + "/a.avi").VideoSeconds(), 5.0, 0.001);
    // A first run whose log was cut leaves none of it in the log of the run
    // that went again: its head is that run's own start.
    ASSERT_TRUE(fs::remove(out + "/a.avi"));
    EXPECT_EQ(RunToEnd(MakeJob(), "-fake-interval 5 -fake-late-start -fake-chatter 600000").end,
              RunEnd::Done);
    std::string log = run->Log();
    EXPECT_EQ(log.find(run->CommandLine()), 0u);
    ASSERT_NE(log.find("[…]"), std::string::npos) << log;
    EXPECT_LT(log.find("MEncoder stand-in"), log.find("[…]"));
    EXPECT_EQ(log.find("TAVU-END"), std::string::npos);
}

// A whole program stream at 29.97 fps is read by the general reader, without
// the seek to its start; when that run loses the picture, the safe way reads
// it with the program stream reader, and so with that seek.
TEST_F(Run, AWholeProgramStreamThatLosesThePictureGoesAgainWithTheSeekToItsStart) {
    Job job = MakeJob();
    WriteFile(job.sourcePath, "length=60 ps=0.5 lavf-late-start");
    std::string record = dir / "args.txt";
    EXPECT_EQ(RunToEnd(job, "-fake-interval 5 -fake-fps 29.970 -fake-record " +
                                platform::QuoteForShell(record))
                  .end,
              RunEnd::Done);
    std::string line = run->CommandLine();
    EXPECT_NE(line.find("  -ss 0:0:0.000001 -noodml "), std::string::npos) << line;
    EXPECT_EQ(line.find("lavf"), std::string::npos) << line;
    std::vector<std::string> safe = SplitOptions(DecoderOptions(0)),
                             args = SplitOptions(ReadFile(record));
    EXPECT_TRUE(std::equal(safe.begin(), safe.end(), args.end() - safe.size())) << ReadFile(record);
    EXPECT_NEAR(ReadAvi(out + "/a.avi").VideoSeconds(), 5.0, 0.001);
}

TEST_F(Run, AnEncoderThatCannotRunFailsWithTheShellsWords) {
    for (const auto& c : kUnrunnableEncoders) {
        fs::remove(dir / "mencoder.exe");
        if (!c.content.empty()) WriteFile(dir / "mencoder.exe", c.content);
        RunOutcome o = RunToEnd(MakeJob(), "");
        EXPECT_EQ(o.end, RunEnd::Failed);
        EXPECT_NE(o.reason.find(c.words), std::string::npos) << o.reason;
        EXPECT_TRUE(FilesInOut().empty());
    }
}

// Names with characters that a Windows console's code page lacks (an emoji,
// Hangul under code page 936) convert as any other.
TEST_F(Run, ANameWithAnEmojiOrHangulConverts) {
    Job job = MakeJob("片段😀 한국어.avi");
    job.sourcePath = dir / "片段😀 한국어.mpg";
    WriteFile(job.sourcePath, "clip");
    RunOutcome o = RunToEnd(job, "-fake-interval 5");
    EXPECT_EQ(o.end, RunEnd::Done) << o.reason;
    EXPECT_TRUE(fs::exists(FsPath(JobTargetPath(job))));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

// The log shows the command line with the names as the person wrote them,
// whatever code page the console writes the encoder's words in.
TEST_F(Run, TheLogsCommandLineShowsChineseNamesAsWritten) {
    Job job = MakeJob("片段 测试.avi");
    job.sourcePath = dir / "片段 测试.mpg";
    WriteFile(job.sourcePath, "clip");
    RunOutcome o = RunToEnd(job, "-fake-interval 5");
    EXPECT_EQ(o.end, RunEnd::Done) << o.reason;
    std::string log = run->Log();
    EXPECT_EQ(log.find(run->CommandLine()), 0u) << log;
    EXPECT_NE(log.find("片段 测试.mpg"), std::string::npos) << log;
}

// Each report is held until a tick has read it, so that none is read
// together with the next, however slow the machine.
TEST_F(Run, ProgressIsTheEncodersPercentPlusOneAndNeverGoesBack) {
    ASSERT_EQ(run->Start(MakeJob(), "-fake-steps 0,7,12,9,99,10,100 -fake-interval 5 "
                                    "-fake-hold-at 0,7,12,9,99,10"),
              std::nullopt);
    auto read = [this](const std::string& report) {
        std::string log = run->Log();
        auto at = log.find(report);
        return at != std::string::npos && log.find('\r', at) != std::string::npos;
    };
    for (const char* report : {"( 0%)", "( 7%)", "(12%)", "( 9%)", "(99%)", "(10%)"}) {
        for (int i = 0; i < 1500 && outcomes.empty() && !read(report); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            run->Tick();
        }
        ASSERT_TRUE(read(report)) << report << "\n" << run->Log();
        ReleaseHeldRun(dir.Path());
    }
    for (int i = 0; i < 1500 && outcomes.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        run->Tick();
    }
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].end, RunEnd::Done) << outcomes[0].reason;
    EXPECT_EQ(progress, (std::vector<int>{1, 8, 13}));
    EXPECT_EQ(run->progress.Value(), 100);
}

TEST_F(Run, ARefusedJobStartsNothing) {
    Job missing = MakeJob();
    missing.sourcePath = dir / "gone.mpg";
    Job badName = MakeJob("a?b.avi");
    Job conflict = MakeJob("clip.avi");
    conflict.sourcePath = dir / "clip.avi";
    WriteFile(conflict.sourcePath, "clip");
    conflict.targetFolder = dir.Path();
    Job noName = MakeJob(" ");
    struct Case {
        Job job;
        std::string reason;
    } cases[] = {{missing, "源文件文件名无效"},
                 {badName, "目标文件名无效"},
                 {conflict, "源文件和目标文件发生冲突"},
                 {noName, "目标路径和文件名不能为空"}};
    for (const auto& c : cases) {
        EXPECT_EQ(run->Start(c.job, ""), c.reason);
        EXPECT_FALSE(run->Running());
        run->Stop();
    }
    Job unwritable = MakeJob();
    unwritable.targetFolder = dir / "no-such-folder";
    auto why = run->Start(unwritable, "");
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("无法创建目标文件"), std::string::npos);
    EXPECT_TRUE(FilesInOut().empty());
}

TEST_F(Run, TheTargetIsReplacedOnlyByAFinishedFileAndALinkThereIsNotFollowed) {
    Job agreed = MakeJob(); // the person agreed to replace the file at Save
    agreed.overwrite = true;
    WriteFile(out + NativePath("/a.avi"), "older");
    EXPECT_EQ(RunToEnd(agreed, "-fake-status 1 -fake-interval 5").reason, "编码器退出状态 1");
    EXPECT_EQ(ReadFile(out + NativePath("/a.avi")), "older"); // a failed run leaves it be

    WriteFile(dir / "precious", "keep");
    fs::remove(out + NativePath("/a.avi"));
    std::error_code noLinks;
    fs::create_symlink(dir / "precious", out + NativePath("/a.avi"), noLinks);
    if (noLinks) GTEST_SKIP() << "no symbolic links here: " << noLinks.message();
    EXPECT_EQ(RunToEnd(agreed, "-fake-interval 5").end, RunEnd::Done);
    EXPECT_FALSE(fs::is_symlink(out + NativePath("/a.avi")));
    EXPECT_EQ(ReadFile(dir / "precious"), "keep");
    EXPECT_NE(ReadFile(out + NativePath("/a.avi")), "older");
}

TEST_F(Run, ANameWithoutTheSuffixGetsIt) {
    EXPECT_EQ(RunToEnd(MakeJob("clip"), "-fake-interval 5").end, RunEnd::Done);
    EXPECT_EQ(FilesInOut(), std::vector<std::string>{"clip.avi"});
    EXPECT_EQ(run->TargetPath(), out + NativePath("/clip.avi"));
}

// A whole source needs no probe: its run starts at once, decoding the way of a
// 25 fps source. When its "VIDEO:" line shows another rate, that run ends and
// the job starts again the way of that rate (for H.264 at 30 fps after the
// look at how it decodes, in which the stand-in doubles no picture).
TEST_F(Run, AWholeSourceStartsAtOnceAndStartsAgainForAnotherRate) {
    auto quoted = [](const std::string& options) {
        std::string words;
        for (const auto& w : SplitOptions(options)) words += " " + platform::QuoteForShell(w);
        return words;
    };
    auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    struct Case {
        std::string fps, decoding;
    } cases[] = {
        {"25.000", DecoderOptions(25)},
        {"23.976", DecoderOptions(23.976)},
        {"30.000", DecoderOptions(30, "H264", 0)},
    };
    std::string record = dir / "args.txt";
    for (const auto& c : cases) {
        outcomes.clear();
        ASSERT_EQ(run->Start(MakeJob(), "-fake-interval 100 -fake-fps " + c.fps + " -fake-record " +
                                            platform::QuoteForShell(record)),
                  std::nullopt);
        EXPECT_FALSE(run->Probing()) << c.fps;
        EXPECT_TRUE(endsWith(run->CommandLine(), quoted(DecoderOptions(25)))) << c.fps;
        for (int i = 0; i < 1500 && outcomes.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            run->Tick();
        }
        ASSERT_EQ(outcomes.size(), 1u) << c.fps;
        EXPECT_EQ(outcomes[0].end, RunEnd::Done) << c.fps << ": " << outcomes[0].reason;
        EXPECT_TRUE(endsWith(run->CommandLine(), quoted(c.decoding))) << c.fps;
        // The run that ended early is gone, and wrote nothing after the new one.
        EXPECT_FALSE(testing_support::OurProcessRuns("mencoder.exe")) << c.fps;
        auto args = SplitOptions(ReadFile(record));
        auto decoding = SplitOptions(c.decoding);
        EXPECT_TRUE(args.size() >= decoding.size() &&
                    std::equal(decoding.begin(), decoding.end(), args.end() - decoding.size()))
            << c.fps << ": " << ReadFile(record);
        EXPECT_EQ(FilesInOut(), std::vector<std::string>{"a.avi"}) << c.fps;
        fs::remove(out + NativePath("/a.avi"));
    }
}

TEST_F(Run, StopEndsOurEncoderOnlyAndDeletesItsPartialFile) {
    // Another program's encoder of the same name, outside our shells.
    // Its file is another copy, so only the name is shared.
    fs::create_directory(dir / "other");
    fs::copy_file(FakeEncoderPath(), dir / NativePath("other/mencoder.exe"));
    WriteFile(dir / "other.mpg", "x");
    ChildProcess outside(dir / NativePath("other/mencoder.exe"),
                         {"-noodml", dir / "other.mpg", "-o", dir / "other.avi", "-fake-steps",
                          "0,1,2,3,4,5,6,7,8,9", "-fake-hold-at", "9"});

    ASSERT_EQ(run->Start(MakeJob(), "-fake-steps 0,1,2,3,4,5,6,7,8,9 -fake-hold-at 9"),
              std::nullopt);
    PassTheProbe();
    for (int i = 0; i < 1000 && !testing_support::OurProcessRuns("mencoder.exe"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(testing_support::OurProcessRuns("mencoder.exe"));
    EXPECT_TRUE(fs::exists(PartialPath(out + NativePath("/a.avi"))));
    run->Stop();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].end, RunEnd::Stopped);
    EXPECT_FALSE(testing_support::OurProcessRuns("mencoder.exe"));
    EXPECT_TRUE(FilesInOut().empty());
    EXPECT_TRUE(outside.Alive());
    EXPECT_EQ(host.cursor, Cursor::Default);

    // The next run gets a new shell, and ends done while the other encoder
    // still runs.
    EXPECT_EQ(RunToEnd(MakeJob(), "-fake-interval 5").end, RunEnd::Done);
    EXPECT_TRUE(fs::exists(out + NativePath("/a.avi")));
    EXPECT_TRUE(outside.Alive());
}

// A Stop reads what the shell holds first: when that is the end of a probe
// that ends the run (the range starts past the source's end), the run has
// ended once, and the Stop has nothing more to end.
TEST_F(Run, AStopThatReadsTheEndOfAProbeThatEndedTheRunEndsItOnce) {
    Job job = MakeJob();
    job.ranged = true;
    job.startMinutes = 5;
    job.durationMinutes = 1;
    WriteFile(job.sourcePath, "length=200 copyms=150"); // the probe copies for half a second
    ASSERT_EQ(run->Start(job, ""), std::nullopt);
    // No tick meanwhile: the probe's end waits in the shell's output.
    for (int i = 0; i < 500 && !OurProcessRuns("mencoder.exe"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 1000 && OurProcessRuns("mencoder.exe"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run->Stop();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(run->Running());
    EXPECT_TRUE(FilesInOut().empty());
    EXPECT_EQ(host.cursor, Cursor::Default);
}

TEST_F(Run, StopAndTheCloseEndAnEncoderThatIsALinkOrAScript) {
    // The real encoder is a file of another name; mencoder.exe only leads to it.
    std::string real = dir / "real-encoder";
    fs::copy_file(FakeEncoderPath(), real);
    auto encoders = [&] {
        int n = 0;
        for (auto& e : fs::directory_iterator("/proc")) {
            std::error_code ec;
            if (fs::read_symlink(e.path() / "exe", ec).string() != real) continue;
            std::string stat = ReadFile(e.path().string() + "/stat");
            auto close = stat.rfind(')');
            if (close != std::string::npos && stat[close + 2] != 'Z') ++n;
        }
        return n;
    };
    std::string encoder = dir / "mencoder.exe";
    const std::string kinds[] = {"link", "script"};
    for (const std::string& kind : kinds) {
        for (bool closing : {false, true}) {
            fs::remove(encoder);
            if (kind == "link") {
                std::error_code noLinks;
                fs::create_symlink(real, encoder, noLinks);
                if (noLinks) GTEST_SKIP() << "no links, and no scripts, here";
            } else {
                WriteFile(encoder, "#!/bin/sh\n'" + real + "' \"$@\"\n");
                fs::permissions(encoder, fs::perms::owner_all);
            }
            outcomes.clear();
            ASSERT_EQ(run->Start(MakeJob(), "-fake-steps 0,1,2,3,4,5,6 -fake-hold-at 6"),
                      std::nullopt);
            PassTheProbe();
            for (int i = 0; i < 1000 && encoders() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(encoders(), 1) << kind;
            if (closing) {
                SupportFiles(host, dir.Path()).EndProcesses();
                EXPECT_EQ(encoders(), 0) << kind << ", close";
                run->Tick(); // the run learns that its shell is gone
            } else {
                run->Stop();
                EXPECT_EQ(encoders(), 0) << kind << ", stop";
            }
            ASSERT_EQ(outcomes.size(), 1u) << kind;
            EXPECT_EQ(outcomes[0].end, closing ? RunEnd::Failed : RunEnd::Stopped) << kind;
            EXPECT_TRUE(FilesInOut().empty()) << kind;
        }
    }
}

TEST_F(Run, AShellKilledFromOutsideFailsItsRunAndTheNextRunGetsANewOne) {
    ASSERT_EQ(run->Start(MakeJob(), "-fake-hold-at 99"), std::nullopt);
    PassTheProbe();
    for (int i = 0; i < 1000 && !testing_support::OurProcessRuns("mencoder.exe"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(testing_support::OurProcessRuns("mencoder.exe"));
    platform::EndStartedShells(3000);
    testing_support::KillOurProcesses("mencoder.exe");
    for (int i = 0; i < 500 && outcomes.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        run->Tick();
    }
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].end, RunEnd::Failed);
    EXPECT_TRUE(FilesInOut().empty());
    EXPECT_EQ(RunToEnd(MakeJob(), "-fake-interval 5").end, RunEnd::Done);
}

TEST_F(Run, AFileThatAppearsWhileItRunsIsReplacedOnlyWhenThePersonAgreed) {
    for (bool agreed : {false, true}) {
        Job job = MakeJob();
        job.overwrite = agreed;
        outcomes.clear();
        ASSERT_EQ(run->Start(job, "-fake-interval 60"), std::nullopt);
        WriteFile(out + "/a.avi", "someone's");
        for (int i = 0; i < 500 && outcomes.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            run->Tick();
        }
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].end, agreed ? RunEnd::Done : RunEnd::Failed);
        EXPECT_EQ(outcomes[0].reason, agreed ? "" : "目标文件已存在");
        EXPECT_EQ(ReadFile(out + "/a.avi") == "someone's", !agreed);
        EXPECT_EQ(FilesInOut(), std::vector<std::string>{"a.avi"});
        fs::remove(out + "/a.avi");
    }
}

TEST_F(Run, AnEncoderThatPrintsNothingForTooLongFailsButASlowOneDoesNot) {
    // The limit is far above the steady encoder's steps and its start: on a
    // busy machine under Wine a new process alone has taken two seconds.
    run->SetSilenceLimit(std::chrono::milliseconds(5000));
    RunOutcome silent = RunToEnd(MakeJob(), "-fake-delay 60000");
    EXPECT_EQ(silent.end, RunEnd::Failed);
    EXPECT_EQ(silent.reason, "编码器无响应");
    EXPECT_FALSE(OurProcessRuns("mencoder.exe"));
    EXPECT_TRUE(FilesInOut().empty());
    // Long runs with a step every 250 ms: never silent for the limit. The
    // new shell is started first: on a busy machine its start alone may
    // take the limit.
    ASSERT_TRUE(run->OpenShell());
    RunOutcome slow = RunToEnd(MakeJob(), "-fake-interval 250 -fake-steps 0,20,40,60,80,99");
    EXPECT_EQ(slow.end, RunEnd::Done) << slow.reason;
}

TEST_F(Run, TheLogHoldsTheCommandAndTheEncodersOutput) {
    RunToEnd(MakeJob(), "-fake-unsupported");
    std::string log = run->Log();
    EXPECT_EQ(log.find(run->CommandLine()), 0u);
    EXPECT_NE(log.find("Sorry, this file format is not recognized/supported"), std::string::npos);
    // The shell's end line is told as the exit status.
    EXPECT_EQ(log.find("TAVU-END"), std::string::npos);
    EXPECT_NE(log.find("\n退出状态 "), std::string::npos);
    // A file not taken says what was wrong with it.
    RunToEnd(MakeJob(), "-fake-short -fake-interval 5");
    EXPECT_NE(run->Log().find("目标文件不完整: RIFF 长度"), std::string::npos) << run->Log();
    RunToEnd(MakeJob(), "-fake-interval 5");
    log = run->Log();
    EXPECT_EQ(log.find("目标文件不完整"), std::string::npos);
    EXPECT_EQ(log.find("TAVU-END"), std::string::npos);
    const std::string end = "\n退出状态 0\n";
    EXPECT_EQ(log.substr(log.size() - end.size()), end);
}
