// The AVI reader on whole files, files cut at every length, and files that
// are whole but hold nothing to watch.
#include "avi_writer.h"
#include "engine/avi_file.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace engine;
using namespace testing_support;

// Builds AVI bytes in memory from an AviShape, writes them to a temporary directory and checks
// what ReadAvi makes of them. The verdict is the text in problem: empty for a whole file,
// otherwise the exact message expected. Each test has its own TempDir, so none relies on another's
// files.
TEST(AviFile, AWholeFileReportsItsStreams) {
    TempDir dir;
    AviShape shape;
    shape.frames = 50;
    shape.audioChunks = 4;
    WriteFile(dir / "a.avi", MakeAvi(shape));
    AviContents avi = ReadAvi(dir / "a.avi");
    EXPECT_EQ(avi.problem, "");
    EXPECT_EQ(avi.videoFrames, 50u);
    EXPECT_EQ(avi.filledFrames, 50u);
    // 50 frames in 2.0 s means the default shape runs at 25 fps; the 4 sound chunks then last half
    // a second each.
    EXPECT_DOUBLE_EQ(avi.VideoSeconds(), 2.0);
    EXPECT_DOUBLE_EQ(avi.AudioSeconds(), 2.0);
}

TEST(AviFile, NoCutOfAWholeFileIsWhole) {
    TempDir dir;
    std::string whole = MakeAvi(AviShape{});
    for (std::size_t size = 0; size < whole.size(); ++size) {
        WriteFile(dir / "cut.avi", whole.substr(0, size));
        EXPECT_NE(ReadAvi(dir / "cut.avi").problem, "") << size << " of " << whole.size();
    }
}

TEST(AviFile, WholeFilesWithNothingToWatchAreNot) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string problem;
    };
    AviShape noPicture, noSound;
    noPicture.frameBytes = 0;
    noSound.audioChunks = 0;
    std::string noIndex = MakeAvi(AviShape{});
    noIndex.resize(noIndex.rfind("idx1"));
    // The RIFF size at offset 4 must match the shortened file (its length less the 8 header
    // bytes), or the case would test a cut file instead of a missing index.
    noIndex.replace(4, 4, Le32(static_cast<std::uint32_t>(noIndex.size() - 8)));
    // The WAVE bytes need their explicit length of 12: as a plain literal they would end at the
    // first NUL, after 5 bytes.
    std::vector<Case> cases = {
        {"empty frames", MakeAvi(noPicture), "视频流为空 (25 帧)"},
        {"no index", noIndex, "没有索引"},
        {"no AVI", std::string("RIFF\x04\0\0\0WAVE", 12), "不是 AVI 文件 (12 字节)"},
        {"empty", "", "不是 AVI 文件 (0 字节)"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteFile(dir / "a.avi", c.bytes);
        EXPECT_EQ(ReadAvi(dir / "a.avi").problem, c.problem) << c.what;
    }
    // A file that cannot be opened has its own message, distinct from the 0-byte one.
    EXPECT_EQ(ReadAvi(dir / "missing.avi").problem, "无法读取目标文件");
    // A file without sound is whole; whether it should have sound is the run's.
    WriteFile(dir / "a.avi", MakeAvi(noSound));
    EXPECT_EQ(ReadAvi(dir / "a.avi").problem, "");
    EXPECT_EQ(ReadAvi(dir / "a.avi").audioBytes, 0u);
}
