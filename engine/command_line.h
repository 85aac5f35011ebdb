#pragma once
// The encoder command line for one job, and the target-name rules.
#include <string>

namespace engine {

inline const std::string kEncoderFileName = "mencoder.exe";

// At most 260 bytes in GBK and none of \ / : * ? " < > |.
bool IsValidTargetName(const std::string& name);

// Trimmed folder, one separator, trimmed name.
std::string TargetPath(const std::string& folder, const std::string& name);

struct CommandInputs {
    std::string sourcePath; // trimmed
    std::string targetPath;
    bool rangeChecked = false;
    int startHours = 0, startMinutes = 0, durationHours = 0, durationMinutes = 0;
    std::string options; // passed unchanged, last
};

// The range form when the range is checked with a non-zero duration,
// otherwise the plain form. Paths are quoted for the shell.
std::string BuildCommandLine(const CommandInputs& in);

} // namespace engine
