/*
 * Finds the Windows places for a user's settings, configuration and data files. UserSettingsPath
 * keeps to the program folder's file while that file may be written and a probe can be made beside
 * it, and otherwise hands the shipped and per-user paths to UserCopyOf. Per-user paths are a base
 * from UserFolder extended by InUserFolder, which also makes the folders. Both helpers report
 * failure as an empty string, which UserSettingsPath answers with the shipped file and the other
 * two with nullopt.
 */
#include "platform/settings_location.h"

#include "platform/files.h"
#include "platform/settings_copy.h"
#include "platform/wide_text.h"

#include <windows.h>

#include <shlobj.h>

namespace platform {
namespace {

// "C:data" is refused because it depends on the drive's current folder, and "\data" because it
// depends on the current drive.
bool IsAbsolute(const std::string& path) {
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           path.starts_with("\\\\");
}

// Stopping at three characters lets "C:\" keep its separator; "C:" alone would mean the current
// folder of that drive.
std::string WithoutTrailingSeparators(std::string folder) {
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

// The environment's value when it names an absolute folder, else the
// system's known folder.
std::string UserFolder(const wchar_t* variable, const KNOWNFOLDERID& known) {
    wchar_t buf[32768];
    DWORD n = ::GetEnvironmentVariableW(variable, buf, sizeof buf / sizeof buf[0]);
    // On success n leaves out the terminating null. It is 0 for an unset or empty variable, and
    // the size needed when the buffer is too small, so only a value that fitted whole is used.
    if (n > 0 && n < sizeof buf / sizeof buf[0]) {
        std::string value = Narrow(std::wstring_view(buf, n));
        if (IsAbsolute(value)) return WithoutTrailingSeparators(value);
    }
    wchar_t* path = nullptr;
    std::string folder;
    // The path is allocated by the system and has to be freed even when the call fails; freeing
    // null does nothing.
    if (::SHGetKnownFolderPath(known, 0, nullptr, &path) == S_OK && path) folder = Narrow(path);
    ::CoTaskMemFree(path);
    return IsAbsolute(folder) ? WithoutTrailingSeparators(folder) : std::string();
}

// A probe that the system deletes as it closes tells whether the folder
// takes the temporary that a write makes beside the file.
bool MayAddFiles(const std::string& folder) {
    std::wstring probe = Widen(folder + "tavu-probe-" + std::to_string(::GetCurrentProcessId()) +
                               "-" + std::to_string(::GetTickCount64()) + ".tmp");
    // CREATE_NEW fails when the name is taken, so the delete on close can only remove a file made
    // here.
    HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

// Each missing folder of an absolute path.
bool MakeFolders(const std::string& folder) {
    // Starting at 3 passes over the root: for "C:\a\b" the loop makes "C:\a", and the last
    // statement makes "C:\a\b".
    for (std::size_t sep = folder.find_first_of("\\/", 3); sep != std::string::npos;
         sep = folder.find_first_of("\\/", sep + 1)) {
        std::string part = folder.substr(0, sep);
        // The second look accepts a folder that another process made after the first one.
        if (!DirectoryExists(part) && !::CreateDirectoryW(Widen(part).c_str(), nullptr) &&
            !DirectoryExists(part))
            return false;
    }
    return DirectoryExists(folder) || ::CreateDirectoryW(Widen(folder).c_str(), nullptr) ||
           DirectoryExists(folder);
}

std::string InUserFolder(const std::string& base, const std::string& fileName) {
    std::string folder = base + "\\" + kUserSettingsFolderName;
    return MakeFolders(folder) ? folder + "\\" + fileName : std::string();
}

} // namespace

std::optional<std::string> UserSettingsPath(const std::string& programFolder,
                                            const std::string& fileName) {
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    std::string shipped = folder + fileName;
    if (!FileExists(shipped)) return std::nullopt;
    if (MayWriteFile(shipped) && MayAddFiles(folder.empty() ? ".\\" : folder)) return shipped;

    std::string base = UserFolder(L"APPDATA", FOLDERID_RoamingAppData);
    if (base.empty()) return shipped;
    std::string user = InUserFolder(base, fileName);
    if (user.empty()) return shipped;
    return UserCopyOf(shipped, user);
}

std::optional<std::string> UserConfigPath(const std::string& fileName) {
    std::string base = UserFolder(L"APPDATA", FOLDERID_RoamingAppData);
    if (base.empty()) return std::nullopt;
    std::string path = InUserFolder(base, fileName);
    if (path.empty()) return std::nullopt;
    return path;
}

std::optional<std::string> UserDataPath(const std::string& fileName) {
    std::string base = UserFolder(L"LOCALAPPDATA", FOLDERID_LocalAppData);
    if (base.empty()) return std::nullopt;
    std::string path = InUserFolder(base, fileName);
    if (path.empty()) return std::nullopt;
    return path;
}

} // namespace platform
