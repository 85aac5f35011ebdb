#include "engine/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace engine;
using testing_support::TempDir;

namespace {

std::vector<std::string> Entries(const std::string& list) {
    TComboBox combo;
    FillComboFromList(combo, list);
    return combo.Items();
}

struct Settings : ::testing::Test {
    TempDir dir;
    std::string path = dir / "Converter.ini";
    platform::IniFile ini{path};
    testing_support::ScriptedHost host;
    JobParameters p{host};
    OpenDialogState chooser;
    void Write(const std::string& utf8) { testing_support::WriteGbkFile(path, utf8); }
};

const std::string kFull = "[Types]\r\nTypes=A\\B\\C\r\nTypes-1=0\r\n"
                          "[Quality]\r\nQuality0=高\\中\\低\r\nQuality-1=2\r\n"
                          "[Scale]\r\nScale0=4:3\\16:9\r\nScale-1=1\r\n";

} // namespace

TEST(FillComboFromList, ReversesAndKeepsEmptyEntries) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Entries("A\\B\\C"), (V{"C", "B", "A"}));
    EXPECT_EQ(Entries("A\\B\\"), (V{"", "B", "A"}));
    EXPECT_EQ(Entries("A"), (V{"A", ""}));
    EXPECT_EQ(Entries(""), (V{"", ""}));
    EXPECT_EQ(Entries("\\A"), (V{"A", ""}));
    EXPECT_EQ(Entries("高清\\标清"), (V{"标清", "高清"}));
}

TEST_F(Settings, LoadFillsListsSelectionsAndFolders) {
    Write(kFull + "[FilePath]\r\nTargetFile=" + dir.Path() + "\r\nSounceFile=" + dir.Path() +
          "\r\n");
    LoadSettings(ini, p, chooser);
    EXPECT_EQ(p.bsSkinComboBox1.Items(), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(p.bsSkinComboBox1.Text(), "C");
    EXPECT_EQ(p.bsSkinComboBox2.Text(), "高");
    EXPECT_EQ(p.bsSkinComboBox3.Text(), "4:3");
    EXPECT_EQ(p.bsSkinDirectoryEdit1.Text(), dir.Path());
    EXPECT_EQ(chooser.initialDir, dir.Path());
    EXPECT_EQ(ParameterKey(p), "3-1-2");
}

TEST_F(Settings, PositionsOutsideTheListSelectNothing) {
    Write("[Types]\r\nTypes=A\\B\\C\r\nTypes-1=5\r\n[Quality]\r\nQuality0=High\r\nQuality-1=1\r\n"
          "[Scale]\r\nScale-1=-1\r\n[FilePath]\r\nTargetFile=/no/such/folder\r\n");
    LoadSettings(ini, p, chooser);
    EXPECT_EQ(p.bsSkinComboBox1.ItemIndex(), -1);
    EXPECT_EQ(p.bsSkinComboBox1.Text(), kDefaultDeviceText);
    EXPECT_EQ(p.bsSkinComboBox2.ItemIndex(), 1); // the empty entry after "High"
    EXPECT_EQ(p.bsSkinComboBox3.Items(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(p.bsSkinDirectoryEdit1.Text(), "");
    EXPECT_EQ(host.shown.size(), 0u);
    EXPECT_EQ(ParameterKey(p), "2-0-0");
}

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
        JobParameters fresh(host);
        Write(c.ini + "[FilePath]\r\nTargetFile=" + dir.Path() + "\r\n");
        try {
            LoadSettings(ini, fresh, chooser);
            ADD_FAILURE() << "no error";
        } catch (const platform::ConversionError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        EXPECT_FALSE(fresh.bsSkinComboBox1.Items().empty());
        EXPECT_EQ(fresh.bsSkinComboBox2.Items().size() == 2, c.qualityFilled);
        EXPECT_EQ(!fresh.bsSkinComboBox3.Items().empty(), c.scaleFilled);
        EXPECT_EQ(fresh.bsSkinDirectoryEdit1.Text(), "");
    }
}

TEST_F(Settings, SaveWritesSelectionsAndFolders) {
    Write(kFull + "[FilePath]\r\nSounceFile=/kept\r\nTargetFile=/old\r\n");
    LoadSettings(ini, p, chooser);
    p.bsSkinComboBox1.SetItemIndex(7); // nothing selected
    p.bsSkinDirectoryEdit1.SetText("");
    SaveSettings(ini, p, "  ");
    EXPECT_EQ(ini.ReadString("Types", "Types-1", ""), "-1");
    EXPECT_EQ(ini.ReadString("Quality", "Quality-1", ""), "2");
    EXPECT_EQ(ini.ReadString("FilePath", "SounceFile", ""), "/kept"); // no job saved in this run
    EXPECT_EQ(ini.ReadString("FilePath", "TargetFile", "<none>"), "");
    SaveSettings(ini, p, "/视频/新");
    EXPECT_EQ(ini.ReadString("FilePath", "SounceFile", ""), "/视频/新");
}

TEST_F(Settings, OptionLookupFollowsTheShownPositions) {
    Write(kFull + "[parameter]\r\n3-1-2=-ovc lavc\r\n");
    LoadSettings(ini, p, chooser);
    EXPECT_EQ(LookupOptions(ini, p), "-ovc lavc");
    p.bsSkinComboBox3.SetItemIndex(0);
    EXPECT_EQ(LookupOptions(ini, p), ""); // no key for 3-1-1
}
