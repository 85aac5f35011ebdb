#pragma once
// An INI profile file in GBK, read and written one value at a time. Every
// read goes to the file; every write replaces the file whole.
#include <stdexcept>
#include <string>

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
    // come back. Missing file, section or key: `def`.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // Creates the section or key when missing, replaces the first occurrence
    // otherwise; every other line stays as it was. Throws IniWriteError.
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) const;

private:
    std::string fileName_;
};

} // namespace platform
