/*
 * Converts between UTF-8 and GB18030 through iconv, and turns console output into valid program
 * text by checking it byte by byte. Converters are made at a thread's first use of a direction and
 * belong to that thread, so no locking is needed. A conversion the system does not offer is
 * reported by Convert, not when the converter is made.
 */
#include "platform/text.h"

#include <cerrno>
#include <iconv.h>

namespace platform {
namespace {

// A converter opened once per thread and direction: byte counts convert one
// character at a time, and opening costs more than converting a character.
class Converter {
public:
    Converter(const char* to, const char* from) : to_(to), from_(from), cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != kNone) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Throws TextDecodeError on an invalid or incomplete sequence.
    std::string Convert(std::string_view in) {
        if (cd_ == kNone)
            throw std::runtime_error(std::string("no text converter from ") + from_ + " to " + to_);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr); // a failed call may have left state
        // Neither direction needs four bytes of output for one of input, so the buffer cannot run
        // full; the extra 4 keep it from being empty for empty input.
        std::string out(in.size() * 4 + 4, '\0');
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
        if (rc == static_cast<std::size_t>(-1)) {
            // Saved at once, since building the message may change errno.
            int err = errno;
            // iconv stops at the start of the bad sequence, so the bytes consumed give its offset:
            // for "ab" followed by 0xFF, one byte is left of 3 and the offset is 2.
            throw TextDecodeError("invalid " + std::string(from_) + " text at byte " +
                                  std::to_string(in.size() - srcLeft) +
                                  (err == EINVAL ? " (cut off)" : ""));
        }
        out.resize(out.size() - dstLeft);
        return out;
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    const char* to_;
    const char* from_;
    iconv_t cd_;
};

// Checks the length and the continuation bytes only; for longer characters the range of the first
// byte is the caller's test.
bool IsValidUtf8Char(std::string_view s, std::size_t i, std::size_t len) {
    if (len == 1) return static_cast<unsigned char>(s[i]) < 0x80;
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    return true;
}

} // namespace

std::string Utf8ToGb18030(std::string_view utf8) {
    thread_local Converter toGb("GB18030", "UTF-8");
    return toGb.Convert(utf8);
}

std::string Gb18030ToUtf8(std::string_view gb) {
    thread_local Converter toUtf8("UTF-8", "GB18030");
    return toUtf8.Convert(gb);
}

std::string ConsoleToUtf8(std::string_view bytes) {
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t len = Utf8CharLength(static_cast<unsigned char>(bytes[i]));
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // 0xC0 and 0xC1 could only start overlong forms, and anything above 0xF4 would lie beyond
        // U+10FFFF.
        bool valid = (c < 0x80 || (c >= 0xC2 && c <= 0xF4)) && IsValidUtf8Char(bytes, i, len);
        if (valid) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            // Moves one byte, not len, so that good text after a broken start survives: 0xE4
            // followed by "ab" gives U+FFFD, then "ab".
            i += 1;
        }
    }
    return out;
}

} // namespace platform
