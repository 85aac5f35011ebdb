/*
 * Checks on Windows that a write keeps the hidden and system bits of a settings file, and that the
 * read-only bit makes it fail with the old value kept.
 */
#include "platform/files.h"
#include "platform/ini_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
constexpr int kReadOnly = 1, kHidden = 2, kSystem = 4;
}

TEST(IniWindows, AWriteKeepsTheFilesAttributesAndAReadOnlyFileRefusesIt) {
    testing_support::TempDir dir;
    std::string path = dir / "Converter.ini";
    testing_support::WriteGbkFile(path, "[a]\r\nx=1\r\n");
    ASSERT_TRUE(SetFileAttributeBits(path, kHidden | kSystem));
    IniFile(path).WriteString("a", "x", "2");
    EXPECT_EQ(IniFile(path).ReadString("a", "x", ""), "2");
    // Masked, because Windows may report further bits.
    EXPECT_EQ(*FileAttributeBits(path) & (kHidden | kSystem), kHidden | kSystem);

    ASSERT_TRUE(SetFileAttributeBits(path, kReadOnly));
    EXPECT_FALSE(MayWriteFile(path));
    EXPECT_THROW(IniFile(path).WriteString("a", "x", "3"), IniWriteError);
    EXPECT_EQ(IniFile(path).ReadString("a", "x", ""), "2");
    // Clears read-only again, since Windows refuses to delete such a file.
    SetFileAttributeBits(path, 32);
}
