#include "engine/support_files.h"

#include "engine/command_line.h"
#include "engine/settings.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings_location.h"

namespace engine {
namespace {
constexpr int kArchive = 32;
constexpr int kHidden = 2;
// How long the close waits for the ended processes to be gone.
constexpr int kEndWaitMs = 3000;

} // namespace

SupportFiles::SupportFiles(Host& host, std::string programFolder)
    : host_(host), programFolder_(std::move(programFolder)) {}

bool SupportFiles::Prepare(JobForm& form, SourceChooserState& sourceChooser) {
    std::string delivered = programFolder_ + "conver.exe";
    if (platform::FileExists(delivered))
        platform::RenameFile(delivered, EncoderPath(programFolder_));
    // A user who may not write the program folder's file gets a copy of it.
    auto path = platform::UserSettingsPath(programFolder_, kSettingsFileName);
    // A file that cannot be read is as good as none, and the person is told
    // which one and why.
    std::string unreadable = path ? platform::FileReadProblem(*path) : std::string();
    if (!path || !unreadable.empty()) {
        std::string why = path ? "\n" + *path + ": " + unreadable : std::string();
        host_.ShowBox("程序被破坏,请重新安装或修复!" + why, BoxKind::Error);
        host_.Quit();
        return false;
    }
    {
        // Another program in the middle of a write would hold the start for
        // as long as it likes.
        platform::FileUpdateLock probe(*path, platform::kStartLockWaitMs);
        readOnly_ = probe.Busy();
    }
    if (readOnly_)
        host_.ShowBox("设置文件 " + *path + " 正被另一个程序使用,本次运行不会保存设置。",
                      BoxKind::Information);
    else
        platform::CleanStaleTemporaries(*path, platform::kStartLockWaitMs);
    settings_ = std::make_unique<platform::IniFile>(*path);
    try {
        LoadSettings(*settings_, form, sourceChooser);
    } catch (const std::exception& e) {
        host_.ReportError(e.what());
    }
    if (std::string lines = UnreadableSettingLines(*settings_); !lines.empty())
        host_.ShowBox(lines, BoxKind::Information);
    return true;
}

void SupportFiles::HideAgain() {
    for (const std::string& name : {kSettingsFileName, kEncoderFileName}) {
        std::string path = programFolder_ + name;
        if (platform::FileAttributeBits(path) != kArchive) continue;
        if (auto again = platform::FileAttributeBits(path))
            platform::SetFileAttributeBits(path, *again - kHidden);
    }
}

void SupportFiles::ShowSettingsFile() {
    platform::SetFileAttributeBits(programFolder_ + kSettingsFileName, kArchive);
}

void SupportFiles::ShowEncoderFile() {
    platform::SetFileAttributeBits(EncoderPath(programFolder_), kArchive);
}

std::vector<std::string> SupportFiles::SaveChoices(const JobForm& form,
                                                   const std::string& lastSourceDir) {
    // A read-only run was told so at its start.
    if (!settings_ || readOnly_) return {};
    return SaveSettings(*settings_, form, lastSourceDir);
}

void SupportFiles::EndProcesses() {
    // No encoder outlives the program, whatever its executable is named.
    platform::EndStartedShells(kEndWaitMs);
}

} // namespace engine
