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

TEST(SplitOptions, BlanksSeparateAndQuotesGroup) {
    using V = std::vector<std::string>;
    struct Case {
        std::string options;
        V args;
    } cases[] = {
        {"", V{}},
        {"  -ovc   lavc ", V{"-ovc", "lavc"}},
        {"-vf scale=320:240,harddup", V{"-vf", "scale=320:240,harddup"}},
        {"-info name='a b':c=\"d e\"", V{"-info", "name=a b:c=d e"}},
        {"'' x", V{"", "x"}},
        {"-ovc lavc; touch x && y | z > f $(id) `id`",
         V{"-ovc", "lavc;", "touch", "x", "&&", "y", "|", "z", ">", "f", "$(id)", "`id`"}},
        {"a\r\nb\tc", V{"a", "b", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitOptions(c.options), c.args) << c.options;
}

TEST(CommandLine, BothForms) {
    CommandInputs in;
    in.encoderPath = "/prog/mencoder.exe";
    in.sourcePath = "/v/in put.mpg";
    in.outputPath = "/o/out.avi.part";
    in.options = "-ovc lavc";
    const std::string tail = " -noodml '/v/in put.mpg' -of avi -o '/o/out.avi.part' '-ovc' 'lavc'";
    struct Case {
        bool ranged;
        int sh, sm, dh, dm;
        std::string expected;
    } cases[] = {
        {false, 1, 2, 3, 4, "'/prog/mencoder.exe'" + tail},
        {true, 1, 0, 0, 0, "'/prog/mencoder.exe'" + tail},
        {true, 0, 5, 1, 30, "'/prog/mencoder.exe'  -ss 0:5:0 -endpos 1:30:0" + tail},
        {true, 10, 60, 0, 1, "'/prog/mencoder.exe'  -ss 10:60:0 -endpos 0:1:0" + tail},
    };
    for (const auto& c : cases) {
        in.ranged = c.ranged;
        in.startHours = c.sh, in.startMinutes = c.sm, in.durationHours = c.dh,
        in.durationMinutes = c.dm;
        EXPECT_EQ(BuildCommandLine(in), c.expected);
    }
    in.ranged = false;
    in.options.clear();
    EXPECT_EQ(BuildCommandLine(in),
              "'/prog/mencoder.exe' -noodml '/v/in put.mpg' -of avi -o '/o/out.avi.part'");
}

TEST(CommandLine, TheProbeAndHowTheSourceIsDecoded) {
    EXPECT_EQ(BuildProbeCommandLine("/prog/mencoder.exe", "/v/it's.mp4"),
              "'/prog/mencoder.exe' '/v/it'\\''s.mp4' -ovc copy -nosound -frames 1 -o '/dev/null'");
    const std::string fast = "-lavdopts threads=8 -mc 0 -noskip -audio-delay -0.025",
                      safe = "-lavdopts threads=1 -mc 0";
    struct Case {
        double fps;
        std::string options;
    } cases[] = {{25.0, fast}, {25.0004, fast}, {24.975, safe}, {29.97, safe},
                 {30.0, safe}, {50.0, safe},    {1000.0, safe}, {0.0, safe}};
    for (const auto& c : cases) EXPECT_EQ(DecoderOptions(c.fps), c.options) << c.fps;

    // They come after the preset's, so that a preset's own decoder options
    // cannot undo them.
    CommandInputs in;
    in.encoderPath = "/e";
    in.sourcePath = "/s";
    in.outputPath = "/o";
    in.options = "-lavdopts threads=2";
    in.decoderOptions = safe;
    EXPECT_EQ(BuildCommandLine(in), "'/e' -noodml '/s' -of avi -o '/o' '-lavdopts' 'threads=2' "
                                    "'-lavdopts' 'threads=1' '-mc' '0'");
}

TEST(CommandLine, NoCharacterOfANameOrAPresetChangesTheCommand) {
    testing_support::TempDir dir;
    std::string program = dir / "程序 a:b $HOME/";
    std::filesystem::create_directory(program);
    std::filesystem::copy_file(testing_support::FakeEncoderPath(), program + "mencoder.exe");
    std::string folder = dir / "输出 $HOME `id` ;&";
    std::filesystem::create_directory(folder);
    std::string source = dir / "源 it's \"q\" $(touch pwned) `x`;&|.mpg";
    testing_support::WriteFile(source, "x");
    std::string name = "周末 $PATH 'a' ;b&.avi";
    CommandInputs in;
    in.encoderPath = program + "mencoder.exe";
    in.sourcePath = source;
    in.outputPath = TargetPath(folder, name);
    in.options = "-fake-record '" + dir.Path() + "args.txt' ; touch " + dir.Path() +
                 "pwned2 && touch " + dir.Path() + "pwned3 $(touch " + dir.Path() + "pwned4)";
    HiddenShell shell;
    ASSERT_TRUE(shell.Open(program));
    shell.Send(BuildCommandLine(in));
    for (int i = 0; i < 300 && !std::filesystem::exists(in.outputPath); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string args = testing_support::ReadFile(dir / "args.txt");
    EXPECT_NE(args.find("-noodml\n" + source + "\n-of\navi\n-o\n" + in.outputPath + "\n"),
              std::string::npos)
        << args;
    EXPECT_NE(args.find("\n;\ntouch\n"), std::string::npos) << args;
    EXPECT_TRUE(std::filesystem::exists(in.outputPath));
    for (const char* planted : {"pwned", "pwned2", "pwned3", "pwned4"})
        EXPECT_FALSE(std::filesystem::exists(dir / planted)) << planted;
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    platform::EndStartedShells(3000);
}
