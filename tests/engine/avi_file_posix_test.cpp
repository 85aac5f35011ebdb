// The AVI reader on the real encoder's output; the encoder and ffmpeg are
// the system's.
#include "avi_writer.h"
#include "engine/avi_file.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace engine;
using namespace testing_support;

// What a full disk leaves: the real encoder's file cut anywhere in its last
// 100 KB, where the summary's stream sizes cannot tell.
TEST(AviFile, TheEncodersFileIsWholeAndEveryCutOfItsEndIsNot) {
    TempDir dir;
    MakeClip(dir / "clip.mpg", 20, "640x480");
    std::string cmd = "'" + SystemEncoderPath() + "' -noodml '" + dir.Path() +
                      "clip.mpg' -of avi -o '" + dir.Path() +
                      "out.avi' -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=2000 -oac mp3lame "
                      ">/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    AviContents whole = ReadAvi(dir / "out.avi");
    EXPECT_EQ(whole.problem, "");
    EXPECT_NEAR(whole.videoFrames, 500, 5); // the encoder drops a frame or two
    EXPECT_NEAR(whole.AudioSeconds(), 20.0, 0.1);
    std::string bytes = ReadFile(dir / "out.avi");
    ASSERT_GT(bytes.size(), 100u * 1024);
    for (std::size_t cut = 1; cut <= 100 * 1024; cut += 997) {
        WriteFile(dir / "cut.avi", bytes.substr(0, bytes.size() - cut));
        EXPECT_NE(ReadAvi(dir / "cut.avi").problem, "") << cut;
    }
}
