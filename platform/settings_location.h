#pragma once
// Where a user's settings file lives.
#include <optional>
#include <string>

namespace platform {

// The folder, under the user's configuration folder, of the per-user copy.
inline constexpr const char* kUserSettingsFolderName = "tavu-converter";
// How long the start waits for another program's write of the settings.
inline constexpr int kStartLockWaitMs = 3000;

// The settings file this user reads and writes. The program folder's file
// when the user may write it and the folder takes the temporary a write
// makes beside it (the MayWriteFile rules, for the folder as well). Otherwise
// a per-user copy, "$XDG_CONFIG_HOME/tavu-converter/<fileName>" (~/.config
// when that is unset or not absolute; on Windows under %APPDATA%), made from the program folder's
// file on first use and kept from then on. nullopt when the program folder holds no such file: the
// installation is damaged. When no copy can be made, the program folder's file, which still reads
// and whose writes then fail with the usual error.
std::optional<std::string> UserSettingsPath(const std::string& programFolder,
                                            const std::string& fileName);

// "$XDG_CONFIG_HOME/tavu-converter/<fileName>" (~/.config when that is unset
// or not absolute; on Windows under %APPDATA%), the folder of the per-user
// settings copy, made when missing: for what only this user's desktop keeps,
// such as window sizes.
// nullopt when there is no such folder and none can be made.
std::optional<std::string> UserConfigPath(const std::string& fileName);

// "$XDG_DATA_HOME/tavu-converter/<fileName>" (~/.local/share when that is
// unset or not absolute; on Windows under %LOCALAPPDATA%), its folder made when missing; nullopt
// when there is no such folder and none can be made.
std::optional<std::string> UserDataPath(const std::string& fileName);

} // namespace platform
