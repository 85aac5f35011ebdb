#include "child_process.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using platform::IniFile;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

int RunCarry(const std::string& shipped, const std::string& target) {
    return testing_support::ChildProcess(TAVU_CARRY_SETTINGS, {shipped, target}).Wait();
}

std::string Gbk(const std::string& utf8) {
    return platform::Utf8ToGb18030(utf8);
}

const std::string kShipped = Gbk("; 设置\r\n[Types]\r\nTypes=A\\B\\C\r\nTypes-1=2\r\n"
                                 "[Quality]\r\nQuality-1=1\r\n[Scale]\r\nScale-1=0\r\n"
                                 "[FilePath]\r\nTargetFile=\r\nSounceFile=\r\n"
                                 "[parameter]\r\n1-1-1=-ovc lavc new\r\n");

struct CarryCase {
    const char* name;
    std::optional<std::string> existing; // the program folder's file before the build
    std::string expected;                // after it
};

void PrintTo(const CarryCase& c, std::ostream* os) {
    *os << c.name;
}

std::string ShippedWith(const std::string& from, const std::string& to) {
    std::string s = kShipped;
    s.replace(s.find(from), from.size(), to);
    return s;
}

const CarryCase kCases[] = {
    {"FirstBuildLaysTheShippedFile", std::nullopt, kShipped},
    {"RebuildKeepsAllFiveSelections",
     Gbk("[Types]\r\nTypes-1=0\r\n[Quality]\r\nQuality-1=2\r\n[Scale]\r\nScale-1=1\r\n"
         "[FilePath]\r\nTargetFile=/视频/输出\r\nSounceFile=/源\r\n[parameter]\r\n1-1-1=old\r\n"),
     Gbk("; 设置\r\n[Types]\r\nTypes=A\\B\\C\r\nTypes-1=0\r\n[Quality]\r\nQuality-1=2\r\n"
         "[Scale]\r\nScale-1=1\r\n[FilePath]\r\nTargetFile=/视频/输出\r\nSounceFile=/源\r\n"
         "[parameter]\r\n1-1-1=-ovc lavc new\r\n")},
    {"KeysMissingFromTheOldFileKeepTheShippedValue", "[Scale]\r\nScale-1=2\r\n",
     ShippedWith("Scale-1=0", "Scale-1=2")},
    {"OnlyTheFiveRememberedKeysCarry",
     "[Types]\r\nTypes=X\\Y\r\nExtra=1\r\n[parameter]\r\n1-1-1=edited\r\n", kShipped},
    {"BlanksAroundAFolderSurvive", "[FilePath]\r\nTargetFile=\" /tmp/a b \"\r\n",
     ShippedWith("TargetFile=\r\n", "TargetFile=\" /tmp/a b \"\r\n")},
    {"AnUnreadableOldFileLaysTheShippedFile", "\xFF\xFE\x00\xD8[\x00", kShipped},
};

struct Carry : ::testing::TestWithParam<CarryCase> {
    TempDir dir;
    std::string shipped = dir / "shipped.ini";
    std::string target = dir / testing_support::NativePath("program/Converter.ini");
    void SetUp() override {
        std::filesystem::create_directory(testing_support::FsPath(dir / "program"));
        WriteFile(shipped, kShipped);
    }
};

} // namespace

TEST_P(Carry, TheBuildLaysTheShippedFileAndKeepsTheSelections) {
    const CarryCase& c = GetParam();
    if (c.existing) WriteFile(target, *c.existing);
    ASSERT_EQ(RunCarry(shipped, target), 0);
    EXPECT_EQ(ReadFile(target), c.expected);
    EXPECT_FALSE(platform::FileExists(target + ".carry~"));
    // A second build with nothing changed leaves the file alone.
    std::string before = dir / "before.ini"; // a second name of the same file
    std::filesystem::create_hard_link(testing_support::FsPath(target),
                                      testing_support::FsPath(before));
    ASSERT_EQ(RunCarry(shipped, target), 0);
    EXPECT_TRUE(platform::IsSameFile(target, before));
    EXPECT_EQ(ReadFile(target), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, Carry, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The delivered settings file, through the program's own writes and a
// rebuild, as it happens in the build's program folder.
TEST(CarrySettings, ARebuildKeepsWhatTheProgramSaved) {
    TempDir dir;
    const std::string shipped = std::string(TAVU_DATA_DIR) + "/Converter.ini";
    const std::string target = dir / "Converter.ini";
    ASSERT_EQ(RunCarry(shipped, target), 0);
    ASSERT_EQ(ReadFile(target), ReadFile(shipped));
    struct Saved {
        const char *section, *key, *value;
    };
    const Saved saved[] = {
        {"Types", "Types-1", "3"},
        {"Quality", "Quality-1", "0"},
        {"Scale", "Scale-1", "2"},
        {"FilePath", "TargetFile", "/home/用户/视频"},
        {"FilePath", "SounceFile", "/media/源 文件"},
    };
    IniFile ini(target);
    for (const Saved& s : saved) ini.WriteString(s.section, s.key, s.value);

    ASSERT_EQ(RunCarry(shipped, target), 0);

    for (const Saved& s : saved) EXPECT_EQ(ini.ReadString(s.section, s.key, "<none>"), s.value);
    EXPECT_EQ(ini.ReadString("parameter", "2-3-1", ""),
              IniFile(shipped).ReadString("parameter", "2-3-1", "<none>"));
}
