/*
 * Converts text by way of UTF-16 and the Windows code page calls. Page 936 serves the one- and
 * two-byte characters, while four-byte codes for characters outside the basic plane are worked out
 * by arithmetic in both directions. Decode is strict and answers false on bad input; its callers
 * then throw with an offset found by FirstBadByte or, for console output, replace what is wrong.
 */
#include "platform/text.h"
#include "platform/wide_text.h"

#include <windows.h>

namespace platform {
namespace {

// Code page 936 is GBK; the GB18030 code page (54936) is missing on some
// systems, and GBK covers every character the program's texts use.
constexpr UINT kGbkCodePage = 936;

int ToInt(std::size_t n) {
    return static_cast<int>(n);
}

// Strict decoding: false when a byte sequence is invalid.
bool Decode(UINT codePage, std::string_view bytes, std::wstring& out) {
    out.clear();
    // The system call fails on a length of zero, which would otherwise pass for invalid text.
    if (bytes.empty()) return true;
    // The first call only asks for the length, the second fills the buffer. As the byte count is
    // given, no terminating null is added or counted.
    int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), ToInt(bytes.size()),
                                  nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), ToInt(bytes.size()),
                                 out.data(), n) == n;
}

std::string Encode(UINT codePage, std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = ::WideCharToMultiByte(codePage, 0, wide.data(), ToInt(wide.size()), nullptr, 0, nullptr,
                                  nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(codePage, 0, wide.data(), ToInt(wide.size()), out.data(), n, nullptr,
                              nullptr);
    return out;
}

// The offset of the first byte that does not start a valid character: the
// system's decoder tells only that some byte is wrong.
std::size_t FirstBadByte(UINT codePage, std::string_view bytes) {
    std::wstring ignored;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t len = 1;
        if (codePage == CP_UTF8)
            len = Utf8CharLength(static_cast<unsigned char>(bytes[i]));
        else if (static_cast<unsigned char>(bytes[i]) >= 0x81)
            len = 2;
        // A character cut off by the end counts as bad at its first byte. The decoded text is
        // thrown away; only success matters.
        if (i + len > bytes.size() || !Decode(codePage, bytes.substr(i, len), ignored)) return i;
        i += len;
    }
    return bytes.size();
}

} // namespace

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), ToInt(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), ToInt(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view wide) {
    return Encode(CP_UTF8, wide);
}

std::string Utf8ToGb18030(std::string_view utf8) {
    std::wstring wide;
    if (!Decode(CP_UTF8, utf8, wide)) {
        std::size_t bad = FirstBadByte(CP_UTF8, utf8);
        throw TextDecodeError("invalid UTF-8 text at byte " + std::to_string(bad) +
                              (bad == utf8.size() ? " (cut off)" : ""));
    }
    // Code page 936 holds the two-byte forms; characters beyond the basic
    // plane take GB18030's four-byte form, which follows from the code point.
    std::string out;
    std::size_t start = 0;
    // Runs one step past the last unit, so that the text after the last surrogate pair is encoded
    // too.
    for (std::size_t i = 0; i <= wide.size(); ++i) {
        bool surrogate = i + 1 < wide.size() && wide[i] >= 0xD800 && wide[i] < 0xDC00 &&
                         wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000;
        if (i < wide.size() && !surrogate) continue;
        out += Encode(kGbkCodePage, std::wstring_view(wide).substr(start, i - start));
        if (i == wide.size()) break;
        // The code point less 0x10000. For U+1F600 (D83D DE00) it is 62976, and the four lines
        // below make 94 39 FC 36 of it: 62976 / 12600 is 4, 49 % 10 is 9, 6297 % 126 is 123, and
        // the last digit is 6.
        unsigned long offset = ((wide[i] - 0xD800UL) << 10 | (wide[i + 1] - 0xDC00UL));
        out += static_cast<char>(0x90 + offset / 12600);
        out += static_cast<char>(0x30 + offset / 1260 % 10);
        out += static_cast<char>(0x81 + offset / 10 % 126);
        out += static_cast<char>(0x30 + offset % 10);
        // Steps onto the low surrogate, and the loop's own increment then passes it. With a pair
        // at 3 and 4, start becomes 5.
        start = ++i + 1;
    }
    return out;
}

std::string Gb18030ToUtf8(std::string_view gb) {
    std::string out;
    std::size_t start = 0;
    // Decodes the bytes from start up to end through page 936 and appends them. It leaves start
    // alone, so the caller moves it; adding start to the bad offset makes it count from the
    // beginning of the whole text.
    auto flush = [&](std::size_t end) {
        std::string_view part = gb.substr(start, end - start);
        std::wstring wide;
        if (!Decode(kGbkCodePage, part, wide)) {
            std::size_t bad = start + FirstBadByte(kGbkCodePage, part);
            throw TextDecodeError("invalid GB18030 text at byte " + std::to_string(bad));
        }
        out += Narrow(wide);
    };
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(gb[i]); };
    for (std::size_t i = 0; i < gb.size();) {
        if (byte(i) < 0x81) {
            ++i;
            continue;
        }
        // A digit, 0x30 to 0x39, as second byte marks the four-byte form, because the second byte
        // of a GBK pair is 0x40 or more.
        bool fourByte = i + 3 < gb.size() && byte(i) >= 0x90 && byte(i) <= 0xE3 &&
                        byte(i + 1) >= 0x30 && byte(i + 1) <= 0x39 && byte(i + 2) >= 0x81 &&
                        byte(i + 2) <= 0xFE && byte(i + 3) >= 0x30 && byte(i + 3) <= 0x39;
        if (!fourByte) {
            // The pair is only skipped here; flush decides later whether it is valid. After a lead
            // byte at the very end, i passes the end and the loop stops.
            i += 2;
            continue;
        }
        // The text before this character goes out first, which keeps the order and reports an
        // earlier bad byte before a later one.
        flush(i);
        unsigned long offset = (byte(i) - 0x90UL) * 12600 + (byte(i + 1) - 0x30UL) * 1260 +
                               (byte(i + 2) - 0x81UL) * 10 + (byte(i + 3) - 0x30UL);
        // 0xFFFFF stands for U+10FFFF, the last code point: E3 32 9A 35 gives just that, and E3 32
        // 9A 36 is refused.
        if (offset > 0xFFFFF)
            throw TextDecodeError("invalid GB18030 text at byte " + std::to_string(i));
        // The upper ten bits go into the high surrogate and the lower ten into the low one.
        wchar_t pair[2] = {static_cast<wchar_t>(0xD800 + (offset >> 10)),
                           static_cast<wchar_t>(0xDC00 + (offset & 0x3FF))};
        out += Narrow(std::wstring_view(pair, 2));
        i += 4;
        start = i;
    }
    flush(gb.size());
    return out;
}

std::string ConsoleToUtf8(std::string_view bytes) {
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(bytes);
    std::wstring wide;
    // Valid output is converted in one go; the loop below is needed only when some byte is wrong.
    if (Decode(CP_OEMCP, bytes, wide)) return Narrow(wide);
    // The console writes in the OEM code page; a byte that starts no
    // character there becomes U+FFFD, as on the other systems.
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // A lead byte of a double-byte OEM page takes the next byte with it. If the output ends
        // there, the length test below fails and the byte is replaced.
        std::size_t len = c >= 0x80 && ::IsDBCSLeadByteEx(CP_OEMCP, c) ? 2 : 1;
        if (i + len <= bytes.size() && Decode(CP_OEMCP, bytes.substr(i, len), wide)) {
            out += c < 0x80 ? std::string(1, static_cast<char>(c)) : Narrow(wide);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is given up, so the second byte of a broken pair is tried again as a
            // character of its own.
            ++i;
        }
    }
    return out;
}

} // namespace platform
