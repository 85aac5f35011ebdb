#include "engine/command_line.h"

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"

namespace engine {

bool IsValidTargetName(const std::string& name) {
    // All nine characters are ASCII, so a byte search is a character search.
    return platform::GbkLength(name) <= 260 &&
           name.find_first_of("\\/:*?\"<>|") == std::string::npos;
}

std::string TargetPath(const std::string& folder, const std::string& name) {
    return platform::Trim(folder) + platform::kPathSeparator + platform::Trim(name);
}

std::string BuildCommandLine(const CommandInputs& in) {
    auto n = [](int v) { return std::to_string(v); };
    std::string head;
    if (in.rangeChecked && (in.durationHours > 0 || in.durationMinutes > 0)) {
        // The encoder takes H:M:S times; it refuses a fourth part.
        head = kEncoderFileName + "  -ss " + n(in.startHours) + ":" + n(in.startMinutes) +
               ":0 -endpos " + n(in.durationHours) + ":" + n(in.durationMinutes) + ":0 -noodml ";
    } else {
        head = kEncoderFileName + " -noodml ";
    }
    return head + platform::QuoteForShell(in.sourcePath) + " -of avi -o " +
           platform::QuoteForShell(in.targetPath) + " " + in.options;
}

} // namespace engine
