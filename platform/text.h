#pragma once
// Text in the program is UTF-8; field sizes and name limits count bytes of the
// same text in GBK (computed through GB18030, which equals GBK on every GBK
// character and can encode the rest).
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// A byte sequence that is not valid in the code page it was read as.
class TextDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Number of bytes the text takes in GB18030: its GBK length for every GBK
// character, four bytes for a character GBK lacks.
std::size_t Gb18030Length(std::string_view utf8);

// The longest prefix of the text that takes at most maxBytes in GB18030;
// never ends inside a character.
std::string CutToGb18030Bytes(std::string_view utf8, std::size_t maxBytes);

std::string Utf8ToGb18030(std::string_view utf8);
// Throws TextDecodeError naming the offset of the first bad byte.
std::string Gb18030ToUtf8(std::string_view gb);

// Console output to program text: invalid UTF-8 sequences become U+FFFD.
std::string ConsoleToUtf8(std::string_view bytes);

// Leading and trailing characters of code 32 or less removed.
std::string Trim(std::string_view s);

// "'%s' is not a valid integer value"
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Strict decimal integer: optional leading blanks, optional sign, digits.
int StrToInt(const std::string& text);

// Length in bytes of the UTF-8 character that starts with byte c (1 for a
// stray continuation byte, so walking never stalls).
std::size_t Utf8CharLength(unsigned char c);

} // namespace platform
