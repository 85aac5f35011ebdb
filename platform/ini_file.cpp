#include "platform/ini_file.h"

#include "platform/files.h"
#include "platform/text.h"

#include <cctype>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t kValueBuffer = 2048;

struct Line {
    std::string text; // without its line end
    enum Kind { Other, Section, Key } kind = Other;
    std::string name;  // section or key name, trimmed
    std::string value; // key lines: the value as read back
};

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x < 0x80 && y < 0x80 ? std::tolower(x) != std::tolower(y) : x != y) return false;
    }
    return true;
}

Line ParseLine(std::string text) {
    Line line;
    line.text = std::move(text);
    std::string t = Trim(line.text);
    if (!t.empty() && t[0] == '[') {
        auto close = t.find(']');
        line.kind = Line::Section;
        line.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    } else if (!t.empty() && t[0] != ';') {
        auto eq = t.find('=');
        if (eq != std::string::npos) {
            line.kind = Line::Key;
            line.name = Trim(t.substr(0, eq));
            std::string v = Trim(t.substr(eq + 1));
            if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
                v = v.substr(1, v.size() - 2);
            line.value = std::move(v);
        }
    }
    return line;
}

struct Parsed {
    std::vector<Line> lines;
    std::string eol = "\r\n";
    bool finalEol = true;
};

std::optional<Parsed> Load(const std::string& fileName) {
    auto raw = ReadWholeFile(fileName);
    if (!raw) return std::nullopt;
    std::string text;
    try {
        text = Gb18030ToUtf8(*raw);
    } catch (const TextDecodeError& e) {
        throw TextDecodeError(fileName + ": " + e.what());
    }
    Parsed p;
    if (text.find('\n') != std::string::npos && text.find("\r\n") == std::string::npos)
        p.eol = "\n";
    p.finalEol = text.empty() || text.back() == '\n';
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::string l =
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        p.lines.push_back(ParseLine(std::move(l)));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return p;
}

// Index of the first key line named `key` in a section named `section`.
std::optional<std::size_t> FindKey(const Parsed& p, const std::string& section,
                                   const std::string& key) {
    bool inSection = false;
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        const Line& l = p.lines[i];
        if (l.kind == Line::Section)
            inSection = SameName(l.name, section);
        else if (inSection && l.kind == Line::Key && SameName(l.name, key))
            return i;
    }
    return std::nullopt;
}

} // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    auto p = Load(fileName_);
    if (!p) return def;
    auto i = FindKey(*p, section, key);
    if (!i) return def;
    return CutToGbkBytes(p->lines[*i].value, kValueBuffer - 1);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) const {
    auto fail = [&] { throw IniWriteError("Unable to write to " + fileName_); };
    if (!MayWriteFile(fileName_)) fail();
    Parsed p = Load(fileName_).value_or(Parsed{});
    std::string entry = key + "=" + value;
    if (auto i = FindKey(p, section, key)) {
        p.lines[*i] = ParseLine(entry);
    } else {
        // After the last non-blank line of the first section of that name.
        std::optional<std::size_t> insertAt;
        bool inSection = false;
        for (std::size_t i = 0; i < p.lines.size(); ++i) {
            const Line& l = p.lines[i];
            if (l.kind == Line::Section) {
                if (inSection) break;
                inSection = SameName(l.name, section);
                if (inSection) insertAt = i + 1;
            } else if (inSection && !Trim(l.text).empty()) {
                insertAt = i + 1;
            }
        }
        if (insertAt) {
            p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(*insertAt),
                           ParseLine(entry));
        } else {
            p.lines.push_back(ParseLine("[" + section + "]"));
            p.lines.push_back(ParseLine(entry));
            p.finalEol = true;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        out += p.lines[i].text;
        if (i + 1 < p.lines.size() || p.finalEol) out += p.eol;
    }
    if (!ReplaceFileContent(fileName_, Utf8ToGb18030(out))) fail();
}

} // namespace platform
