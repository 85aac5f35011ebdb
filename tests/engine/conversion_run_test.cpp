// Monitor ticks fed from a pipe of the test's own, so that every chunk the
// tick reads is chosen here.
#include "engine/job_table.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace testing_support;

namespace {

struct Monitor : ::testing::Test, ProgramFolder {
    Rig rig{dir.Path()};
    ConverterEngine& c = rig.converter;
    platform::TdxMemData& t = rig.main.dxMemData1;
    platform::Handle r = -1, w = -1;

    void SetUp() override {
        rig.main.Timer1.SetEnabled(false); // no queue here
        rig.AddJob(dir / "a.avi", dir.Path(), "first.avi");
        rig.AddJob(dir / "b.avi", dir.Path(), "second.avi");
        platform::CreatePipe(r, w);
        c.FOutRead = r;
        BeginRun(0);
    }
    void TearDown() override {
        platform::CloseHandle(r);
        platform::CloseHandle(w);
    }
    // The state StartEncoder leaves, for the job in `row`.
    void BeginRun(int row) {
        t.MoveTo(row);
        c.FCurrentTarget = t.CurrentRecordId();
        c.FFinished = false;
        c.FLastOutput.clear();
        c.FLastPercent = 0;
        c.Timer1.SetEnabled(true);
        c.bsSkinButton1.SetEnabled(false);
        c.bsSkinButton3.SetEnabled(true);
    }
    void Tick(const std::string& chunk) {
        platform::WritePipe(w, chunk.data(), chunk.size());
        c.Timer1Timer();
    }
    std::string Progress(int row = 0) { return t.DisplayText(row, t.FieldIndex("jindu")); }
    std::string Status(int row = 0) { return t.DisplayText(row, t.FieldIndex("zhuangtai")); }
    static std::string Line(const std::string& pct) {
        return "Pos:   1.0s     25f (" + pct + "%) 25.00fps Trem:   0min   1mb  A-V:0.000 [0:0]\r";
    }
};

} // namespace

TEST_F(Monitor, ProgressIsTheEncodersPercentPlusOneAndNeverGoesBack) {
    struct Step {
        std::string chunk;
        std::string shown;
    } steps[] = {
        {Line(" 0"), "1%"},  {Line(" 7"), "8%"},  {Line("12"), "13%"},  {Line(" 9"), "13%"},
        {Line("99"), "13%"}, {Line("10"), "13%"}, {Line("100"), "13%"},
    };
    for (const auto& s : steps) {
        Tick(s.chunk);
        EXPECT_EQ(Progress(), s.shown) << s.chunk;
        EXPECT_EQ(Status(), kStatusPending);
    }
    EXPECT_EQ(c.bsSkinGauge1.Value(), 13);
    EXPECT_EQ(rig.host.cursor, Cursor::HourGlass);
    EXPECT_EQ(t.State(), platform::dsEdit);
    Tick(Line("98")); // 98 with no encoder left running: done
    EXPECT_EQ(Progress(), "100%");
    EXPECT_EQ(Status(), kStatusDone);
}

TEST_F(Monitor, AReportFindsTheRunningJobAfterTheCursorMovedAway) {
    Tick(Line(" 5"));
    t.MoveTo(1); // posts the pending edit
    EXPECT_EQ(t.State(), platform::dsBrowse);
    Tick(Line("20"));
    EXPECT_EQ(t.RecNo(), 0);
    EXPECT_EQ(t.State(), platform::dsEdit);
    EXPECT_EQ(Progress(0), "21%");
    EXPECT_EQ(Progress(1), "");
}

TEST_F(Monitor, JobsWithTheSameNameInOtherFoldersKeepTheirOwnProgress) {
    rig.AddJob(dir / "c.avi", "/elsewhere", "second.avi");
    BeginRun(2);
    t.MoveTo(1);
    Tick(Line("30"));
    EXPECT_EQ(Progress(2), "31%");
    EXPECT_EQ(Progress(1), "");
}

TEST_F(Monitor, AReportForARemovedJobIsDropped) {
    t.MoveTo(0);
    t.Delete();
    Tick(Line("30"));
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(Progress(0), "");
    EXPECT_EQ(t.State(), platform::dsBrowse);
}

TEST_F(Monitor, AProgressTextThatIsNoNumberEndsTheTickWithoutCompletion) {
    Tick("Pos: no bracket here Audio stream:");
    EXPECT_TRUE(c.Timer1.Enabled()); // "Po" is no number: no completion test
    EXPECT_EQ(Progress(), "");
    Tick("Pos: (ab%) Audio stream:");
    EXPECT_TRUE(c.Timer1.Enabled());
    Tick("\r\n"); // blank: FLastOutput keeps the summary, and the test is made now
    EXPECT_FALSE(c.Timer1.Enabled());
    EXPECT_EQ(Progress(), "100%");
}

TEST_F(Monitor, WholeFileRunFinishesOnTheSummaryOnceTheEncoderIsGone) {
    Tick(Line("40"));
    Tick("\nVideo stream: ...\nAudio stream:  128.000 kbit/s\n");
    EXPECT_EQ(Progress(), "100%");
    EXPECT_EQ(Status(), kStatusDone);
    EXPECT_EQ(c.FQueueHold, 0);
    EXPECT_FALSE(c.Timer1.Enabled());
    EXPECT_TRUE(c.bsSkinButton1.Enabled());
    EXPECT_FALSE(c.bsSkinButton3.Enabled());
    EXPECT_EQ(c.bsSkinGauge1.Value(), 0);
    EXPECT_EQ(t.RecNo(), 0); // whole-file mode does not move the cursor
    EXPECT_EQ(rig.host.cursor, Cursor::Default);
}

TEST_F(Monitor, ASummarySplitOverReadsStillFinishesTheRun) {
    struct Case {
        std::vector<std::string> chunks;
    } cases[] = {
        {{Line("90"), "\nVideo stream: 448 kbit/s\n\nAudio stream:  96.000 kbit/s",
          "  (12000 B/s)  size: 1 bytes\n"}},
        {{Line("90"), "\nVideo stream: 448 kbit/s\n\nAudio str",
          "eam:  96.000 kbit/s  (12000 B/s)\n"}},
    };
    for (const auto& c_ : cases) {
        BeginRun(0);
        c.FSummarySeen = false;
        for (const auto& chunk : c_.chunks) Tick(chunk);
        EXPECT_EQ(Progress(), "100%") << c_.chunks[1];
        EXPECT_FALSE(c.Timer1.Enabled());
    }
}

TEST_F(Monitor, OutputWithoutTheSummaryDoesNotFinishTheRun) {
    Tick(Line("60"));
    Tick("sh: 1: something else\n");
    EXPECT_TRUE(c.Timer1.Enabled());
    EXPECT_EQ(Status(), "未完成");
}

TEST_F(Monitor, RangeRunWaitsForItsEncoderThenFinishesAndMovesOn) {
    c.bsSkinCheckRadioBox1.SetChecked(true);
    rig.host.shown.clear();
    c.Timer1Timer(); // nothing printed, nothing running: not started yet
    c.Timer1Timer();
    EXPECT_TRUE(c.Timer1.Enabled());
    Tick("MEncoder\n"); // the encoder showed itself and is gone again
    EXPECT_FALSE(c.Timer1.Enabled());
    EXPECT_EQ(t.StoredText(0, "jindu"), "100%"); // posted by Next
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_EQ(t.State(), platform::dsBrowse);
}

TEST_F(Monitor, UnsupportedSourceHaltsAWholeFileRun) {
    Tick("\nSorry, this file format is not recognized/supported\n");
    EXPECT_EQ(rig.host.Texts().back(), "不支持的源文件格式!");
    EXPECT_FALSE(c.Timer1.Enabled());
    EXPECT_TRUE(c.bsSkinButton3.Enabled());
    EXPECT_FALSE(c.bsSkinButton1.Enabled());
    EXPECT_EQ(Progress(), "");
    EXPECT_NE(c.FQueueHold, 0);
}

TEST_F(Monitor, UnsupportedSourceInRangeModeFinishesWhenTheEncoderHasExited) {
    c.bsSkinCheckRadioBox1.SetChecked(true);
    Tick("\nSorry, this file format is not recognized/supported\n");
    EXPECT_EQ(rig.host.Texts().back(), "不支持的源文件格式!");
    EXPECT_EQ(t.StoredText(0, "zhuangtai"), kStatusDone);
    EXPECT_EQ(c.FQueueHold, 0);
}

TEST_F(Monitor, AFinishedRunOnlyKeepsTheGaugeFull) {
    c.FFinished = true;
    Tick(Line("50"));
    EXPECT_EQ(c.bsSkinGauge1.Value(), 100);
    EXPECT_EQ(Progress(), "");
}
