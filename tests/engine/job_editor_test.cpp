// The job dialog's Save, choosers, help and Close, and the main window's Add
// and Edit that prepare it.
#include "engine/job_table.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace engine;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kIni =
    "[Types]\r\nTypes=PMP\\320x240\r\nTypes-1=0\r\n[Quality]\r\nQuality0=低\\高\r\nQuality-1=0\r\n"
    "[Scale]\r\nScale0=16:9\\4:3\r\nScale-1=0\r\n";

struct Dialog : ::testing::Test, ProgramFolder {
    Dialog()
        : ProgramFolder([](const std::string& folder) {
              return kIni + "[FilePath]\r\nTargetFile=" + folder + "\r\n";
          }) {}
    Rig rig{dir.Path()};
    ConverterEngine& c = rig.converter;
    MainEngine& m = rig.main;
    platform::TdxMemData& t = m.dxMemData1;
    std::string source = dir / "in.mpg";

    void SetUp() override { WriteFile(source, "clip"); }
    // Add, with the dialog filled as a user would.
    void Fill(const std::string& name = "out.avi") {
        m.bsSkinButton1Click();
        c.bsSkinFileEdit1.SetText(source);
        c.bsSkinEdit1.SetText(name);
    }
    std::string Stored(int row, const char* f) { return t.StoredText(row, f); }
    void Refused(const std::string& message, Control focus) {
        ASSERT_FALSE(rig.host.shown.empty());
        EXPECT_EQ(rig.host.shown.back().text, message);
        EXPECT_EQ(rig.host.shown.back().type, MsgType::Error);
        EXPECT_EQ(rig.host.focus.back(), focus);
        rig.host.shown.clear();
    }
};

} // namespace

TEST_F(Dialog, AddClearsTheEntriesAndOffersTheStoredTargetFolder) {
    c.bsSkinDirectoryEdit1.SetText("/tmp");
    m.bsSkinButton1Click();
    EXPECT_EQ(c.FDialogMode, kModeAppend);
    EXPECT_EQ(c.bsSkinDirectoryEdit1.Text(), dir.Path()); // read from the file again
    EXPECT_EQ(c.bsSkinFileEdit1.Text(), "");
    EXPECT_FALSE(c.bsSkinButton4.Enabled());
    EXPECT_TRUE(rig.host.dialogVisible);
    EXPECT_FALSE(rig.host.mainEnabled);
}

TEST_F(Dialog, SaveAppendsAPendingJobAndClearsTheSource) {
    Fill();
    c.bsSkinCheckRadioBox1.SetChecked(true);
    c.bsSkinSpinEdit2.SetValue(5);
    c.bsSkinSpinEdit4.SetValue(30);
    c.bsSkinButton4Click();
    ASSERT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(Stored(0, "sourse_file"), source);
    EXPECT_EQ(Stored(0, "mbl"), dir.Path());
    EXPECT_EQ(Stored(0, "mbw"), "out.avi");
    EXPECT_EQ(Stored(0, "fbl"), "320x240");
    EXPECT_EQ(Stored(0, "zhpz"), "高");
    EXPECT_EQ(Stored(0, "kgb"), "4:3");
    EXPECT_EQ(Stored(0, "zhuangtai"), kStatusPending);
    EXPECT_EQ(Stored(0, "ksf"), "5");
    EXPECT_EQ(Stored(0, "cxf"), "30");
    EXPECT_EQ(c.bsSkinFileEdit1.Text(), "");
    EXPECT_EQ(c.bsSkinEdit1.Text(), "");
    EXPECT_FALSE(c.bsSkinButton4.Enabled());
    std::string folder = dir.Path().substr(0, dir.Path().size() - 1);
    EXPECT_EQ(c.FLastSourceDir, folder);
    EXPECT_EQ(c.bsSkinOpenDialog1.initialDir, folder);
    EXPECT_EQ(c.bsSkinDirectoryEdit1.Text(), dir.Path()); // kept
    EXPECT_EQ(rig.host.focus.back(), Control::SourceField);
}

TEST_F(Dialog, SaveChecksInOrder) {
    Fill();
    c.bsSkinComboBox1.ClearItems();
    c.bsSkinComboBox1.AddItem(" ");
    c.bsSkinComboBox1.SetItemIndex(0);
    c.bsSkinButton4Click();
    Refused("分辨率无效!", Control::ResolutionList);
    c.bsSkinComboBox1.AddItem("PMP");
    c.bsSkinComboBox1.SetItemIndex(1);

    c.bsSkinDirectoryEdit1.SetText("  ");
    c.bsSkinButton4Click();
    Refused("目标路径无效!", Control::TargetFolderField);
    c.bsSkinDirectoryEdit1.SetText(dir.Path());

    c.bsSkinEdit1.SetText("   ");
    c.bsSkinButton4Click();
    Refused("文件名无效!", Control::TargetNameField);
    c.bsSkinEdit1.SetText("in.mpg");

    c.bsSkinFileEdit1.SetText(source + " ");
    c.bsSkinEdit1.SetText("in.mpg");
    c.bsSkinButton4Click();
    Refused("源文件文件名无效!", Control::SourceField);
    c.bsSkinFileEdit1.SetText(source);
    c.bsSkinEdit1.SetText("in.mpg");

    std::string trimmedFolder = dir.Path().substr(0, dir.Path().size() - 1);
    c.bsSkinDirectoryEdit1.SetText(trimmedFolder);
    c.bsSkinButton4Click();
    Refused("源文件和目标文件发生冲突!", Control::TargetFolderField);
    EXPECT_EQ(t.RecordCount(), 0);
}

TEST_F(Dialog, DuplicateAndDoneTests) {
    Fill("a.avi");
    c.bsSkinButton4Click();
    ASSERT_EQ(t.RecordCount(), 1);

    c.bsSkinFileEdit1.SetText(source);
    c.bsSkinEdit1.SetText("a.avi"); // same folder and name
    c.bsSkinButton4Click();
    Refused("目标文件文名有重复!", Control::TargetNameField);

    c.bsSkinDirectoryEdit1.SetText("/tmp"); // same name elsewhere is another job
    c.bsSkinButton4Click();
    EXPECT_EQ(t.RecordCount(), 2);

    t.First();
    t.Edit();
    t.FieldByName("zhuangtai").SetAsString(kStatusDone);
    t.Post();
    c.bsSkinFileEdit1.SetText(source);
    c.bsSkinDirectoryEdit1.SetText(dir / "other");
    c.bsSkinEdit1.SetText("a.avi");
    c.bsSkinButton4Click();
    Refused("目标文件已转换完毕!", Control::SourceField);
    c.bsSkinEdit1.SetText("a.avi "); // a trailing blank finds nothing; stored trimmed
    c.bsSkinButton4Click();
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(Stored(2, "mbw"), "a.avi");
}

TEST_F(Dialog, EditLoadsTheJobAndSaveWritesThatJob) {
    rig.AddJob(source, dir.Path(), "first.avi", true, 1, 2, 3, 4);
    rig.AddJob(source, "/tmp", "second.avi");
    t.First();
    rig.host.shown.clear();
    m.bsSkinDBGrid1DblClick();
    EXPECT_EQ(c.FDialogMode, kModeEdit);
    EXPECT_EQ(c.bsSkinEdit1.Text(), "first.avi"); // the stored name wins over the proposed one
    EXPECT_EQ(c.bsSkinFileEdit1.Text(), source);
    EXPECT_EQ(rig.host.Texts(), std::vector<std::string>{"选择的范围有可能无效!"});
    EXPECT_EQ(c.bsSkinSpinEdit1.Value(), 1);
    EXPECT_EQ(c.bsSkinSpinEdit4.Value(), 4);
    EXPECT_TRUE(c.bsSkinSpinEdit4.Enabled());
    EXPECT_TRUE(c.bsSkinButton4.Enabled());

    // The other job's name: the opened job receives the values, the other keeps its own.
    c.bsSkinEdit1.SetText("second.avi");
    c.bsSkinCheckRadioBox1.SetChecked(false);
    c.bsSkinButton4Click();
    ASSERT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(Stored(0, "mbw"), "second.avi");
    EXPECT_EQ(Stored(0, "fzhfw"), "");
    EXPECT_EQ(Stored(0, "kss"), "1"); // range texts keep their values
    EXPECT_EQ(Stored(1, "mbl"), "/tmp");
    EXPECT_EQ(c.FDialogMode, kModeAppend);
}

TEST_F(Dialog, EditWithAStoredEntryMissingFromTheLists) {
    rig.AddJob(source, dir.Path(), "x.avi");
    t.First();
    t.Edit();
    t.FieldByName("zhpz").SetAsString("极高");
    t.FieldByName("fbl").SetAsString("gone");
    t.Post();
    m.bsSkinDBGrid1DblClick();
    EXPECT_EQ(c.bsSkinComboBox2.ItemIndex(), -1);
    EXPECT_EQ(c.bsSkinComboBox2.Text(), "高"); // displayed text kept
    EXPECT_EQ(c.bsSkinComboBox1.ItemIndex(), -1);
    EXPECT_EQ(c.bsSkinEdit1.Text(), "x.avi");
}

TEST_F(Dialog, EditIsIgnoredWhileAConversionIsMonitored) {
    rig.AddJob(source, dir.Path(), "x.avi");
    c.Timer1.SetEnabled(true);
    m.bsSkinDBGrid1DblClick();
    EXPECT_FALSE(rig.host.dialogVisible);
    c.Timer1.SetEnabled(false);
}

TEST_F(Dialog, EditOnAnEmptyTableAddsAJob) {
    m.bsSkinDBGrid1DblClick();
    EXPECT_EQ(c.FDialogMode, kModeEdit);
    c.bsSkinFileEdit1.SetText(source);
    c.bsSkinDirectoryEdit1.SetText("/tmp");
    c.bsSkinButton4Click();
    EXPECT_EQ(t.RecordCount(), 1);
}

TEST_F(Dialog, SourceChooserStartsInTheLastSourceFolderWhileItExists) {
    std::string videos = dir / "videos";
    fs::create_directory(videos);
    c.FLastSourceDir = videos;
    rig.host.chooseFile = source;
    c.bsSkinFileEdit1ButtonClick();
    EXPECT_EQ(rig.host.openStartedIn, videos);
    EXPECT_EQ(c.bsSkinFileEdit1.Text(), source);
    EXPECT_EQ(c.bsSkinEdit1.Text(), "in.avi");
    EXPECT_EQ(rig.host.cursor, Cursor::Default);

    fs::remove(videos);
    rig.host.chooseFile.clear();
    c.bsSkinFileEdit1ButtonClick();
    EXPECT_EQ(c.FLastSourceDir, "");
    EXPECT_EQ(rig.host.openStartedIn, "");
    EXPECT_EQ(c.bsSkinFileEdit1.Text(), source); // cancelled: kept
}

TEST_F(Dialog, FolderChooserHelpAndClose) {
    c.bsSkinDirectoryEdit1.SetText(" /tmp ");
    rig.host.chooseFolder = "/srv";
    c.bsSkinDirectoryEdit1ButtonClick();
    EXPECT_EQ(rig.host.folderStartedIn, "/tmp");
    EXPECT_EQ(c.bsSkinDirectoryEdit1.Text(), "/srv");

    c.Label2Click();
    EXPECT_EQ(rig.host.Texts().back(), "帮助文件不存在!");
    WriteFile(dir / "help.doc", "{\\rtf1 help}");
    c.Label2Click();
    EXPECT_EQ(rig.host.opened, std::vector<std::string>{dir / "help.doc"});

    rig.host.dialogVisible = true;
    rig.host.mainEnabled = false;
    EXPECT_FALSE(c.FormCloseQuery());
    EXPECT_FALSE(rig.host.dialogVisible);
    EXPECT_TRUE(rig.host.mainEnabled);
    EXPECT_EQ(rig.host.broughtToFront, 1);
}

TEST(ExtractDir, Table) {
    EXPECT_EQ(ExtractDir("/video/a.avi"), "/video");
    EXPECT_EQ(ExtractDir("/a.avi"), "/");
    EXPECT_EQ(ExtractDir("a.avi"), "");
    EXPECT_EQ(ExtractDir("/视频/周末/a.avi"), "/视频/周末");
}
