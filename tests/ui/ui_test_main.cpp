// The UI tests run inside the program's own application object, on Qt's
// offscreen platform.
#include "ui/program.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
