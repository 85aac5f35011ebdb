/*
 * Pins down how UTF-8 text is measured, cut and converted as GB18030, using only expectations that
 * do not depend on the platform's converter. Lengths and limits count GB18030 bytes, while the
 * strings passed in and returned by the cut stay UTF-8. Malformed input throws TextDecodeError,
 * and later calls, also from several threads at once, must be unaffected by it.
 */
#include "platform/text.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace platform;

// ASCII takes one byte, a common Chinese character two and an emoji four, so "a已b" gives 1 + 2 + 1
// = 4.
TEST(Text, Gb18030LengthCountsTwoBytesPerChineseCharacter) {
    struct Case {
        std::string text;
        std::size_t bytes;
    } cases[] = {{"", 0}, {"abc", 3}, {"未完成", 6}, {"a已b", 4}, {"😀", 4}};
    for (const auto& c : cases) EXPECT_EQ(Gb18030Length(c.text), c.bytes) << c.text;
}

TEST(Text, CutNeverSplitsADoubleByteCharacter) {
    EXPECT_EQ(CutToGb18030Bytes("abcdef", 4), "abcd");
    EXPECT_EQ(CutToGb18030Bytes("a未完成", 4), "a未"); // 5 bytes would split 完
    EXPECT_EQ(CutToGb18030Bytes("a未完成", 5), "a未完");
    // The first character needs two bytes, so a limit of 1 keeps nothing rather than half of it.
    EXPECT_EQ(CutToGb18030Bytes("未完成", 1), "");
    EXPECT_EQ(CutToGb18030Bytes("未完成", 100), "未完成");
}

TEST(Text, CutCountsEachCharacterAsGbkDoes) {
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string kept;
    } cases[] = {
        {"a😀b", 4, "a"},  // the four-byte GB18030 form does not fit
        {"a😀b", 5, "a😀"}, //
        {"€未", 2, "€"},  // a two-byte character outside GB2312
        {"\x80"
         "ab",
         2,
         "\x80"
         "a"},                     // a stray continuation byte counts one
        {"转换😀文件", 9, "转换😀"}, // mixed two- and four-byte forms
    };
    for (const auto& c : cases) EXPECT_EQ(CutToGb18030Bytes(c.text, c.maxBytes), c.kept) << c.text;
    // The limit of 10 is far from reached: the throw comes from the unfinished sequence itself,
    // whereas the stray 0x80 above is kept and counted.
    EXPECT_THROW(CutToGb18030Bytes("a\xE6\x96", 10), TextDecodeError); // cut-off character
}

// A converter that keeps state between calls could carry half a character over from the failed
// call, so each throw is followed by good conversions.
TEST(Text, AFailedConversionLeavesLaterOnesIntact) {
    // 0x81 opens a multi-byte character, but 0x20 cannot continue one.
    EXPECT_THROW(Gb18030ToUtf8("\x81\x20"), TextDecodeError);
    EXPECT_EQ(Gb18030ToUtf8(Utf8ToGb18030("视频")), "视频");
    EXPECT_THROW(Utf8ToGb18030("\xE6\x96"), TextDecodeError);
    EXPECT_EQ(Gb18030Length("视频ab"), 6u);
    EXPECT_EQ(CutToGb18030Bytes("视频ab", 5), "视频a");
}

TEST(Text, ThreadsConvertAtTheSameTime) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += i % 2 ? "转" : "a";
    const std::string expected = CutToGb18030Bytes(text, 260);
    // One slot per thread, so the counters need no lock; they are read only after the joins.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (CutToGb18030Bytes(text, 260) != expected) ++wrong[t];
                if (Gb18030ToUtf8(Utf8ToGb18030(text)) != text) ++wrong[t];
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(expected.size(), 87u + 86u * 3); // 87 "a" and 86 "转" take 259; one more 转 is 261
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(Text, Gb18030RoundTripAndBadBytes) {
    std::string text = "TAVU DEZO MP4 转换工具";
    std::string gb = Utf8ToGb18030(text);
    // Fourteen ASCII characters, spaces included, and four Chinese ones: 14 + 4 * 2 = 22.
    EXPECT_EQ(gb.size(), 22u);
    EXPECT_EQ(Gb18030ToUtf8(gb), text);
    EXPECT_THROW(Gb18030ToUtf8("ok\x81"), TextDecodeError); // cut-off lead byte
    EXPECT_THROW(Gb18030ToUtf8("\x81\x20"), TextDecodeError);
}

TEST(Text, TrimRemovesCodesUpTo32AtBothEnds) {
    // Control codes go like spaces, but the blank between a and b stays because only the ends are
    // trimmed.
    EXPECT_EQ(Trim(" \t\r\n a b \x01\x1f"), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("转换"), "转换");
}
