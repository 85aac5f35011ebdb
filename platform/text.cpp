/*
 * Measures and cuts UTF-8 by its size in GB18030, trims blanks and parses integers. The measuring
 * relies on the platform's Utf8ToGb18030 for text that is not plain ASCII.
 */
#include "platform/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

// Judges by the first byte alone, so the result may reach past the end of a cut-off text.
std::size_t Utf8CharLength(unsigned char c) {
    if (c < 0xC0) return 1;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    return 4;
}

std::size_t Gb18030Length(std::string_view utf8) {
    for (unsigned char c : utf8)
        if (c >= 0x80) return Utf8ToGb18030(utf8).size();
    return utf8.size();
}

// Adds up whole characters until the next would not fit: "a中b" cut to 2 bytes gives "a", since 中
// needs two more and would make 3.
std::string CutToGb18030Bytes(std::string_view utf8, std::size_t maxBytes) {
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t len = Utf8CharLength(static_cast<unsigned char>(utf8[i]));
        std::size_t cost = len == 1 ? 1 : Gb18030Length(utf8.substr(i, len));
        if (used + cost > maxBytes) break;
        used += cost;
        i += len;
    }
    return std::string(utf8.substr(0, i));
}

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

int StrToInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t digits = i + ((i < text.size() && (text[i] == '+' || text[i] == '-')) ? 1 : 0);
    // Rejects an empty text and a lone sign, where no digit follows.
    bool ok = digits < text.size();
    for (std::size_t k = digits; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') ok = false;
    long long v = 0;
    if (ok) {
        // strtoll reports overflow only through errno, which it never clears itself. The int range
        // is checked apart: 2147483648 fits a long long but is refused.
        errno = 0;
        v = std::strtoll(text.c_str() + i, nullptr, 10);
        ok = errno == 0 && v >= INT_MIN && v <= INT_MAX;
    }
    if (!ok) throw ConversionError("'" + text + "' is not a valid integer value");
    return static_cast<int>(v);
}

} // namespace platform
