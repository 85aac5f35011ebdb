// Start-up with a settings file that Windows keeps from us.
#include "engine/job_form.h"
#include "engine/support_files.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace testing_support;

// The file exists but holds no bytes. The message then carries a second line with the path and the
// reason, and Prepare fails and asks the host to quit once.
TEST(StartUp, AnEmptySettingsFileEndsTheProgramNamingIt) {
    TempDir dir;
    std::string ini = dir / "Converter.ini";
    WriteFile(ini, "");
    ScriptedHost host;
    JobForm form(host);
    SourceChooserState chooser;
    SupportFiles support(host, dir.Path());
    EXPECT_FALSE(support.Prepare(form, chooser));
    EXPECT_EQ(host.Texts(),
              std::vector<std::string>{"程序被破坏,请重新安装或修复!\n" + ini + ": 文件是空的"});
    EXPECT_EQ(host.quits, 1);
}
