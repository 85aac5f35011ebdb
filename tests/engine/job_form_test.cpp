#include "engine/job_parameters.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {
struct Params : ::testing::Test {
    testing_support::ScriptedHost host;
    JobParameters p{host};
    void FillDevices() {
        p.bsSkinComboBox1.ClearItems();
        for (const char* d : {"320x240", "PMP-A"}) p.bsSkinComboBox1.AddItem(d);
    }
};
} // namespace

TEST_F(Params, StateAtCreation) {
    EXPECT_EQ(p.bsSkinComboBox1.Text(), kDefaultDeviceText);
    EXPECT_TRUE(p.bsSkinComboBox1.Items().empty());
    ASSERT_EQ(p.bsSkinComboBox2.Items().size(), 1u);
    EXPECT_EQ(p.bsSkinComboBox2.ItemIndex(), -1);
    EXPECT_FALSE(p.bsSkinCheckRadioBox1.Checked());
    for (auto* s : p.RangeSpins()) EXPECT_FALSE(s->Enabled());
    EXPECT_FALSE(p.bsSkinButton1.Enabled());
    EXPECT_FALSE(p.bsSkinButton3.Enabled());
    EXPECT_FALSE(p.bsSkinButton4.Enabled());
}

TEST_F(Params, ChangeRuleProposesTheNameAndEnablesSaveAndStart) {
    p.bsSkinFileEdit1.SetText("/film/movie.rmvb");
    EXPECT_EQ(p.bsSkinEdit1.Text(), "movie.avi");
    EXPECT_TRUE(p.bsSkinButton4.Enabled());
    EXPECT_TRUE(p.bsSkinButton1.Enabled());

    p.bsSkinEdit1.SetText("typed.avi");
    p.bsSkinFileEdit1.SetText("/film/movie.rmvb"); // same text: no reaction
    EXPECT_EQ(p.bsSkinEdit1.Text(), "typed.avi");

    p.bsSkinFileEdit1.SetText("");
    EXPECT_FALSE(p.bsSkinButton4.Enabled());
    EXPECT_FALSE(p.bsSkinButton1.Enabled());
    EXPECT_EQ(p.bsSkinEdit1.Text(), "typed.avi");
}

TEST_F(Params, StartStaysDisabledWhileARunIsUnderWay) {
    p.bsSkinButton3.SetEnabled(true);
    p.bsSkinFileEdit1.SetText("/film/a.mpg");
    EXPECT_FALSE(p.bsSkinButton1.Enabled());
    EXPECT_TRUE(p.bsSkinButton4.Enabled());
}

TEST_F(Params, ChoosingADeviceReplacesATypedName) {
    FillDevices();
    p.bsSkinFileEdit1.SetText("/film/a.mpg");
    p.bsSkinEdit1.SetText("mine.avi");
    p.bsSkinComboBox1.SetItemIndex(1);
    EXPECT_EQ(p.bsSkinEdit1.Text(), "a.avi");
}

TEST_F(Params, ABlankDeviceTextDisablesSave) {
    p.bsSkinComboBox1.ClearItems();
    p.bsSkinComboBox1.AddItem("");
    p.bsSkinComboBox1.AddItem("x");
    p.bsSkinComboBox1.SetItemIndex(0); // displayed text becomes blank
    p.bsSkinFileEdit1.SetText("/film/a.mpg");
    EXPECT_FALSE(p.bsSkinButton4.Enabled());
    EXPECT_EQ(p.bsSkinEdit1.Text(), "");
}

TEST_F(Params, SelectionByTextAndByPosition) {
    FillDevices();
    p.bsSkinComboBox1.SelectByText("pmp-a");
    EXPECT_EQ(p.bsSkinComboBox1.ItemIndex(), 1);
    EXPECT_EQ(p.bsSkinComboBox1.Text(), "PMP-A");
    p.bsSkinComboBox1.SelectByText("PMP");
    EXPECT_EQ(p.bsSkinComboBox1.ItemIndex(), -1);
    EXPECT_EQ(p.bsSkinComboBox1.Text(), "PMP-A"); // displayed text kept
    for (int outside : {-1, 2, 5}) {
        p.bsSkinComboBox1.SetItemIndex(outside);
        EXPECT_EQ(p.bsSkinComboBox1.ItemIndex(), -1);
        EXPECT_EQ(p.bsSkinComboBox1.Text(), "PMP-A");
    }
    p.bsSkinComboBox1.SetItemIndex(0);
    EXPECT_EQ(p.bsSkinComboBox1.Text(), "320x240");
}

TEST_F(Params, SpinEditsHoldTheirLimits) {
    struct Case {
        TSpinEdit& spin;
        double set, held;
    } cases[] = {{p.bsSkinSpinEdit2, 75, 60},
                 {p.bsSkinSpinEdit2, 60, 60},
                 {p.bsSkinSpinEdit1, 12, 10},
                 {p.bsSkinSpinEdit3, -3, 0},
                 {p.bsSkinSpinEdit4, 59, 59}};
    for (auto& c : cases) {
        c.spin.SetValue(c.set);
        EXPECT_EQ(c.spin.Value(), c.held) << c.set;
    }
    EXPECT_EQ(p.bsSkinSpinEdit2.Text(), "60");
}

TEST_F(Params, RangeRuleWarnsOnEveryCheckAndFollowsTheBox) {
    p.bsSkinCheckRadioBox1.SetChecked(true);
    p.bsSkinCheckRadioBox1.SetChecked(true);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[0].text, "选择的范围有可能无效!");
    EXPECT_EQ(host.shown[0].type, MsgType::Information);
    for (auto* s : p.RangeSpins()) EXPECT_TRUE(s->Enabled());
    p.bsSkinCheckRadioBox1.SetChecked(false);
    EXPECT_EQ(host.shown.size(), 2u);
    for (auto* s : p.RangeSpins()) EXPECT_FALSE(s->Enabled());
}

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
        {"/film/x\\y.wmv", "x\\y.avi"},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeTargetName(c.source), c.name) << c.source;
}
