/*
 * Picks the paths of a user's settings, configuration and data files from the program folder, the
 * XDG variables and the home folder. UserSettingsPath turns to a per-user copy, made by
 * UserCopyOf, only when the shipped file or its folder cannot be written; UserConfigPath and
 * UserDataPath go straight to the user's folders. An empty string from the folder helpers means
 * that no base is known, and it has to be tested before joining, since an empty base would give a
 * path at the root.
 */
#include "platform/settings_location.h"

#include "platform/files.h"
#include "platform/settings_copy.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The same rule MayWriteFile applies to files: root ignores permission bits,
// so the owner's write bit marks a folder read-only as well.
bool MayAddFiles(const std::string& folder) {
    struct stat st;
    // Adding a file takes write and search permission together, hence W_OK with X_OK. For root,
    // access alone would accept a folder of mode 0555; the S_IWUSR test turns it down.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string HomeFolder() {
    // An empty HOME counts as unset and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// The size test keeps a lone "/" whole: "/srv/cfg//" becomes "/srv/cfg", but "//" becomes "/".
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string ConfigFolder() {
    // Relative values are invalid and to be ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return WithoutTrailingSlashes(config);
    std::string home = WithoutTrailingSlashes(HomeFolder());
    return home.empty() ? std::string() : home + "/.config";
}

std::string DataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return WithoutTrailingSlashes(data);
    std::string home = WithoutTrailingSlashes(HomeFolder());
    return home.empty() ? std::string() : home + "/.local/share";
}

// EEXIST is accepted so that a folder made by another process at the same moment counts as made; a
// plain file of that name still fails.
bool MakeFolder(const std::string& folder) {
    return ::mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && DirectoryExists(folder));
}

// Each missing folder of an absolute path, made private as the base folders
// are meant to be.
bool MakeFolders(const std::string& folder) {
    // Starting at 1 passes over the leading slash: "/a/b/c" makes "/a", then "/a/b", and the call
    // after the loop makes "/a/b/c".
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        if (!MakeFolder(folder.substr(0, slash))) return false;
    return MakeFolder(folder);
}

} // namespace

std::optional<std::string> UserSettingsPath(const std::string& programFolder,
                                            const std::string& fileName) {
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string shipped = folder + fileName;
    if (!FileExists(shipped)) return std::nullopt;
    if (MayWriteFile(shipped) && MayAddFiles(folder.empty() ? "." : folder)) return shipped;

    std::string config = ConfigFolder();
    if (config.empty()) return shipped;
    std::string userFolder = config + "/" + kUserSettingsFolderName;
    if (!MakeFolders(userFolder)) return shipped;
    return UserCopyOf(shipped, userFolder + "/" + fileName);
}

std::optional<std::string> UserConfigPath(const std::string& fileName) {
    std::string base = ConfigFolder();
    if (base.empty()) return std::nullopt;
    std::string folder = base + "/" + kUserSettingsFolderName;
    if (!MakeFolders(folder)) return std::nullopt;
    return folder + "/" + fileName;
}

std::optional<std::string> UserDataPath(const std::string& fileName) {
    std::string base = DataFolder();
    if (base.empty()) return std::nullopt;
    std::string folder = base + "/" + kUserSettingsFolderName;
    if (!MakeFolders(folder)) return std::nullopt;
    return folder + "/" + fileName;
}

} // namespace platform
