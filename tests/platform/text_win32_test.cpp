// Text as Windows holds it: code page 936 and the console's OEM code page,
// which is 936 where the program's users are (the tests run so).
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, CodePage936FormsAndTheFourByteFormBeyondIt) {
    struct Case {
        std::string text, bytes;
    } cases[] = {
        {"转换", "\xD7\xAA\xBB\xBB"},
        {"€", "\x80"}, // code page 936's single byte for it
        {"a😀b", "a\x94\x39\xFC\x36"
                "b"},
        {"𠀀", "\x95\x32\x82\x36"}, // the first character beyond the basic plane
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToGb18030(c.text), c.bytes) << c.text;
        EXPECT_EQ(Gb18030ToUtf8(c.bytes), c.text) << c.text;
        EXPECT_EQ(Gb18030Length(c.text), c.bytes.size()) << c.text;
    }
    EXPECT_THROW(Gb18030ToUtf8("\x81\x20"), TextDecodeError);
    EXPECT_THROW(Gb18030ToUtf8("ok\x81"), TextDecodeError);
}

TEST(Text, ConsoleTextIsReadInTheOemCodePageAndBadBytesAreReplaced) {
    EXPECT_EQ(ConsoleToUtf8(Utf8ToGb18030("Pos: ( 5%) 文件")), "Pos: ( 5%) 文件");
    EXPECT_EQ(ConsoleToUtf8("a\xff"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(ConsoleToUtf8("\xCE\xC4\xBC"), "文\xEF\xBF\xBD"); // a character cut by the chunk end
}
