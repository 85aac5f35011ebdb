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
    if (bytes.empty()) return true;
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
        if (i + len > bytes.size() || !Decode(codePage, bytes.substr(i, len), ignored)) return i;
        i += len;
    }
    return bytes.size();
}

std::string Convert(UINT from, const char* fromName, UINT to, std::string_view in) {
    std::wstring wide;
    if (!Decode(from, in, wide)) {
        std::size_t bad = FirstBadByte(from, in);
        throw TextDecodeError("invalid " + std::string(fromName) + " text at byte " +
                              std::to_string(bad) + (bad == in.size() ? " (cut off)" : ""));
    }
    return Encode(to, wide);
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
    return Convert(CP_UTF8, "UTF-8", kGbkCodePage, utf8);
}

std::string Gb18030ToUtf8(std::string_view gb) {
    return Convert(kGbkCodePage, "GB18030", CP_UTF8, gb);
}

std::string ConsoleToUtf8(std::string_view bytes) {
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(bytes);
    // The console writes in the OEM code page; bytes that do not decode
    // become U+FFFD, as on the other systems.
    std::wstring wide;
    int n = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), ToInt(bytes.size()), nullptr, 0);
    wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    if (n > 0)
        ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), ToInt(bytes.size()), wide.data(), n);
    return Narrow(wide);
}

} // namespace platform
