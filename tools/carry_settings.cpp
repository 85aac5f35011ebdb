// Lays the shipped settings file into the program folder and carries over
// the selections and folders the user made with the file already there, so a
// rebuild or an update of the presets does not forget them:
//     carry_settings <shipped Converter.ini> <program folder's Converter.ini>
// Every other line comes from the shipped file. The target is rewritten only
// when its content changes.
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/text.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Remembered {
    const char* section;
    const char* key;
};

// Names as the settings file has always spelt them.
constexpr Remembered kRemembered[] = {
    {"Types", "Types-1"},       {"Quality", "Quality-1"},   {"Scale", "Scale-1"},
    {"FilePath", "TargetFile"}, {"FilePath", "SounceFile"},
};

// A line break cannot be in a read value, so it marks a missing key.
const std::string kMissing = "\n";

// Reads back as `value`: blanks at either end or enclosing quotes would be
// dropped by a reader unless quoted.
std::string AsWritten(const std::string& value) {
    bool quoted =
        value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
    return quoted || platform::Trim(value) != value ? "\"" + value + "\"" : value;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "carry_settings: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: carry_settings SHIPPED TARGET");
    const std::string shippedPath = argv[1], targetPath = argv[2];
    auto shipped = platform::ReadWholeFile(shippedPath);
    if (!shipped) return Fail("cannot read " + shippedPath);
    // A running program that saves meanwhile waits, and its save is kept.
    platform::FileUpdateLock lock(targetPath);
    auto before = platform::ReadWholeFile(targetPath);

    std::vector<std::optional<std::string>> values;
    platform::IniFile target(targetPath);
    for (const Remembered& r : kRemembered) {
        std::string v = before ? target.ReadString(r.section, r.key, kMissing) : kMissing;
        values.push_back(v == kMissing ? std::nullopt : std::optional(v));
    }

    // Merged beside the target, so the final rename stays on one file system.
    const std::string work = targetPath + ".carry~";
    try {
        if (!platform::ReplaceFileContent(work, *shipped)) return Fail("cannot write " + work);
        platform::IniFile merged(work);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i] && *values[i] != merged.ReadString(kRemembered[i].section,
                                                             kRemembered[i].key, kMissing))
                merged.WriteString(kRemembered[i].section, kRemembered[i].key,
                                   AsWritten(*values[i]));
        auto result = platform::ReadWholeFile(work);
        platform::RemoveFile(work);
        platform::RemoveFile(work + ".lock");
        if (!result) return Fail("cannot read " + work);
        if (before == result) return 0;
        if (!platform::ReplaceFileContent(targetPath, *result))
            return Fail("cannot write " + targetPath);
    } catch (const std::exception& e) {
        platform::RemoveFile(work);
        platform::RemoveFile(work + ".lock");
        return Fail(e.what());
    }
    return 0;
}
