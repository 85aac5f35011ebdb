/*
 * Tests the job dialog's fields without a window: JobForm talks to a scripted host that records
 * the boxes it would show. Setting the source or the device runs a shared rule that proposes a
 * target name and decides whether Save is enabled. Load puts a Job into the fields and ToJob reads
 * it back, with texts trimmed and the range dropped when its box is clear. MakeTargetName, which
 * turns a source path into an .avi name, has its own table.
 */
#include "engine/job_form.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace engine;
using testing_support::NativePath;

namespace {
// The host comes first because the form is constructed with it.
struct Form : ::testing::Test {
    testing_support::ScriptedHost host;
    JobForm p{host};
    void FillDevices() {
        p.resolution.ClearItems();
        for (const char* d : {"320x240", "PMP-A"}) p.resolution.AddItem(d);
    }
};
} // namespace

TEST_F(Form, StateAtCreation) {
    EXPECT_EQ(p.resolution.Text(), kDefaultDeviceText);
    EXPECT_TRUE(p.resolution.Items().empty());
    ASSERT_EQ(p.quality.Items().size(), 1u);
    // The one quality entry is in the list from the start, but not selected.
    EXPECT_EQ(p.quality.Index(), -1);
    EXPECT_FALSE(p.rangeEnabled.Checked());
    for (auto* s : p.RangeFields()) EXPECT_FALSE(s->Enabled());
    EXPECT_FALSE(p.saveButton.Enabled());
}

TEST_F(Form, ChangeRuleProposesTheNameAndEnablesSave) {
    p.source.SetText(NativePath("/film/movie.rmvb"));
    EXPECT_EQ(p.targetName.Text(), "movie.avi");
    EXPECT_TRUE(p.saveButton.Enabled());

    p.targetName.SetText("typed.avi");
    p.source.SetText(NativePath("/film/movie.rmvb")); // same text: no reaction
    EXPECT_EQ(p.targetName.Text(), "typed.avi");

    // An empty source turns Save off but proposes nothing, so the typed name stays.
    p.source.SetText("");
    EXPECT_FALSE(p.saveButton.Enabled());
    EXPECT_EQ(p.targetName.Text(), "typed.avi");
}

TEST_F(Form, ChoosingADeviceReplacesATypedName) {
    FillDevices();
    p.source.SetText(NativePath("/film/a.mpg"));
    p.targetName.SetText("mine.avi");
    // A new device runs the same rule as a new source, and the proposal from a.mpg overwrites what
    // was typed.
    p.resolution.SetIndex(1);
    EXPECT_EQ(p.targetName.Text(), "a.avi");
}

TEST_F(Form, ABlankDeviceTextDisablesSave) {
    p.resolution.ClearItems();
    p.resolution.AddItem("");
    p.resolution.AddItem("x");
    // With a blank device the rule stops before its proposal, so the target name stays empty as
    // well.
    p.resolution.SetIndex(0); // displayed text becomes blank
    p.source.SetText(NativePath("/film/a.mpg"));
    EXPECT_FALSE(p.saveButton.Enabled());
    EXPECT_EQ(p.targetName.Text(), "");
}

TEST_F(Form, SelectionByTextAndByPosition) {
    FillDevices();
    // The search ignores case but wants the whole text: "pmp-a" finds PMP-A, while "PMP" below
    // finds nothing.
    p.resolution.SelectByText("pmp-a");
    EXPECT_EQ(p.resolution.Index(), 1);
    EXPECT_EQ(p.resolution.Text(), "PMP-A");
    p.resolution.SelectByText("PMP");
    EXPECT_EQ(p.resolution.Index(), -1);
    EXPECT_EQ(p.resolution.Text(), "PMP-A"); // displayed text kept
    // With two entries, 2 is the first position past the end. Each of these clears the selection
    // and keeps the displayed text.
    for (int outside : {-1, 2, 5}) {
        p.resolution.SetIndex(outside);
        EXPECT_EQ(p.resolution.Index(), -1);
        EXPECT_EQ(p.resolution.Text(), "PMP-A");
    }
    p.resolution.SetIndex(0);
    EXPECT_EQ(p.resolution.Text(), "320x240");
}

TEST_F(Form, SpinEditsHoldTheirLimits) {
    // A value outside the limits is moved to the nearest one: 75 minutes become 60, 12 hours
    // become 10 and -3 becomes 0. The limit itself is allowed, so 60 minutes stay 60.
    struct Case {
        NumberValue& spin;
        int set, held;
    } cases[] = {{p.startMinutes, 75, 60},
                 {p.startMinutes, 60, 60},
                 {p.startHours, 12, 10},
                 {p.durationHours, -3, 0},
                 {p.durationMinutes, 59, 59}};
    for (auto& c : cases) {
        c.spin.SetValue(c.set);
        EXPECT_EQ(c.spin.Value(), c.held) << c.set;
    }
}

TEST_F(Form, RangeWarnsOnlyWhenAPersonTicksItAndTheFieldsFollowTheBox) {
    Job ranged;
    ranged.ranged = true;
    ranged.durationMinutes = 5;
    p.Load(ranged); // a job loaded by code asks nothing
    EXPECT_TRUE(host.shown.empty());
    for (auto* s : p.RangeFields()) EXPECT_TRUE(s->Enabled());
    EXPECT_EQ(p.durationMinutes.Value(), 5);

    p.rangeEnabled.SetChecked(true);
    // RangeClicked stands for the person's click. The warning comes from here and not from
    // SetChecked, which is why Load can tick the box silently.
    p.RangeClicked();
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].text, "选择的范围有可能无效!");
    EXPECT_EQ(host.shown[0].kind, BoxKind::Information);
    p.rangeEnabled.SetChecked(false);
    p.RangeClicked(); // clearing it warns of nothing
    EXPECT_EQ(host.shown.size(), 1u);
    for (auto* s : p.RangeFields()) EXPECT_FALSE(s->Enabled());
}

TEST_F(Form, AJobSurvivesLoadAndBackWithTrimmedTexts) {
    // The lists must hold the job's texts before Load; one that is not found would leave the
    // earlier text displayed, and ToJob would not give the same job back.
    FillDevices();
    p.quality.ClearItems();
    p.quality.AddItem("高");
    p.aspect.AddItem("4:3");
    Job job;
    job.sourcePath = "/film/a.mpg";
    job.targetFolder = "/out";
    job.targetName = "a.avi";
    job.resolution = "PMP-A";
    job.quality = "高";
    job.aspect = "4:3";
    job.ranged = true;
    job.startHours = 1, job.startMinutes = 2, job.durationHours = 3, job.durationMinutes = 4;
    p.Load(job);
    EXPECT_EQ(p.ToJob(), job);
    // Blanks and a tab around the folder are cut on the way out.
    p.targetFolder.SetText("  /out \t");
    p.rangeEnabled.SetChecked(false);
    Job back = p.ToJob();
    EXPECT_EQ(back.targetFolder, "/out");
    EXPECT_EQ(back.startHours, 0); // an unranged job keeps no range
}

// Only the part from the last dot on is replaced: "a.b.mpg" gives "a.b.avi", and the bare dot of
// "movie." gives "movie.avi".
TEST(MakeTargetName, Table) {
    struct Case {
        const char* source;
        const char* name;
    } cases[] = {
        {"/film/movie.rmvb", "movie.avi"},
        {"/film/a.b.mpg", "a.b.avi"},
        {"/ver.2/clip", ".avi"},
        {"clip.mp4", "clip.avi"},
        {"/film/.x", ".avi"},
        {"/film/movie.", "movie.avi"},
        {"/电影/周末.rmvb", "周末.avi"},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeTargetName(NativePath(c.source)), c.name) << c.source;
}
