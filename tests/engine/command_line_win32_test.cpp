// The command line against cmd: names and presets hold its syntax.
#include "engine/command_line.h"
#include "engine/hidden_shell.h"
#include "engine/job_editor.h"
#include "engine/job_form.h"
#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace engine;
using testing_support::FsPath;

// A path typed with '/' names the same folders as one with '\\'.
TEST(MakeTargetName, EitherSlashSeparatesFolders) {
    struct Case {
        const char *source, *name, *folder;
    } cases[] = {
        {"C:\\film\\x\\y.wmv", "y.avi", "C:\\film\\x"},
        {"C:/film/x/y.wmv", "y.avi", "C:/film/x"},
        {"C:\\film/x\\y.wmv", "y.avi", "C:\\film/x"},
        {"\\\\server\\share/周末.mp4", "周末.avi", "\\\\server\\share"},
    };
    // The folder comes back with its slashes as typed, without the last one: "C:\film/x\y.wmv" is
    // cut at its final backslash and gives "C:\film/x" and "y.avi".
    for (const auto& c : cases) {
        EXPECT_EQ(MakeTargetName(c.source), c.name) << c.source;
        EXPECT_EQ(ExtractDir(c.source), c.folder) << c.source;
    }
}

TEST(CommandLine, NoCharacterOfANameOrAPresetChangesTheCommand) {
    testing_support::TempDir dir;
    // The trailing backslash lets the encoder's file name be appended directly.
    std::string program = dir / "程序 a&b %OS% !x! ^^\\";
    std::filesystem::create_directory(FsPath(program));
    std::filesystem::copy_file(FsPath(testing_support::FakeEncoderPath()),
                               FsPath(program + "mencoder.exe"));
    std::string folder = dir / "输出 %PATH% (1) & ver";
    std::filesystem::create_directory(FsPath(folder));
    std::string source = dir / "源 it's %TEMP% 100% a^b&c.mpg"; // | < > " cannot be in a name
    testing_support::WriteFile(source, "x");
    std::string name = "周末 %OS% 'a' !b! ;c&.avi";
    CommandInputs in;
    in.encoderPath = program + "mencoder.exe";
    in.sourcePath = source;
    in.outputPath = TargetPath(folder, name);
    // Were a preset's &, && or | to act as syntax, cmd would create one of the pwned files.
    in.options = "-fake-record \"" + dir.Path() + "args.txt\" & type nul > " + dir.Path() +
                 "pwned && type nul > " + dir.Path() + "pwned2 | %COMSPEC% /c type nul > " +
                 dir.Path() + "pwned3";
    HiddenShell shell;
    ASSERT_TRUE(shell.Open(program));
    shell.Send(platform::CommandWithEndMarker(BuildCommandLine(in), "END-OF-COMMAND"));
    // The output file shows that the encoder ran; the wait for it ends after about ten seconds.
    for (int i = 0; i < 1000 && !platform::FileExists(in.outputPath); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A planted command could run after the encoder, so it gets time to leave its file before the
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string args = testing_support::ReadGbkFile(dir / "args.txt");
    // The searches below expect one argument per line, parted by a bare \n.
    std::erase(args, '\r');
    EXPECT_NE(args.find("-noodml\n" + source + "\n-of\navi\n-o\n" + in.outputPath + "\n"),
              std::string::npos)
        << args;
    // The operators arrived as arguments of their own, in the preset's order.
    EXPECT_NE(args.find("\n&\ntype\nnul\n>\n"), std::string::npos) << args;
    EXPECT_TRUE(platform::FileExists(in.outputPath));
    for (const char* planted : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(platform::FileExists(dir / planted)) << planted;
    platform::EndStartedShells(3000);
}
