// Support files at start, each showing of the dialog, and shutdown.
#include "child_process.h"
#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace engine;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A file with no stored attribute also reads as 32, so the first two calls alone prove little. It
// is the result of the second set that tells whether the file system took the value.
bool AttributesKept(const std::string& path) {
    platform::SetFileAttributeBits(path, 32);
    return platform::FileAttributeBits(path) == 32 && platform::SetFileAttributeBits(path, 32);
}

} // namespace

TEST(StartUp, DeliveredEncoderIsRenamed) {
    TempDir dir;
    WriteGbkFile(dir / "Converter.ini", FakeIni());
    WriteFile(dir / "conver.exe", "encoder");
    {
        // The first start lives in its own block, so it is over before the second one looks at the
        // folder.
        Rig rig(dir.Path());
        EXPECT_TRUE(platform::FileExists(dir / "mencoder.exe"));
        EXPECT_FALSE(platform::FileExists(dir / "conver.exe"));
    }
    // Other bytes than the first time, so that reading mencoder.exe below tells which of the two
    // files it is.
    WriteFile(dir / "conver.exe", "another");
    Rig again(dir.Path());
    EXPECT_TRUE(platform::FileExists(dir / "conver.exe")); // mencoder.exe was there: both stay
    EXPECT_EQ(ReadFile(dir / "mencoder.exe"), "encoder");
}

TEST(StartUp, MissingSettingsEndTheProgram) {
    TempDir dir;
    ScriptedHost host;
    JobForm form(host);
    SourceChooserState chooser;
    SupportFiles support(host, dir.Path());
    EXPECT_FALSE(support.Prepare(form, chooser));
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"程序被破坏,请重新安装或修复!"});
    EXPECT_EQ(host.shown[0].kind, BoxKind::Error);
    EXPECT_EQ(host.quits, 1);
    EXPECT_EQ(support.Settings(), nullptr);
}

TEST(StartUp, ABadPositionGoesToTheErrorReportAndStartContinues) {
    ProgramFolder folder("[Types]\r\nTypes=A\\B\r\nTypes-1=abc\r\n");
    Rig rig(folder.dir.Path());
    EXPECT_TRUE(rig.prepared);
    // The failed conversion lands in the host's errors and does not stop Prepare, unlike a missing
    // settings file.
    EXPECT_EQ(rig.host.errors, std::vector<std::string>{"'abc' is not a valid integer value"});
    EXPECT_NE(rig.support.Settings(), nullptr);
    // With nothing selected, the save writes -1 for all three lists: it replaces abc and adds the
    // Quality and Scale sections, which this file did not have.
    rig.support.SaveChoices(rig.editor.form, ""); // the next start reads valid numbers
    platform::IniFile ini(folder.dir / "Converter.ini");
    for (auto [s, k] :
         {std::pair{"Types", "Types-1"}, {"Quality", "Quality-1"}, {"Scale", "Scale-1"}})
        EXPECT_EQ(ini.ReadString(s, k, ""), "-1");
}

TEST(StartUp, AShellThatCannotStartIsReported) {
    ScriptedHost host;
    ConversionRun run(host, "/no/such/program/folder/");
    EXPECT_FALSE(run.OpenShell());
}

TEST(SupportFiles, HiddenAtEachShowingAndShownAgainByTheShortcuts) {
    ProgramFolder folder;
    std::string ini = folder.dir / "Converter.ini", encoder = folder.dir / "mencoder.exe";
    // Without stored attributes the hidden bits below could not be read back, so the test has
    // nothing to check.
    if (!AttributesKept(ini)) GTEST_SKIP() << "this file system keeps no extended attributes";
    Rig rig(folder.dir.Path());
    rig.host.ShowJobDialog();
    EXPECT_TRUE(ReadsAsHidden(platform::FileAttributeBits(ini)));
    EXPECT_TRUE(ReadsAsHidden(platform::FileAttributeBits(encoder)));
    rig.support.ShowSettingsFile();
    rig.support.ShowEncoderFile();
    EXPECT_EQ(platform::FileAttributeBits(ini), 32);
    EXPECT_EQ(platform::FileAttributeBits(encoder), 32);
    // 33 is the plain 32 plus the read-only bit 1. The settings file beside it is hidden again,
    // which shows that the showing did its work and passed over the encoder alone.
    platform::SetFileAttributeBits(encoder, 33); // read-only: never hidden
    rig.host.ShowJobDialog();
    EXPECT_TRUE(ReadsAsHidden(platform::FileAttributeBits(ini)));
    EXPECT_EQ(platform::FileAttributeBits(encoder), 33);
}

TEST(Shutdown, SavesAndEndsTheEncoderAndTheShell) {
    ProgramFolder folder(FakeIni("-fake-steps 0,10 -fake-hold-at 10"));
    auto rig = std::make_unique<Rig>(folder.dir.Path());
    for (int i = 0; i < 3; ++i) rig->host.ShowJobDialog(); // three showings, one shell
    std::string source = folder.dir / "a.mpg";
    WriteFile(source, "x");
    rig->AddJob(source, folder.dir.Path(), "a.avi");
    rig->queue.StartQueue();
    // Shutdown needs a running encoder here; if none had started, the checks for its absence
    // further down would pass for nothing.
    ASSERT_TRUE(rig->PumpUntil([&] { return testing_support::OurProcessRuns("mencoder.exe"); }));
    rig->editor.lastSourceDir = "/视频";

    std::string ini = folder.dir / "Converter.ini";
    SetReadOnly(ini, true);
    // The save stores several values, yet the refused file appears in the list a single time.
    EXPECT_EQ(rig->support.SaveChoices(rig->editor.form, rig->editor.lastSourceDir),
              std::vector<std::string>{"Unable to write to " + ini}); // said once
    SetReadOnly(ini, false);
    // The same call succeeds once the file may be written, so an earlier refusal does not block
    // later saves.
    EXPECT_TRUE(rig->support.SaveChoices(rig->editor.form, rig->editor.lastSourceDir).empty());
    rig->support.EndProcesses();
    // The encoder may take a moment to vanish from the process list, so this polls for up to 1000
    // times 10 ms; the expectation after the loop decides.
    for (int i = 0; i < 1000 && testing_support::OurProcessRuns("mencoder.exe"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(testing_support::OurProcessRuns("mencoder.exe"));
    EXPECT_FALSE(testing_support::OurShellRuns());
    // The key is spelled SounceFile in the file. Another spelling would find nothing and give the
    // empty default.
    EXPECT_EQ(platform::IniFile(ini).ReadString("FilePath", "SounceFile", ""), "/视频");
}
