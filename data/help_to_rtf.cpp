// Writes help.doc (RTF) from help.md, the one source of the help, so that
// the document and the program's own help window always say the same.
// Understands what help.md uses: "#" and "##" headings, paragraphs, list
// items ("1. ", "- ") and code spans.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// RTF text: ASCII as it is (with \ { } escaped), every other character as
// \uN? with N the signed 16-bit code unit.
std::string RtfText(const std::string& utf8) {
    std::string out;
    auto unit = [&out](std::uint32_t u) {
        out += "\\u" + std::to_string(static_cast<std::int16_t>(u)) + "?";
    };
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        if (cp == '`') continue; // code spans: their text, as written
        if (cp == '\\' || cp == '{' || cp == '}') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            unit(cp);
        } else {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: help_to_rtf help.md help.doc\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream rtf;
    rtf << "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n"
           "\\viewkind4\\uc1\\pard\\f0\\fs22\n";
    std::string line;
    bool afterText = false; // a section's text ends with an empty line
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.rfind("# ", 0) == 0) {
            rtf << "{\\b\\fs32 " << RtfText(line.substr(2)) << "}\\par\\par\n";
            afterText = false;
        } else if (line.rfind("## ", 0) == 0) {
            rtf << (afterText ? "\\par\n" : "") << "{\\b\\fs26 " << RtfText(line.substr(3))
                << "}\\par\n";
            afterText = false;
        } else {
            if (line.rfind("- ", 0) == 0) line.erase(0, 2);
            rtf << RtfText(line) << "\\par\n";
            afterText = true;
        }
    }
    rtf << "}\n";
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << rtf.str();
    return out ? 0 : 1;
}
