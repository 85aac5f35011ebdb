#include "platform/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, GbkLengthCountsTwoBytesPerChineseCharacter) {
    struct Case {
        std::string text;
        std::size_t bytes;
    } cases[] = {{"", 0}, {"abc", 3}, {"未完成", 6}, {"a已b", 4}, {"€", 2}, {"😀", 4}};
    for (const auto& c : cases) EXPECT_EQ(GbkLength(c.text), c.bytes) << c.text;
}

TEST(Text, CutNeverSplitsADoubleByteCharacter) {
    EXPECT_EQ(CutToGbkBytes("abcdef", 4), "abcd");
    EXPECT_EQ(CutToGbkBytes("a未完成", 4), "a未"); // 5 bytes would split 完
    EXPECT_EQ(CutToGbkBytes("a未完成", 5), "a未完");
    EXPECT_EQ(CutToGbkBytes("未完成", 1), "");
    EXPECT_EQ(CutToGbkBytes("未完成", 100), "未完成");
}

TEST(Text, Gb18030RoundTripAndBadBytes) {
    std::string text = "TAVU DEZO MP4 转换工具";
    std::string gb = Utf8ToGb18030(text);
    EXPECT_EQ(gb.size(), 22u);
    EXPECT_EQ(Gb18030ToUtf8(gb), text);
    EXPECT_THROW(Gb18030ToUtf8("ok\x81"), TextDecodeError); // cut-off lead byte
    EXPECT_THROW(Gb18030ToUtf8("\x81\x20"), TextDecodeError);
}

TEST(Text, TrimRemovesCodesUpTo32AtBothEnds) {
    EXPECT_EQ(Trim(" \t\r\n a b \x01\x1f"), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("转换"), "转换");
}

TEST(Text, ConsoleTextKeepsUtf8AndReplacesBadBytes) {
    EXPECT_EQ(ConsoleToUtf8("Pos: ( 5%) 文件"), "Pos: ( 5%) 文件");
    EXPECT_EQ(ConsoleToUtf8("a\xff"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(ConsoleToUtf8("\xE6\x96"),
              "\xEF\xBF\xBD\xEF\xBF\xBD"); // a character cut by the chunk end
}
