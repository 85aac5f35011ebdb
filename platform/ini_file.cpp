/*
 * Reads and writes single keys of INI files and keeps the raw bytes of the lines it does not edit.
 * Parse picks an encoding, splits the bytes into lines and has Classify mark sections and keys;
 * Serialize joins the raw bytes again. Nothing is cached, so each call reads the file anew.
 * WriteString holds a FileUpdateLock from its read to the replacement of the file, so writers that
 * use it do not lose each other's keys. Lines that cannot be decoded stay in place, and
 * UnreadableLines reports them.
 */
#include "platform/ini_file.h"

#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
namespace {

// ReadString passes one less, 2047, as the limit for a value. WriteString applies no such limit.
constexpr std::size_t kValueBuffer = 2048;

enum class Encoding { Gbk, Utf8, Utf16Le, Utf16Be };
enum class LineEnd { None, Cr, Lf, CrLf };

// Only raw and end are saved. The other fields are a decoded view, so changing name or value alone
// would never reach the file; edits replace the whole Line with one from MakeLine.
struct Line {
    std::string raw; // the line's bytes in the file's encoding, without its line end
    LineEnd end = LineEnd::None;
    enum Kind { Other, Section, Key } kind = Other;
    bool readable = true; // false: the bytes did not decode
    bool blank = false;
    std::string name;  // section or key name, trimmed
    std::string value; // key lines: the value as read back
};

// The default is an empty GBK document without a mark, and WriteString starts from it when the
// file does not exist yet.
struct Document {
    Encoding encoding = Encoding::Gbk;
    std::string bom;
    std::vector<Line> lines;
};

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Case is ignored for ASCII only. Bytes from 0x80 up are parts of longer characters and
        // have to match exactly.
        if (x < 0x80 && y < 0x80 ? std::tolower(x) != std::tolower(y) : x != y) return false;
    }
    return true;
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// --- UTF-8 and UTF-16, portable so that this file needs no system codec ---

// Appends one code point; false for a surrogate or a value beyond Unicode.
bool AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4 + 6 + 6 bits: U+4E2D becomes E4 B8 AD.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        return false;
    }
    return true;
}

// Code points of well-formed UTF-8 (no overlong forms, no surrogates).
std::optional<std::vector<std::uint32_t>> Utf8CodePoints(const std::string& s) {
    std::vector<std::uint32_t> cps;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length. Continuation bytes, C0, C1 and F5 upwards cannot start a
        // character; they give 0, and the whole text is refused.
        std::size_t len = c < 0x80                ? 1
                          : c >= 0xC2 && c < 0xE0 ? 2
                          : c >= 0xE0 && c < 0xF0 ? 3
                          : c >= 0xF0 && c < 0xF5 ? 4
                                                  : 0;
        if (len == 0 || i + len > s.size()) return std::nullopt;
        // The mask drops the length bits of the lead byte: for three bytes 0x7F >> 3 is 0x0F, so
        // E4 leaves 4.
        std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (t & 0x3F);
        }
        // The least code point that needs each length. E0 80 80 decodes to 0, which is below
        // 0x800, so it is refused as overlong.
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        cps.push_back(cp);
        i += len;
    }
    return cps;
}

std::uint32_t Utf16Unit(const std::string& s, std::size_t i, Encoding e) {
    auto lo = static_cast<unsigned char>(s[i + (e == Encoding::Utf16Le ? 0 : 1)]);
    auto hi = static_cast<unsigned char>(s[i + (e == Encoding::Utf16Le ? 1 : 0)]);
    return static_cast<std::uint32_t>(hi << 8 | lo);
}

void AppendUtf16Unit(std::string& out, std::uint32_t unit, Encoding e) {
    char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
    if (e == Encoding::Utf16Le) {
        out += lo;
        out += hi;
    } else {
        out += hi;
        out += lo;
    }
}

std::optional<std::string> Utf16ToUtf8(const std::string& s, Encoding e) {
    if (s.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        std::uint32_t u = Utf16Unit(s, i, e);
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A half
        // without its partner stays as it is, and AppendUtf8 then refuses it.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < s.size()) {
            std::uint32_t low = Utf16Unit(s, i + 2, e);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (!AppendUtf8(out, u)) return std::nullopt;
    }
    return out;
}

// --- lines in the file's encoding ---

std::optional<std::string> Decode(const std::string& raw, Encoding e) {
    switch (e) {
    case Encoding::Gbk:
        try {
            // This codec reports bad bytes by an exception, which becomes the empty optional that
            // the other encodings return.
            return Gb18030ToUtf8(raw);
        } catch (const TextDecodeError&) {
            return std::nullopt;
        }
    case Encoding::Utf8:
        if (!Utf8CodePoints(raw)) return std::nullopt;
        return raw;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        return Utf16ToUtf8(raw, e);
    }
    return std::nullopt;
}

std::optional<std::string> Encode(const std::string& utf8, Encoding e) {
    // Checked for each encoding, even where the code points are not used afterwards, so malformed
    // text is refused before it can get into the file.
    auto cps = Utf8CodePoints(utf8);
    if (!cps) return std::nullopt;
    switch (e) {
    case Encoding::Gbk:
        return Utf8ToGb18030(utf8); // GB18030 encodes every code point
    case Encoding::Utf8:
        return utf8;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
        std::string out;
        for (std::uint32_t cp : *cps) {
            if (cp < 0x10000) {
                AppendUtf16Unit(out, cp, e);
            } else {
                // The reverse of the joining in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose
                // upper bits 0x3D and lower ten bits 0x200 give D83D DE00.
                AppendUtf16Unit(out, 0xD800 + ((cp - 0x10000) >> 10), e);
                AppendUtf16Unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), e);
            }
        }
        return out;
    }
    }
    return std::nullopt;
}

std::string EncodeEnd(LineEnd end, Encoding e) {
    std::string ascii = end == LineEnd::Cr     ? "\r"
                        : end == LineEnd::Lf   ? "\n"
                        : end == LineEnd::CrLf ? "\r\n"
                                               : "";
    if (e != Encoding::Utf16Le && e != Encoding::Utf16Be) return ascii;
    std::string out;
    // A UTF-16 line end takes two bytes for each character: CR LF in little-endian order is 0D 00
    // 0A 00.
    for (char c : ascii) AppendUtf16Unit(out, static_cast<unsigned char>(c), e);
    return out;
}

void Classify(Line& line, Encoding e) {
    auto text = Decode(line.raw, e);
    if (!text) {
        // An undecodable line may still be a section header. It has to be marked as one, or the
        // keys below it would seem to belong to the section above.
        line.readable = false;
        // Looked at unit by unit: in each of the encodings an ASCII '[' cannot
        // be part of a longer character.
        std::size_t step = e == Encoding::Utf16Le || e == Encoding::Utf16Be ? 2 : 1;
        for (std::size_t i = 0; i + step <= line.raw.size(); i += step) {
            std::uint32_t u =
                step == 2 ? Utf16Unit(line.raw, i, e) : static_cast<unsigned char>(line.raw[i]);
            if (u <= 32) continue;
            if (u == '[') line.kind = Line::Section;
            break;
        }
        return;
    }
    std::string t = Trim(*text);
    line.blank = t.empty();
    if (!t.empty() && t[0] == '[') {
        auto close = t.find(']');
        line.kind = Line::Section;
        // Without a closing bracket the rest of the line is the name, and text after the bracket
        // is dropped: "[a" and "[a]b" both name section a.
        line.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    } else if (!t.empty() && t[0] != ';') {
        // The first '=' splits the line, so the value may hold more of them: k = "a=b" gives the
        // name k and the value a=b. A line without '=' stays Other.
        auto eq = t.find('=');
        if (eq != std::string::npos) {
            line.kind = Line::Key;
            line.name = Trim(t.substr(0, eq));
            std::string v = Trim(t.substr(eq + 1));
            // One pair of matching quotes is taken off. The length check keeps a single quote mark
            // from counting as both ends.
            if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
                v = v.substr(1, v.size() - 2);
            line.value = std::move(v);
        }
    }
}

Document Parse(const std::string& bytes) {
    Document doc;
    std::size_t start = 0;
    // A byte-order mark decides at once. Without one, UTF-8 needs at least one byte from 0x80 up,
    // because plain ASCII fits either encoding; such a file stays GBK, and text written to it
    // later is encoded that way.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        doc.encoding = Encoding::Utf8;
        start = 3;
    } else if (bytes.starts_with("\xFF\xFE")) {
        doc.encoding = Encoding::Utf16Le;
        start = 2;
    } else if (bytes.starts_with("\xFE\xFF")) {
        doc.encoding = Encoding::Utf16Be;
        start = 2;
    } else if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; }) &&
               Utf8CodePoints(bytes)) {
        // Saved by an editor that writes UTF-8 without a mark: GBK text of
        // any length is hardly ever also well-formed UTF-8.
        doc.encoding = Encoding::Utf8;
    }
    doc.bom = bytes.substr(0, start);
    // CR and LF bytes (units in UTF-16) never occur inside a longer character
    // of these encodings, so the lines can be split before decoding.
    const Encoding e = doc.encoding;
    const std::size_t step = e == Encoding::Utf16Le || e == Encoding::Utf16Be ? 2 : 1;
    auto unitAt = [&](std::size_t i) -> std::uint32_t {
        // 0xFFFF is no line end, so an odd last byte stays in the last line's raw bytes and is not
        // lost. It also lets the check for LF after a final CR look past the end of the data.
        if (i + step > bytes.size()) return 0xFFFF; // odd trailing byte
        return step == 2 ? Utf16Unit(bytes, i, e) : static_cast<unsigned char>(bytes[i]);
    };
    std::size_t lineStart = start;
    std::size_t i = start;
    while (i < bytes.size()) {
        std::uint32_t u = unitAt(i);
        if (u != '\r' && u != '\n') {
            i += step;
            continue;
        }
        Line line;
        line.raw = bytes.substr(lineStart, i - lineStart);
        // The pair has to be recognised as one end; taken apart, it would add an empty line after
        // each line of a CR LF file.
        if (u == '\r' && unitAt(i + step) == '\n') {
            line.end = LineEnd::CrLf;
            i += 2 * step;
        } else {
            line.end = u == '\r' ? LineEnd::Cr : LineEnd::Lf;
            i += step;
        }
        doc.lines.push_back(std::move(line));
        lineStart = i;
    }
    // Text after the last line end becomes a line with LineEnd::None. A file that ends in a line
    // end gets no extra line, so Serialize gives back the same bytes.
    if (lineStart < bytes.size()) {
        Line line;
        line.raw = bytes.substr(lineStart);
        doc.lines.push_back(std::move(line));
    }
    for (Line& line : doc.lines) Classify(line, e);
    return doc;
}

std::string Serialize(const Document& doc) {
    std::string out = doc.bom;
    for (const Line& line : doc.lines) out += line.raw + EncodeEnd(line.end, doc.encoding);
    return out;
}

// The first line end in the file; CR LF for a file that has none.
LineEnd FileLineEnd(const Document& doc) {
    for (const Line& line : doc.lines)
        if (line.end != LineEnd::None) return line.end;
    return LineEnd::CrLf;
}

struct SectionRange {
    std::size_t header;
    std::size_t end; // one past its last line
};

// Only the first section of that name counts; a later one is never seen.
std::optional<SectionRange> FindSection(const Document& doc, const std::string& section) {
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& l = doc.lines[i];
        // An unreadable header never matches a name, but it does end the section before it, since
        // the search for the end looks at kind alone.
        if (l.kind != Line::Section || !l.readable || !SameName(l.name, section)) continue;
        std::size_t end = i + 1;
        while (end < doc.lines.size() && doc.lines[end].kind != Line::Section) ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

// Of several equal keys the first counts. Reading and writing both come here, so a written value
// is the one read back.
std::optional<std::size_t> FindKey(const Document& doc, const SectionRange& range,
                                   const std::string& key) {
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const Line& l = doc.lines[i];
        if (l.kind == Line::Key && SameName(l.name, key)) return i;
    }
    return std::nullopt;
}

// The new line is classified like a parsed one, so its kind and name fit its bytes. Text that is
// not UTF-8 throws, and WriteString turns that into its own error.
Line MakeLine(const std::string& utf8, Encoding e, LineEnd end) {
    auto raw = Encode(utf8, e);
    if (!raw) throw TextDecodeError("not UTF-8 text");
    Line line;
    line.raw = std::move(*raw);
    line.end = end;
    Classify(line, e);
    return line;
}

// Adds a line after `after`, which takes a line end if it was the file's
// unterminated last line; the new line then becomes that last line.
void InsertAfter(Document& doc, std::size_t after, const std::string& utf8) {
    Line& before = doc.lines[after];
    // Saved before the old line is changed, so that a missing last line end stays missing: "[a]",
    // CR LF, "k=1" with m=2 added ends in "k=1", CR LF, "m=2". The reference `before` must not be
    // used after the insert, which may move the lines.
    LineEnd end = before.end;
    if (end == LineEnd::None) before.end = FileLineEnd(doc);
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(after) + 1,
                     MakeLine(utf8, doc.encoding, end));
}

} // namespace

std::vector<IniFile::UnreadableLine> IniFile::UnreadableLines() const {
    std::vector<UnreadableLine> found;
    auto bytes = ReadWholeFile(fileName_);
    if (!bytes) return found;
    Document doc = Parse(*bytes);
    // Follows the last readable header so that each reported line, counted from 1, can name its
    // section. It is empty before the first header and below an unreadable one, whose name is not
    // known.
    std::string section;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& l = doc.lines[i];
        if (!l.readable)
            found.push_back({static_cast<int>(i) + 1, l.kind == Line::Section ? "" : section});
        else if (l.kind == Line::Section)
            section = l.name;
        if (!l.readable && l.kind == Line::Section) section.clear();
    }
    return found;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    // Writers replace the file by renaming, so a read never sees half a write
    // and needs no lock.
    auto bytes = ReadWholeFile(fileName_);
    // The default stands in for a file that cannot be read, a missing section or a missing key. A
    // key that is there with nothing after '=' gives an empty string instead.
    if (!bytes) return def;
    Document doc = Parse(*bytes);
    auto range = FindSection(doc, section);
    if (!range) return def;
    auto i = FindKey(doc, *range, key);
    if (!i) return def;
    return CutToGb18030Bytes(doc.lines[*i].value, kValueBuffer - 1);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) const {
    auto fail = [&] { throw IniWriteError("Unable to write to " + fileName_); };
    // A line break would turn one entry into several lines, and the text after it could be read as
    // another key or section.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) fail();
    // Held from the read to the rename, so a concurrent writer's key is in
    // the content this write starts from.
    FileUpdateLock lock(fileName_);
    // MayWriteFile is asked first because a replacement by rename needs only the folder's
    // permission on POSIX systems, so it would go through for a file marked read-only.
    if (!lock.Held() || !MayWriteFile(fileName_)) fail();
    Document doc;
    if (auto bytes = ReadWholeFile(fileName_))
        doc = Parse(*bytes);
    else if (FileExists(fileName_))
        fail(); // exists but cannot be read: writing would lose its content
    std::string entry = key + "=" + value;
    try {
        auto range = FindSection(doc, section);
        // A new section goes to the end of the file. The last line gets a line end first if it has
        // none, or the header would be joined to it.
        if (!range) {
            if (!doc.lines.empty() && doc.lines.back().end == LineEnd::None)
                doc.lines.back().end = FileLineEnd(doc);
            LineEnd end = FileLineEnd(doc);
            doc.lines.push_back(MakeLine("[" + section + "]", doc.encoding, end));
            doc.lines.push_back(MakeLine(entry, doc.encoding, end));
        } else if (auto i = FindKey(doc, *range, key)) {
            // The whole line is rewritten and only its place and line end stay: Key = "1" becomes
            // key=2, without the old spaces, quotes or spelling of the name.
            doc.lines[*i] = MakeLine(entry, doc.encoding, doc.lines[*i].end);
        } else {
            // After the section's last line that is not blank.
            std::size_t after = range->header;
            // Blank lines at the end of the section are passed over, so the new key joins the
            // others and the gap before the next header remains. In an empty section it goes right
            // below the header.
            for (std::size_t j = range->header + 1; j < range->end; ++j)
                if (!doc.lines[j].blank) after = j;
            InsertAfter(doc, after, entry);
        }
    } catch (const TextDecodeError&) {
        fail();
    }
    // Up to here only the copy in memory has changed, so an earlier failure leaves the file as it
    // was.
    if (!ReplaceFileContent(fileName_, Serialize(doc))) fail();
}

} // namespace platform
