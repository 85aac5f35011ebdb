// Support files at start, each showing of the dialog, and shutdown.
#include "engine/job_table.h"
#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace engine;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Reads the process state from Linux's /proc. The program name stands in parentheses and may
// itself contain a closing one, so the last one counts: in "12 (sh) S 1" the state S is two places
// after it. Z is a process that has ended but has not been collected by its parent, and counts as
// dead. Text without a parenthesis gives false.
bool Alive(int pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && stat[close + 2] != 'Z';
}

// Tries the file system itself by writing a value and reading it back, since not every one stores
// these attributes. The file is left at 32, which the test below later expects to see restored.
bool AttributesKept(const std::string& path) {
    platform::SetFileAttributes(path, 32);
    return platform::GetFileAttributes(path) == 32 && platform::SetFileAttributes(path, 32);
}

} // namespace

TEST(StartUp, DeliveredEncoderIsRenamed) {
    TempDir dir;
    WriteGbkFile(dir / "Converter.ini", FakeIni());
    WriteFile(dir / "conver.exe", "encoder");
    {
        Rig rig(dir.Path());
        EXPECT_TRUE(platform::FileExists(dir / "mencoder.exe"));
        EXPECT_FALSE(platform::FileExists(dir / "conver.exe"));
    }
    WriteFile(dir / "conver.exe", "another");
    Rig again(dir.Path());
    EXPECT_TRUE(platform::FileExists(dir / "conver.exe")); // mencoder.exe was there: both stay
    // The old content proves that the second start did not replace the encoder with the other
    // file.
    EXPECT_EQ(ReadFile(dir / "mencoder.exe"), "encoder");
}

TEST(StartUp, MissingSettingsEndTheProgram) {
    TempDir dir;
    ScriptedHost host;
    MainEngine main(host);
    // The folder is empty, so there is no Converter.ini to load. The engines are built by hand
    // here, and FormCreate is the only step that runs.
    ConverterEngine converter(host, main.dxMemData1, dir.Path());
    converter.FormCreate();
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"程序被破坏,请重新安装或修复!"});
    EXPECT_EQ(host.shown[0].type, MsgType::Error);
    // The scripted host only counts the request to end, so the test goes on and can check that no
    // settings object was made.
    EXPECT_EQ(host.terminated, 1);
    EXPECT_EQ(converter.ConverterIni, nullptr);
}

TEST(StartUp, ABadPositionGoesToTheErrorReportAndStartContinues) {
    ProgramFolder folder("[Types]\r\nTypes=A\\B\r\nTypes-1=abc\r\n");
    Rig rig(folder.dir.Path());
    // The failed conversion reaches the host's list of exceptions and does not stop the start, so
    // the settings are open afterwards.
    EXPECT_EQ(rig.host.exceptions, std::vector<std::string>{"'abc' is not a valid integer value"});
    EXPECT_NE(rig.converter.ConverterIni, nullptr);
    rig.converter.ShutdownConverter(); // the next start reads valid numbers
    // Opened anew to see what shutdown wrote: -1 replaces "abc", and it also appears for Quality
    // and Scale, which the file did not have.
    platform::IniFile ini(folder.dir / "Converter.ini");
    for (auto [s, k] :
         {std::pair{"Types", "Types-1"}, {"Quality", "Quality-1"}, {"Scale", "Scale-1"}})
        EXPECT_EQ(ini.ReadString(s, k, ""), "-1");
}

TEST(StartUp, AShellThatCannotStartEndsTheProgram) {
    ScriptedHost host;
    MainEngine main(host);
    ConverterEngine converter(host, main.dxMemData1, "/no/such/program/folder/");
    // Showing the dialog starts a shell in the program folder; this folder does not exist, so the
    // start fails and the host is asked to end the program.
    converter.FormShow();
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"转换程序初始化错误!"});
    EXPECT_EQ(host.terminated, 1);
}

TEST(SupportFiles, HiddenAtEachShowingAndShownAgainByTheShortcuts) {
    ProgramFolder folder;
    std::string ini = folder.dir / "Converter.ini", encoder = folder.dir / "mencoder.exe";
    if (!AttributesKept(ini)) GTEST_SKIP() << "this file system keeps no extended attributes";
    Rig rig(folder.dir.Path()); // shows the dialog once
    EXPECT_EQ(platform::GetFileAttributes(ini), 30);
    EXPECT_EQ(platform::GetFileAttributes(encoder), 30);
    rig.converter.Action1Execute();
    rig.converter.Action2Execute();
    EXPECT_EQ(platform::GetFileAttributes(ini), 32);
    EXPECT_EQ(platform::GetFileAttributes(encoder), 32);
    platform::SetFileAttributes(encoder, 33); // read-only: never hidden
    // Another showing hides the settings file again but must leave the encoder at 33.
    rig.converter.FormShow();
    EXPECT_EQ(platform::GetFileAttributes(ini), 30);
    EXPECT_EQ(platform::GetFileAttributes(encoder), 33);
}

TEST(Shutdown, SavesThenEndsTheEncoderAndEveryShell) {
    ProgramFolder folder(FakeIni("-fake-steps 0,10 -fake-interval 5000"));
    auto rig = std::make_unique<Rig>(folder.dir.Path());
    // FProcessInfo holds only the newest shell, so each process id is noted right after its
    // showing, before the next one overwrites it.
    std::vector<int> shells{rig->converter.FProcessInfo.dwProcessId};
    for (int i = 0; i < 2; ++i) { // three showings, three shells
        rig->converter.FormShow();
        shells.push_back(rig->converter.FProcessInfo.dwProcessId);
    }
    std::string source = folder.dir / "a.mpg";
    WriteFile(source, "x");
    rig->AddJob(source, folder.dir.Path(), "a.avi");
    rig->main.bsSkinButton2Click();
    // The test means something only if the encoder is really running when shutdown begins, so it
    // waits until the file is in use.
    ASSERT_TRUE(rig->PumpUntil([&] { return platform::IsFileInUse(folder.dir / "mencoder.exe"); }));
    rig->converter.FLastSourceDir = "/视频";

    // With write permission taken away, saving the settings fails. This shows the order of
    // shutdown: saving comes first, and its error leaves the encoder and the timer running.
    std::string ini = folder.dir / "Converter.ini";
    ::chmod(ini.c_str(), 0444);
    try {
        rig->converter.ShutdownConverter();
        ADD_FAILURE() << "no error";
    } catch (const platform::IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + ini);
    }
    EXPECT_TRUE(platform::IsFileInUse(folder.dir / "mencoder.exe")); // nothing after the save ran
    EXPECT_TRUE(rig->converter.Timer1.Enabled());

    ::chmod(ini.c_str(), 0644);
    // Shutdown can be called again after the failed attempt, and now goes through all of its
    // steps.
    rig->converter.ShutdownConverter();
    EXPECT_FALSE(rig->converter.Timer1.Enabled());
    // Processes end a little after they are told to, so this waits up to 100 times 10 ms, about a
    // second, before the check decides.
    for (int i = 0; i < 100 && platform::IsFileInUse(folder.dir / "mencoder.exe"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(platform::IsFileInUse(folder.dir / "mencoder.exe"));
    EXPECT_TRUE(fs::exists(folder.dir / "a.avi")); // a partial target stays
    // All three shells must be gone, including the two whose ids FProcessInfo no longer holds.
    for (int pid : shells) {
        for (int i = 0; i < 100 && Alive(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(Alive(pid)) << pid;
    }
    // Reads the folder back from disk under the key exactly as the program spells it; a corrected
    // spelling would find nothing.
    EXPECT_EQ(platform::IniFile(ini).ReadString("FilePath", "SounceFile", ""), "/视频");
}
