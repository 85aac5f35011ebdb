#include "platform/text.h"

#include <cerrno>
#include <iconv.h>

namespace platform {
namespace {

// One iconv conversion; throws TextDecodeError on an invalid or incomplete
// sequence.
std::string Convert(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("no text converter from ") + from + " to " + to);
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    int err = errno;
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) {
        throw TextDecodeError("invalid " + std::string(from) + " text at byte " +
                              std::to_string(in.size() - srcLeft) +
                              (err == EINVAL ? " (cut off)" : ""));
    }
    out.resize(out.size() - dstLeft);
    return out;
}

bool IsValidUtf8Char(std::string_view s, std::size_t i, std::size_t len) {
    if (len == 1) return static_cast<unsigned char>(s[i]) < 0x80;
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    return true;
}

} // namespace

std::string Utf8ToGb18030(std::string_view utf8) {
    return Convert("GB18030", "UTF-8", utf8);
}

std::string Gb18030ToUtf8(std::string_view gb) {
    return Convert("UTF-8", "GB18030", gb);
}

std::string ConsoleToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t len = Utf8CharLength(static_cast<unsigned char>(bytes[i]));
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        bool valid = (c < 0x80 || (c >= 0xC2 && c <= 0xF4)) && IsValidUtf8Char(bytes, i, len);
        if (valid) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            i += 1;
        }
    }
    return out;
}

} // namespace platform
