#pragma once
// An INI profile file, read and written one value at a time. Every read goes
// to the file; every write replaces the file whole, under a lock shared with
// other processes that write it.
//
// The file is GBK text (read as GB18030) unless it starts with a UTF-8 or a
// UTF-16 byte order mark, or is well-formed UTF-8 holding non-ASCII text; a
// write keeps the file's encoding. Lines end in CR LF, LF or CR alone. A line whose
// bytes do not decode reads as if it were absent, so a damaged byte costs
// that one line and never the whole file; such a line that starts with '['
// still ends the section before it, so its keys are not taken for that
// section's keys.
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// "Unable to write to %s"
class IniWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IniFile {
public:
    explicit IniFile(std::string fileName) : fileName_(std::move(fileName)) {}
    const std::string& FileName() const { return fileName_; }

    // Section and key match without regard to letter case; blanks around the
    // value and one pair of enclosing quotes are dropped; at most 2047 bytes
    // (counted in GBK) come back. Only the first section of a name counts.
    // Missing file, section or key: `def`.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // Creates the section or key when missing, replaces the first occurrence
    // otherwise. Every other line stays byte for byte as it was; the written
    // line takes the file's encoding and line end. A section, key or value
    // holding a line break is refused, since it would add lines. Throws
    // IniWriteError.
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) const;

    struct UnreadableLine {
        int number;          // from 1
        std::string section; // the readable section it is in, empty when none
    };
    // The lines whose bytes do not decode, which reads pass over.
    std::vector<UnreadableLine> UnreadableLines() const;

private:
    std::string fileName_;
};

} // namespace platform
