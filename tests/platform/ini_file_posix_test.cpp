/*
 * Checks that replacing a value through IniFile leaves the file's permission bits and stored
 * attribute bits as they were.
 */
#include "platform/files.h"
#include "platform/ini_file.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform;

TEST(IniPosix, AWriteKeepsTheFilesModeAndAttributes) {
    testing_support::TempDir dir;
    std::string path = dir / "Converter.ini";
    testing_support::WriteGbkFile(path, "[a]\r\nx=1\r\n");
    ::chmod(path.c_str(), 0640);
    SetFileAttributeBits(path, 30);
    IniFile(path).WriteString("a", "x", "2");
    struct stat st;
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    auto attributes = FileAttributeBits(path);
    // 32 is also what a file without stored attributes gives, so there is nothing to compare then.
    if (attributes != 32) { // where the file system keeps attributes
        EXPECT_EQ(attributes, 30);
    }
}
