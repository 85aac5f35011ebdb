/*
 * Checks where settings and job data are kept by pointing APPDATA and LOCALAPPDATA at temporary
 * folders and comparing the returned paths. The settings test walks one shipped file through three
 * states in order: absent, writable, then read-only, where a copy takes over. Each step relies on
 * the files left by the one before.
 */
#include "platform/settings_location.h"

#include "child_process.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace platform;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::SetReadOnly;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {
const std::string kShipped = "[Types]\r\nTypes-1=0\r\n";

// Cuts the last character of TempDir's path, its separator, because Windows holds these variables
// without a trailing backslash.
std::string WithoutSeparator(const TempDir& dir) {
    return dir.Path().substr(0, dir.Path().size() - 1);
}
} // namespace

TEST(SettingsLocation, TheProgramFoldersFileWhileItMayBeWrittenElseACopyInAppData) {
    TempDir program, appData;
    ScopedEnv env("APPDATA", WithoutSeparator(appData).c_str());
    std::string shipped = program / "Converter.ini";
    // With no shipped file there is nothing to use or copy, so the result is empty.
    EXPECT_EQ(UserSettingsPath(program.Path(), "Converter.ini"), std::nullopt);

    WriteFile(shipped, kShipped);
    EXPECT_EQ(UserSettingsPath(program.Path(), "Converter.ini"), shipped);

    SetReadOnly(shipped, true);
    std::string copy = appData / "tavu-converter\\Converter.ini";
    EXPECT_EQ(UserSettingsPath(program.Path(), "Converter.ini"), copy);
    EXPECT_EQ(ReadFile(copy), kShipped);
    // Makes the copy differ from the shipped file, so a second copying would show as 0 instead of
    // 2.
    IniFile(copy).WriteString("Types", "Types-1", "2");
    // The earlier copy, with the user's choice, is kept.
    EXPECT_EQ(UserSettingsPath(program.Path(), "Converter.ini"), copy);
    EXPECT_EQ(IniFile(copy).ReadString("Types", "Types-1", ""), "2");
    EXPECT_EQ(ReadFile(shipped), kShipped);
    // Windows refuses to delete a file that has the read-only attribute, so it is cleared before
    // the folders are cleaned up.
    SetReadOnly(shipped, false);
}

TEST(SettingsLocation, TheJobStoreLivesInLocalAppData) {
    TempDir local;
    // The folder "deeper" does not exist yet, so the call must create two levels.
    ScopedEnv env("LOCALAPPDATA", (WithoutSeparator(local) + "\\deeper").c_str());
    auto path = UserDataPath("jobs.sqlite");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, local / "deeper\\tavu-converter\\jobs.sqlite");
    EXPECT_TRUE(DirectoryExists(local / "deeper\\tavu-converter"));
}
