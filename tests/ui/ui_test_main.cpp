// The UI tests run inside the program's own application object, on Qt's
// offscreen platform. Each test gets folders of its own for the user's data
// and settings, so that no stored job list reaches from one test to the next.
#include "test_support.h"
#include "ui/program.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

class FreshUserFolders : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        home_ = std::make_unique<testing_support::TempDir>();
        setenv("XDG_DATA_HOME", (*home_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (*home_ / "config").c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { home_.reset(); }
    std::unique_ptr<testing_support::TempDir> home_;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshUserFolders);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
