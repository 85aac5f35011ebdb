/*
 * Tests how the converter's settings move between an ini file and the job form. Loading splits
 * each backslash-separated list into a choice list in reverse order, applies the stored zero-based
 * position, then takes the folders; saving writes positions and folders back. A parameter key
 * joins the quality, resolution and aspect positions, each raised by one, so 0 stands for no
 * selection. The fixture's ini object, form and chooser state are shared by the steps of a test,
 * which writes the file before it loads.
 */
#include "engine/settings.h"
#include "platform/text.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace engine;
using testing_support::TempDir;

namespace {

std::vector<std::string> Entries(const std::string& list) {
    ChoiceList combo;
    FillListFromValue(combo, list);
    return combo.Items();
}

// Members initialise in declaration order, and later ones depend on earlier ones: path needs dir,
// ini needs path, and the form needs host. Keep that order when adding fields. The ini object
// exists before a test writes the file, so reads must reflect what is on disk by then.
struct Settings : ::testing::Test {
    TempDir dir;
    std::string path = dir / "Converter.ini";
    platform::IniFile ini{path};
    testing_support::ScriptedHost host;
    JobForm p{host};
    SourceChooserState chooser;
    void Write(const std::string& utf8) { testing_support::WriteGbkFile(path, utf8); }
};

// Positions count in the reversed lists. Quality0 becomes 低, 中, 高, so position 2 selects 高; Scale0
// becomes 16:9, 4:3, so position 1 selects 4:3; Types position 0 selects C.
const std::string kFull = "[Types]\r\nTypes=A\\B\\C\r\nTypes-1=0\r\n"
                          "[Quality]\r\nQuality0=高\\中\\低\r\nQuality-1=2\r\n"
                          "[Scale]\r\nScale0=4:3\\16:9\r\nScale-1=1\r\n";

} // namespace

TEST(FillListFromValue, ReversesAndKeepsEmptyEntries) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Entries("A\\B\\C"), (V{"C", "B", "A"}));
    EXPECT_EQ(Entries("A\\B\\"), (V{"", "B", "A"}));
    // A value without a separator still gives two entries, the second one empty, so "A" and "\A"
    // fill the list identically.
    EXPECT_EQ(Entries("A"), (V{"A", ""}));
    EXPECT_EQ(Entries(""), (V{"", ""}));
    EXPECT_EQ(Entries("\\A"), (V{"A", ""}));
    EXPECT_EQ(Entries("高清\\标清"), (V{"标清", "高清"}));
}

TEST_F(Settings, LoadFillsListsSelectionsAndFolders) {
    Write(kFull + "[FilePath]\r\nTargetFile=" + dir.Path() + "\r\nSounceFile=" + dir.Path() +
          "\r\n");
    LoadSettings(ini, p, chooser);
    EXPECT_EQ(p.resolution.Items(), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(p.resolution.Text(), "C");
    EXPECT_EQ(p.quality.Text(), "高");
    EXPECT_EQ(p.aspect.Text(), "4:3");
    EXPECT_EQ(p.targetFolder.Text(), dir.Path());
    EXPECT_EQ(chooser.initialDir, dir.Path());
    // Quality 2, resolution 0 and aspect 1 each gain one and are joined in that order, giving
    // 3-1-2.
    EXPECT_EQ(ParameterKey(p.quality.Index(), p.resolution.Index(), p.aspect.Index()), "3-1-2");
}

TEST_F(Settings, PositionsOutsideTheListSelectNothing) {
    Write("[Types]\r\nTypes=A\\B\\C\r\nTypes-1=5\r\n[Quality]\r\nQuality0=High\r\nQuality-1=1\r\n"
          "[Scale]\r\nScale-1=-1\r\n[FilePath]\r\nTargetFile=/no/such/folder\r\n");
    LoadSettings(ini, p, chooser);
    EXPECT_EQ(p.resolution.Index(), -1);
    // With no selection the text falls back to the default device text instead of staying empty.
    EXPECT_EQ(p.resolution.Text(), kDefaultDeviceText);
    EXPECT_EQ(p.quality.Index(), 1); // the empty entry after "High"
    EXPECT_EQ(p.aspect.Items(), (std::vector<std::string>{"", ""}));
    // A target folder that does not exist is dropped without showing the user a message.
    EXPECT_EQ(p.targetFolder.Text(), "");
    EXPECT_EQ(host.shown.size(), 0u);
    // Quality index 1 becomes 2, while the two unselected lists have index -1 and become 0.
    EXPECT_EQ(ParameterKey(p.quality.Index(), p.resolution.Index(), p.aspect.Index()), "2-0-0");
}

// The load runs through types, quality, scale and then folders. Each list is filled before its
// position is converted, so the list with the bad position is still filled while later steps leave
// their controls untouched. A missing position reads as empty text and fails just like "abc".
TEST_F(Settings, ABadPositionEndsTheLoadAtThatStep) {
    struct Case {
        std::string ini, error;
        bool qualityFilled, scaleFilled;
    } cases[] = {
        {"[Types]\r\nTypes=A\\B\r\nTypes-1=abc\r\n[Quality]\r\nQuality0=Q\r\nQuality-1=0\r\n",
         "'abc' is not a valid integer value", false, false},
        {"[Types]\r\nTypes=A\r\nTypes-1=0\r\n[Quality]\r\nQuality0=Q\r\n[Scale]\r\nScale0="
         "S\r\nScale-1=0\r\n",
         "'' is not a valid integer value", true, false},
    };
    for (const auto& c : cases) {
        // A new form for each case keeps lists filled by the previous case from hiding a step that
        // did not run.
        JobForm fresh(host);
        Write(c.ini + "[FilePath]\r\nTargetFile=" + dir.Path() + "\r\n");
        try {
            LoadSettings(ini, fresh, chooser);
            ADD_FAILURE() << "no error";
        } catch (const platform::ConversionError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        EXPECT_FALSE(fresh.resolution.Items().empty());
        EXPECT_EQ(fresh.quality.Items().size() == 2, c.qualityFilled);
        EXPECT_EQ(!fresh.aspect.Items().empty(), c.scaleFilled);
        // The stored folder exists, so an empty text here shows that the folder step was not
        // reached, not that the folder was rejected.
        EXPECT_EQ(fresh.targetFolder.Text(), "");
    }
}

TEST_F(Settings, SaveWritesSelectionsAndFolders) {
    Write(kFull + "[FilePath]\r\nSounceFile=/kept\r\nTargetFile=/old\r\n");
    LoadSettings(ini, p, chooser);
    p.resolution.SetIndex(7); // nothing selected
    p.targetFolder.SetText("");
    SaveSettings(ini, p, "  ");
    // Index 7 lies beyond the three entries, so the selection becomes -1 and is stored as such.
    EXPECT_EQ(ini.ReadString("Types", "Types-1", ""), "-1");
    EXPECT_EQ(ini.ReadString("Quality", "Quality-1", ""), "2");
    EXPECT_EQ(ini.ReadString("FilePath", "SounceFile", ""), "/kept"); // no job saved in this run
    EXPECT_EQ(ini.ReadString("FilePath", "TargetFile", "<none>"), "");
    SaveSettings(ini, p, "/视频/新");
    EXPECT_EQ(ini.ReadString("FilePath", "SounceFile", ""), "/视频/新");
}

TEST_F(Settings, ARefusedFolderCostsNoOtherValueAndIsNamed) {
    Write(kFull + "[FilePath]\r\nSounceFile=/kept\r\nTargetFile=/old\r\n");
    LoadSettings(ini, p, chooser);
    p.quality.SetIndex(0);
    p.targetFolder.SetText("/新");
    // A line break inside a value would split the ini line, so that folder is refused and reported
    // in the returned list while its old value stays.
    EXPECT_EQ(SaveSettings(ini, p, "/a\nb"),
              std::vector<std::string>{"源文件夹名称含有换行符,未保存"});
    EXPECT_EQ(ini.ReadString("FilePath", "SounceFile", ""), "/kept");
    EXPECT_EQ(ini.ReadString("FilePath", "TargetFile", ""), "/新"); // written after the refusal
    EXPECT_EQ(ini.ReadString("Quality", "Quality-1", ""), "0");
    p.targetFolder.SetText("/x\r");
    EXPECT_EQ(SaveSettings(ini, p, "/源"),
              std::vector<std::string>{"目标文件夹名称含有换行符,未保存"});
    EXPECT_EQ(ini.ReadString("FilePath", "SounceFile", ""), "/源");
    EXPECT_EQ(ini.ReadString("FilePath", "TargetFile", ""), "/新");
}

TEST_F(Settings, AFileSavedAsUtf8WithoutAMarkReadsAndStaysUtf8) {
    // Written as raw UTF-8 bytes, unlike the fixture's Write, so loading has to recognise the
    // encoding from the content.
    testing_support::WriteFile(path, kFull +
                                         "[parameter]\r\n2-3-1=-x\r\n"
                                         "[FilePath]\r\nTargetFile=" +
                                         dir.Path() + "\r\n");
    LoadSettings(ini, p, chooser);
    EXPECT_EQ(p.quality.Items(), (std::vector<std::string>{"低", "中", "高"}));
    EXPECT_EQ(p.aspect.Items(), (std::vector<std::string>{"16:9", "4:3"}));
    EXPECT_EQ(UnreadableSettingLines(ini), "");
    std::string folder = dir.Path() + "视频";
    std::filesystem::create_directory(folder);
    p.targetFolder.SetText(folder);
    EXPECT_TRUE(SaveSettings(ini, p, "").empty());
    std::string bytes = testing_support::ReadFile(path);
    EXPECT_NE(bytes.find("TargetFile=" + folder + "\r\n"), std::string::npos); // UTF-8 still
    EXPECT_NE(bytes.find("Quality0=高\\中\\低"), std::string::npos);
}

TEST_F(Settings, ListAndPresetLinesThatDoNotDecodeAreNamedOnce) {
    // GBK with one line of stray bytes in a list and one in a preset; the
    // comment's stray bytes cost nothing anybody sees.
    testing_support::WriteFile(path, platform::Utf8ToGb18030("[Types]\r\nTypes=A\\B\r\n") +
                                         "[Quality]\r\nQuality0=\x81\r\n[parameter]\r\n"
                                         "1-1-1=\xFF\xFF\r\n[FilePath]\r\n;\x81\r\n");
    EXPECT_EQ(UnreadableSettingLines(ini),
              "设置文件 " + path + " 的第 4、6 行无法读取(文字编码不对),已略过。");
}

TEST_F(Settings, OptionLookupFollowsTheJobsChoicesInTheShownLists) {
    Write(kFull + "[parameter]\r\n3-1-2=-ovc lavc\r\n");
    LoadSettings(ini, p, chooser);
    Job job;
    job.resolution = "c"; // by text, letter case ignored
    job.quality = "高";
    job.aspect = "4:3";
    EXPECT_EQ(ParameterKeyOf(p, job), "3-1-2");
    EXPECT_EQ(LookupOptions(ini, p, job), "-ovc lavc");
    // The form still has 4:3 selected, so a key ending in 1 shows that the job's own choice is
    // looked up.
    job.aspect = "16:9";
    EXPECT_EQ(LookupOptions(ini, p, job), ""); // no key for 3-1-1
    job.quality = "gone";
    // A choice no longer in its list counts as index -1, which turns its part of the key into 0
    // and leaves the others intact.
    EXPECT_EQ(ParameterKeyOf(p, job), "0-1-1");
}
