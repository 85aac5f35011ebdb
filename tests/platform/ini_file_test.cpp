#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform;
using testing_support::TempDir;

namespace {

struct Ini : ::testing::Test {
    TempDir dir;
    std::string path = dir / "Converter.ini";
    IniFile ini{path};
    void Write(const std::string& utf8) { testing_support::WriteGbkFile(path, utf8); }
    std::string Read(const std::string& s, const std::string& k) {
        return ini.ReadString(s, k, "<none>");
    }
    std::string Content() { return testing_support::ReadGbkFile(path); }
};

} // namespace

TEST_F(Ini, ReaderRules) {
    Write("top=before any section\r\n"
          "; a comment\r\n"
          "[Types]\r\n"
          "Types = 176x144\\320x240 \r\n"
          "no equals sign here\r\n"
          "Quoted=\"  keep inner blanks  \"\r\n"
          "Dup=first\r\n"
          "Dup=second\r\n"
          "Empty=\r\n"
          "[Other]\n"
          "Last=no final newline");
    EXPECT_EQ(Read("types", "TYPES"), "176x144\\320x240");
    EXPECT_EQ(Read("Types", "Quoted"), "  keep inner blanks  ");
    EXPECT_EQ(Read("Types", "Dup"), "first");
    EXPECT_EQ(Read("Types", "Empty"), "");
    EXPECT_EQ(Read("Types", "top"), "<none>");
    EXPECT_EQ(Read("Types", "no equals sign here"), "<none>");
    EXPECT_EQ(Read("Missing", "Types"), "<none>");
    EXPECT_EQ(Read("Other", "Last"), "no final newline");
    EXPECT_EQ(IniFile(dir / "absent.ini").ReadString("a", "b", "def"), "def");
}

TEST_F(Ini, LongValuesComeBackCutTo2047Bytes) {
    Write("[parameter]\r\n1-1-1=" + std::string(3000, 'o') +
          "\r\n[cn]\r\nk=" + std::string(1, 'a') +
          [] {
              std::string s;
              for (int i = 0; i < 1100; ++i) s += "中";
              return s;
          }() +
          "\r\n");
    EXPECT_EQ(Read("parameter", "1-1-1"), std::string(2047, 'o'));
    std::string cn = Read("cn", "k");
    EXPECT_EQ(GbkLength(cn), 2047u); // 'a' + 1023 characters, none cut in half
}

TEST_F(Ini, EveryReadSeesTheFileAsItIsNow) {
    Write("[FilePath]\r\nTargetFile=/a\r\n");
    EXPECT_EQ(Read("FilePath", "TargetFile"), "/a");
    Write("[FilePath]\r\nTargetFile=/b\r\n");
    EXPECT_EQ(Read("FilePath", "TargetFile"), "/b");
}

TEST_F(Ini, WritesKeepEveryOtherLine) {
    Write(
        "; "
        "settings\r\n[Types]\r\nTypes=A\\B\r\nTypes-1=0\r\n\r\n[FilePath]\r\nTargetFile=/old\r\n");
    ini.WriteString("types", "Types-1", "2");
    ini.WriteString("FilePath", "SounceFile", "/视频");
    ini.WriteString("Scale", "Scale-1", "-1");
    EXPECT_EQ(Content(), "; settings\r\n[Types]\r\nTypes=A\\B\r\nTypes-1=2\r\n\r\n[FilePath]\r\n"
                         "TargetFile=/old\r\nSounceFile=/视频\r\n[Scale]\r\nScale-1=-1\r\n");
    EXPECT_EQ(Read("FilePath", "SounceFile"), "/视频");
    // Stored in GBK on disk.
    EXPECT_NE(testing_support::ReadFile(path).find(Utf8ToGb18030("视频")), std::string::npos);
}

TEST_F(Ini, LfFilesStayLfAndAMissingFileIsCreated) {
    Write("[a]\nx=1");
    ini.WriteString("a", "y", "2");
    EXPECT_EQ(Content(), "[a]\nx=1\ny=2");
    IniFile fresh(dir / "new.ini");
    fresh.WriteString("s", "k", "v");
    EXPECT_EQ(fresh.ReadString("s", "k", ""), "v");
}

TEST_F(Ini, ARefusedWriteRaisesAndChangesNothing) {
    Write("[Types]\r\nTypes-1=0\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    try {
        ini.WriteString("Types", "Types-1", "1");
        FAIL() << "no error";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(Content(), "[Types]\r\nTypes-1=0\r\n");
    struct stat st;
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_FALSE(FileExists(path + ".new~"));
}

TEST_F(Ini, AWriteKeepsTheFilesModeAndAttributes) {
    Write("[a]\r\nx=1\r\n");
    ::chmod(path.c_str(), 0640);
    SetFileAttributes(path, 30);
    ini.WriteString("a", "x", "2");
    struct stat st;
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    auto attributes = GetFileAttributes(path);
    if (attributes != 32) { // where the file system keeps attributes
        EXPECT_EQ(attributes, 30);
    }
}
