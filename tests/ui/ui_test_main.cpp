// The UI tests run inside the program's own application object, on Qt's
// offscreen platform. Each test gets folders of its own for the user's data
// and settings, so that no stored job list reaches from one test to the next.
#include "test_support.h"
#include "ui/program.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

class FreshUserFolders : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        home_ = std::make_unique<testing_support::TempDir>();
        // The names each system reads; the other system's are never read.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(*home_ / "data"));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(*home_ / "config"));
        qputenv("LOCALAPPDATA", QByteArray::fromStdString(*home_ / "data"));
        qputenv("APPDATA", QByteArray::fromStdString(*home_ / "config"));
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
