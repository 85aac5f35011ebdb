// Start-up with a settings file that another user or process keeps from us.
#include "engine/job_form.h"
#include "engine/support_files.h"
#include "platform/files.h"
#include "test_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace engine;
using namespace testing_support;

TEST(StartUp, ASettingsFileThatCannotBeReadEndsTheProgramNamingItAndWhy) {
    TempDir dir;
    std::string ini = dir / "Converter.ini";
    WriteFile(ini, "");
    // Each call builds its own form, chooser and support object on the same folder, so the
    // parent's empty file and the child's unreadable one meet the same fresh start.
    auto prepare = [&](ScriptedHost& host) {
        JobForm form(host);
        SourceChooserState chooser;
        SupportFiles support(host, dir.Path());
        return support.Prepare(form, chooser);
    };
    ScriptedHost empty;
    EXPECT_FALSE(prepare(empty));
    EXPECT_EQ(empty.Texts(),
              std::vector<std::string>{"程序被破坏,请重新安装或修复!\n" + ini + ": 文件是空的"});
    EXPECT_EQ(empty.quits, 1);

    // Unreadable: root reads any file, so the check runs as another user.
    WriteGbkFile(ini, FakeIni());
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(ini.c_str(), 0200);
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id has changed, the process may no longer change its
        // group. Without root this fails and the child ends with 2.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ScriptedHost host;
        bool prepared = prepare(host);
        // The size is compared first, so the index below is not reached when the host was told
        // nothing.
        bool named = host.Texts().size() == 1 &&
                     host.Texts()[0] ==
                         "程序被破坏,请重新安装或修复!\n" + ini + ": " + std::strerror(EACCES);
        ::_exit(!prepared && named && host.quits == 1 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The skip comes after waitpid, so the child is reaped in either case; without root its exit
    // code says nothing about the settings file.
    if (::geteuid() != 0) GTEST_SKIP() << "another user's view needs root";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(StartUp, ASettingsFileLockedByAnotherProgramIsUsedReadOnly) {
    ProgramFolder folder;
    std::string ini = folder.dir / "Converter.ini";
    // Another process holds the settings' lock for longer than the start waits.
    pid_t holder = ::fork();
    if (holder == 0) {
        platform::FileUpdateLock lock(ini);
        std::this_thread::sleep_for(std::chrono::seconds(8));
        ::_exit(0);
    }
    // The temporary lock does not wait and is given up after each test of the condition. As long
    // as this process can still get it, the holder has not, so the loop sleeps 10 ms and tries
    // again, at most 1000 times.
    for (int i = 0; i < 1000 && platform::FileUpdateLock(ini, 0).Held(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        Rig rig(folder.dir.Path());
        EXPECT_TRUE(rig.prepared);
        EXPECT_TRUE(rig.support.ReadOnly());
        EXPECT_EQ(rig.host.Texts(),
                  std::vector<std::string>{"设置文件 " + ini +
                                           " 正被另一个程序使用,本次运行不会保存设置。"});
        EXPECT_FALSE(rig.editor.form.resolution.Items().empty()); // read all the same
        std::string before = ReadFile(ini);
        // An empty list means that a read-only run reports no failed save; the comparison below
        // shows that nothing was written either.
        EXPECT_TRUE(rig.support.SaveChoices(rig.editor.form, "/视频").empty());
        EXPECT_EQ(ReadFile(ini), before);
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}
