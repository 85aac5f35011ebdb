// Whole runs and queues through both engines, with the stand-in encoder.
#include "engine/job_table.h"
#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace engine;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct Queue : ::testing::Test {
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<Rig> rig;
    std::string out;

    // A program folder whose only combination runs the stand-in with `options`.
    void Prepare(const std::string& options) {
        folder = std::make_unique<ProgramFolder>(FakeIni(options));
        rig = std::make_unique<Rig>(folder->dir.Path());
        out = folder->dir / "out";
        fs::create_directory(out);
    }
    std::string Source(const std::string& name) {
        std::string path = folder->dir / name;
        WriteFile(path, "clip");
        return path;
    }
    void Add(const std::string& name, bool ranged = false) {
        rig->AddJob(Source(name + ".mpg"), out, name + ".avi", ranged, 0, 0, 0, 1);
    }
    platform::TdxMemData& T() { return rig->main.dxMemData1; }
    std::string Progress(int row) { return T().DisplayText(row, T().FieldIndex("jindu")); }
    std::string Status(int row) { return T().DisplayText(row, T().FieldIndex("zhuangtai")); }
    bool EncoderRunning() { return platform::IsFileInUse(folder->dir / "mencoder.exe"); }
    bool AllDone() {
        for (int i = 0; i < T().RecordCount(); ++i)
            if (Status(i) != kStatusDone) return false;
        return true;
    }
    unsigned long IdOf(int row) {
        int keep = T().RecNo();
        T().MoveTo(row);
        unsigned long id = T().CurrentRecordId();
        T().MoveTo(keep);
        return id;
    }
};

} // namespace

TEST_F(Queue, ThreeJobsRunOneAfterAnotherAndEachHandsOverWithinOneTick) {
    Prepare("-fake-steps 0,30,60,90 -fake-interval 30");
    Add("a"), Add("b"), Add("c");
    unsigned long ids[] = {IdOf(0), IdOf(1), IdOf(2)};
    rig->main.bsSkinButton2Click();
    EXPECT_EQ(T().State(), platform::dsEdit);
    EXPECT_FALSE(rig->main.bsSkinButton2.Enabled());
    EXPECT_TRUE(rig->main.bsSkinButton3.Enabled());
    for (int job = 0; job < 2; ++job) {
        ASSERT_TRUE(rig->PumpUntil([&] { return Status(job) == kStatusDone; }));
        EXPECT_EQ(Progress(job), "100%");
        int finishedAt = rig->mainTicks;
        ASSERT_TRUE(rig->PumpUntil([&] { return rig->converter.FCurrentTarget == ids[job + 1]; }));
        EXPECT_LE(rig->mainTicks - finishedAt, 1); // handed over at the next queue tick
    }
    ASSERT_TRUE(rig->PumpUntil([&] { return AllDone(); }));
    rig->Pump(250);
    EXPECT_EQ(T().State(), platform::dsBrowse); // the queue rests on the first record
    EXPECT_EQ(T().RecNo(), 0);
    EXPECT_TRUE(rig->main.bsSkinButton2.Enabled());
    EXPECT_FALSE(rig->main.bsSkinButton5.Enabled()); // a finished job cannot be removed
    for (const char* n : {"a.avi", "b.avi", "c.avi"}) EXPECT_TRUE(fs::exists(out + "/" + n)) << n;
    EXPECT_EQ(rig->host.shown.size(), 0u);
}

TEST_F(Queue, ProgressStopsAt99UntilTheEncoderExits) {
    Prepare("-fake-steps 0,50,40,98 -fake-interval 150 -fake-linger 1500");
    Add("a");
    rig->main.bsSkinButton2Click();
    std::vector<int> seen;
    ASSERT_TRUE(rig->PumpUntil([&] {
        std::string p = Progress(0);
        if (!p.empty()) {
            int v = std::stoi(p);
            if (seen.empty() || seen.back() != v) seen.push_back(v);
        }
        return p == "99%";
    }));
    rig->Pump(300);
    EXPECT_TRUE(EncoderRunning());
    EXPECT_EQ(Progress(0), "99%");
    ASSERT_TRUE(rig->PumpUntil([&] { return Status(0) == kStatusDone; }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 99);
}

TEST_F(Queue, ARangedJobWarnsFirstAndFinishesWhenItsEncoderExits) {
    Prepare("-fake-steps 0,20 -fake-interval 150 -fake-no-summary -fake-linger 400");
    Add("a", true);
    rig->main.bsSkinButton2Click();
    ASSERT_FALSE(rig->host.shown.empty());
    EXPECT_EQ(rig->host.shown.front().text, "选择的范围有可能无效!");
    EXPECT_EQ(rig->converter.bsSkinSpinEdit4.Value(), 1);
    EXPECT_NE(rig->converter.FCommandLine.find("-ss 0:0:0 -endpos 0:1:0 "), std::string::npos);
    ASSERT_TRUE(rig->PumpUntil([&] { return Progress(0) == "21%"; }));
    EXPECT_TRUE(EncoderRunning());
    ASSERT_TRUE(rig->PumpUntil([&] { return T().StoredText(0, "zhuangtai") == kStatusDone; }));
    EXPECT_FALSE(EncoderRunning());
}

TEST_F(Queue, ASlowStartingEncoderIsNotTakenAsFinished) {
    Prepare("-fake-delay 600 -fake-steps 0,50 -fake-no-summary");
    Add("a", true);
    rig->main.bsSkinButton2Click();
    rig->Pump(400);
    EXPECT_EQ(Progress(0), "");
    EXPECT_TRUE(rig->converter.Timer1.Enabled());
    ASSERT_TRUE(rig->PumpUntil([&] { return T().StoredText(0, "zhuangtai") == kStatusDone; }));
    EXPECT_TRUE(fs::exists(out + "/a.avi"));
}

TEST_F(Queue, UnsupportedSourceHaltsTheQueueInWholeFileMode) {
    Prepare("-fake-unsupported");
    Add("a"), Add("b");
    rig->main.bsSkinButton2Click();
    ASSERT_TRUE(rig->PumpUntil([&] { return !rig->host.shown.empty(); }));
    EXPECT_EQ(rig->host.Texts(), std::vector<std::string>{"不支持的源文件格式!"});
    rig->Pump(300);
    EXPECT_EQ(Status(0), kStatusPending);
    EXPECT_EQ(Status(1), kStatusPending);
    EXPECT_TRUE(rig->main.bsSkinButton3.Enabled()); // still shown running
    EXPECT_FALSE(rig->converter.Timer1.Enabled());
}

TEST_F(Queue, UnsupportedSourceInRangeModeIsMarkedDoneAndTheQueueGoesOn) {
    Prepare("-fake-unsupported");
    Add("a", true), Add("b", true);
    rig->main.bsSkinButton2Click();
    ASSERT_TRUE(rig->PumpUntil([&] { return AllDone(); }));
}

TEST_F(Queue, StopAnsweredNoGoesOnAndYesEndsTheRun) {
    Prepare("-fake-steps 0,10,20,30,40,50,60,70,80,90 -fake-interval 150");
    Add("a"), Add("b");
    rig->main.bsSkinButton2Click();
    ASSERT_TRUE(rig->PumpUntil([&] { return Progress(0) == "21%"; }));

    rig->host.answers = {MsgResult::No};
    rig->main.bsSkinButton3Click();
    EXPECT_EQ(rig->host.Texts().back(), "您确定要停止转换吗?");
    EXPECT_EQ(T().State(), platform::dsBrowse);
    EXPECT_TRUE(EncoderRunning());
    ASSERT_TRUE(rig->PumpUntil([&] { return T().State() == platform::dsEdit; })); // next report
    EXPECT_TRUE(rig->main.bsSkinButton3.Enabled());

    rig->host.answers = {MsgResult::Yes};
    rig->main.bsSkinButton3Click();
    EXPECT_FALSE(EncoderRunning());
    EXPECT_FALSE(fs::exists(out + "/a.avi"));
    std::string last = Progress(0);
    EXPECT_FALSE(last.empty());
    EXPECT_EQ(Status(0), kStatusPending);
    rig->Pump(400);
    EXPECT_EQ(Progress(0), last);
    EXPECT_EQ(Progress(1), ""); // the queue rests
    EXPECT_TRUE(rig->main.bsSkinButton2.Enabled());
    EXPECT_FALSE(rig->converter.Timer1.Enabled());
}

TEST_F(Queue, AStopConfirmedAfterItsJobFinishedSparesTheNextJob) {
    Prepare("-fake-steps 0,50,90 -fake-interval 100");
    Add("a"), Add("b");
    rig->main.bsSkinButton2Click();
    ASSERT_TRUE(rig->PumpUntil([&] { return !Progress(0).empty(); }));
    unsigned long second = IdOf(1);
    rig->host.answers = {MsgResult::Yes};
    rig->host.whileOpen = [&](const Shown&) {
        rig->PumpUntil([&] { return rig->converter.FCurrentTarget == second && EncoderRunning(); });
    };
    rig->main.bsSkinButton3Click();
    rig->host.whileOpen = nullptr;
    EXPECT_EQ(T().StoredText(0, "zhuangtai"), kStatusDone);
    ASSERT_TRUE(rig->PumpUntil([&] { return AllDone(); }));
}

TEST_F(Queue, RemoveFinishedPendingAndStoppedJobs) {
    Prepare("-fake-steps 0,10,20,30,40,50,60,70,80,90 -fake-interval 150");
    Add("done"), Add("run"), Add("pending"), Add("stopped");
    T().First();
    T().Edit();
    T().FieldByName("jindu").SetAsString("100%");
    T().FieldByName("zhuangtai").SetAsString(kStatusDone);
    T().Locate("mbw", "stopped.avi"); // posts
    T().Edit();
    T().FieldByName("jindu").SetAsString("40%");
    T().Post();
    rig->main.bsSkinButton2Click();
    ASSERT_TRUE(rig->PumpUntil([&] { return !Progress(1).empty(); }));

    T().MoveTo(0); // finished: not even asked
    rig->host.shown.clear();
    rig->main.bsSkinButton5Click();
    EXPECT_TRUE(rig->host.shown.empty());
    EXPECT_EQ(T().RecordCount(), 4);

    T().MoveTo(2); // never ran: removed, the run goes on
    rig->host.answers = {MsgResult::No, MsgResult::Yes};
    rig->main.bsSkinButton5Click();
    EXPECT_EQ(T().RecordCount(), 4);
    rig->main.bsSkinButton5Click();
    EXPECT_EQ(rig->host.Texts().back(), "您确定移去当前文件的转换吗?");
    EXPECT_EQ(T().RecordCount(), 3);
    EXPECT_TRUE(EncoderRunning());

    T().Locate("mbw", "stopped.avi"); // has progress: the running conversion ends too
    rig->host.answers = {MsgResult::Yes};
    rig->main.bsSkinButton5Click();
    EXPECT_EQ(T().RecordCount(), 2);
    EXPECT_FALSE(EncoderRunning());
    EXPECT_EQ(T().StoredText(1, "zhuangtai"), kStatusPending);
    rig->Pump(300);
    EXPECT_FALSE(rig->converter.Timer1.Enabled()); // the queue rests
}

TEST_F(Queue, RemovingTheRunningJobBeforeItReportsEndsItsEncoder) {
    Prepare("-fake-delay 300 -fake-steps 0,50 -fake-interval 2000");
    Add("a");
    rig->main.bsSkinButton2Click();
    ASSERT_TRUE(rig->PumpUntil([&] { return EncoderRunning(); }));
    rig->host.answers = {MsgResult::Yes};
    rig->main.bsSkinButton5Click();
    EXPECT_EQ(T().RecordCount(), 0);
    EXPECT_FALSE(EncoderRunning());
    EXPECT_FALSE(rig->converter.Timer1.Enabled());
}

TEST_F(Queue, AJobWhoseTargetFolderIsGoneIsRemovedAndTheQueueRests) {
    Prepare("");
    Add("a"), Add("b");
    fs::remove_all(out);
    rig->main.bsSkinButton2Click();
    EXPECT_EQ(rig->host.Texts(), std::vector<std::string>{"Invalid of Target file path!"});
    EXPECT_EQ(T().RecordCount(), 1);
    rig->Pump(300);
    EXPECT_EQ(rig->host.shown.size(), 1u);
    EXPECT_FALSE(rig->converter.Timer1.Enabled());
}

TEST_F(Queue, AVanishedSourceShowsARunWithoutEncoderThatStopRecovers) {
    Prepare("");
    Add("a");
    fs::remove(folder->dir / "a.mpg");
    rig->main.bsSkinButton2Click();
    EXPECT_EQ(rig->host.Texts(), std::vector<std::string>{"源文件文件名无效!"});
    EXPECT_EQ(T().State(), platform::dsEdit);
    EXPECT_TRUE(rig->main.bsSkinButton3.Enabled());
    EXPECT_FALSE(rig->main.bsSkinButton1.Enabled());
    rig->main.bsSkinButton3Click();
    EXPECT_TRUE(rig->main.bsSkinButton1.Enabled());
    EXPECT_TRUE(rig->main.bsSkinButton2.Enabled());
    EXPECT_FALSE(rig->main.bsSkinButton3.Enabled());
}

TEST_F(Queue, AnEncoderThatCrashesLeavesTheJobPendingUntilStopped) {
    Prepare("-fake-steps 0,30,60,90 -fake-interval 150 -fake-crash-at 60");
    Add("a"), Add("b");
    rig->main.bsSkinButton2Click();
    ASSERT_TRUE(rig->PumpUntil([&] { return Progress(0) == "31%"; }));
    rig->Pump(500);
    EXPECT_FALSE(EncoderRunning());
    EXPECT_EQ(Status(0), kStatusPending);
    EXPECT_TRUE(rig->converter.Timer1.Enabled());
    EXPECT_EQ(Progress(1), "");
    rig->host.answers = {MsgResult::Yes};
    rig->main.bsSkinButton3Click();
    EXPECT_FALSE(rig->converter.Timer1.Enabled());
    EXPECT_TRUE(fs::exists(out + "/a.avi")); // no encoder ran any more, so nothing was deleted
}

TEST_F(Queue, TicksDuringAStartsBoxNeverStartASecondJob) {
    Prepare("-fake-steps 0,50 -fake-no-summary");
    Add("a", true), Add("b", true);
    int starts = 0;
    rig->host.whileOpen = [&](const Shown& s) {
        if (s.text == "选择的范围有可能无效!") ++starts;
        rig->Pump(350); // the box stays open over several ticks of both timers
    };
    rig->main.bsSkinButton2Click();
    ASSERT_TRUE(rig->PumpUntil([&] { return AllDone(); }));
    EXPECT_EQ(starts, 2);
}
