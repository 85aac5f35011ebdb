#include "engine/command_line.h"
#include "engine/hidden_shell.h"
#include "platform/process.h"
#include "test_support.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace engine;

TEST(TargetName, Validity) {
    std::string cn130;
    for (int i = 0; i < 130; ++i) cn130 += "视";
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {std::string(260, 'a'), true},
        {std::string(261, 'a'), false},
        {cn130, true},
        {cn130 + "频", false},
        {"a:b.avi", false},
        {"a/b.avi", false},
        {"a\"b", false},
        {"a\\b", false},
        {"a*b", false},
        {"a?b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"周末 $`'&;.avi", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidTargetName(c.name), c.valid) << c.name;
}

TEST(TargetPath, TrimsAndJoinsWithOneSeparator) {
    EXPECT_EQ(TargetPath("/out ", " a.avi"), "/out/a.avi");
    EXPECT_EQ(TargetPath("/", "a.avi"), "//a.avi");
}

TEST(CommandLine, BothForms) {
    CommandInputs in;
    in.sourcePath = "/v/in put.mpg";
    in.targetPath = "/o/out.avi";
    in.options = "-ovc lavc";
    struct Case {
        bool checked;
        int sh, sm, dh, dm;
        std::string expected;
    } cases[] = {
        {false, 1, 2, 3, 4,
         "mencoder.exe -noodml '/v/in put.mpg' -of avi -o '/o/out.avi' -ovc lavc"},
        {true, 1, 0, 0, 0,
         "mencoder.exe -noodml '/v/in put.mpg' -of avi -o '/o/out.avi' -ovc lavc"},
        {true, 0, 5, 1, 30,
         "mencoder.exe  -ss 0:5:0 -endpos 1:30:0 -noodml '/v/in put.mpg' -of avi -o '/o/out.avi' "
         "-ovc lavc"},
        {true, 10, 60, 0, 1,
         "mencoder.exe  -ss 10:60:0 -endpos 0:1:0 -noodml '/v/in put.mpg' -of avi -o '/o/out.avi' "
         "-ovc lavc"},
    };
    for (const auto& c : cases) {
        in.rangeChecked = c.checked;
        in.startHours = c.sh, in.startMinutes = c.sm, in.durationHours = c.dh,
        in.durationMinutes = c.dm;
        EXPECT_EQ(BuildCommandLine(in), c.expected);
    }
    in.rangeChecked = false;
    in.options.clear();
    EXPECT_EQ(BuildCommandLine(in),
              "mencoder.exe -noodml '/v/in put.mpg' -of avi -o '/o/out.avi' ");
}

TEST(CommandLine, NoCharacterOfANameChangesTheCommand) {
    testing_support::TempDir dir;
    std::filesystem::copy_file(testing_support::FakeEncoderPath(), dir / "mencoder.exe");
    std::string folder = dir / "输出 $HOME `id` ;&";
    std::filesystem::create_directory(folder);
    std::string source = dir / "源 it's \"q\" $(touch pwned) `x`;&|.mpg";
    testing_support::WriteFile(source, "x");
    std::string name = "周末 $PATH 'a' ;b&.avi";
    CommandInputs in;
    in.sourcePath = source;
    in.targetPath = TargetPath(folder, name);
    in.options = "-fake-record " + dir.Path() + "args.txt";
    HiddenShell shell;
    shell.OpenShell(dir.Path());
    shell.SendCommand(shell.FInWrite, BuildCommandLine(in));
    for (int i = 0; i < 300 && !std::filesystem::exists(in.targetPath); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string args = testing_support::ReadFile(dir / "args.txt");
    EXPECT_NE(args.find("-noodml\n" + source + "\n-of\navi\n-o\n" + in.targetPath + "\n"),
              std::string::npos)
        << args;
    EXPECT_TRUE(std::filesystem::exists(in.targetPath));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    platform::KillProcessesByName(platform::ShellProcessNames().front());
    shell.CloseShell();
}
