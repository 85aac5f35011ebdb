// Text as the POSIX side holds it: GB18030 through iconv, a UTF-8 console.
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, TheEuroSignTakesGb18030sTwoBytes) {
    EXPECT_EQ(Utf8ToGb18030("€"), "\xA2\xE3");
    EXPECT_EQ(Gb18030Length("€"), 2u);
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
