// Support files at start, each showing of the dialog, and shutdown.
#include "engine/converter.h"

#include "engine/settings.h"
#include "platform/files.h"
#include "platform/process.h"

namespace engine {
namespace {
// Readies the support files and settings when the form is created, opens the hidden shell when the
// dialog shows, and ends it all at shutdown. ConverterIni links the two ends: FormCreate loads
// through it and ShutdownConverter saves through it, skipping the save when it was never opened.
constexpr int kArchive = 32;
constexpr int kHidden = 2;
} // namespace

void ConverterEngine::FormCreate() {
    std::string delivered = programFolder_ + "conver.exe";
    // Once renamed, the delivered file is gone, so later starts skip this step.
    if (platform::FileExists(delivered))
        platform::RenameFile(delivered, programFolder_ + kEncoderFileName);
    std::string settings = programFolder_ + kSettingsFileName;
    if (!platform::FileExists(settings)) {
        host_.MessageDlg("程序被破坏,请重新安装或修复!", MsgType::Error);
        host_.Terminate();
        return;
    }
    ConverterIni = std::make_unique<platform::IniFile>(settings);
    // A failed load is reported but does not end the program; ConverterIni stays open, so shutdown
    // still saves.
    try {
        LoadSettings(*ConverterIni, *this, bsSkinOpenDialog1);
    } catch (const std::exception& e) {
        host_.ShowException(e.what());
    }
}

void ConverterEngine::FormShow() {
    HideSupportFiles();
    try {
        OpenShell(programFolder_);
    } catch (const std::exception&) {
        host_.MessageDlg("转换程序初始化错误!", MsgType::Error);
        host_.Terminate();
    }
}

void ConverterEngine::HideSupportFiles() {
    for (const std::string& name : {kSettingsFileName, kEncoderFileName}) {
        std::string path = programFolder_ + name;
        if (platform::GetFileAttributes(path) != kArchive) continue;
        if (auto again = platform::GetFileAttributes(path))
            platform::SetFileAttributes(path, *again - kHidden);
    }
}

void ConverterEngine::Action1Execute() {
    platform::SetFileAttributes(programFolder_ + kSettingsFileName, kArchive);
}

void ConverterEngine::Action2Execute() {
    platform::SetFileAttributes(programFolder_ + kEncoderFileName, kArchive);
}

// The save stands outside the try block: a write error reaches the caller before the timer,
// encoder or shell is touched.
void ConverterEngine::ShutdownConverter() {
    if (ConverterIni) {
        SaveSettings(*ConverterIni, *this, FLastSourceDir);
        ConverterIni.reset();
    }
    try {
        // The monitor stops first, so that no tick follows a shell being closed.
        Timer1.SetEnabled(false);
        if (platform::IsFileInUse(EncoderPath())) platform::KillProcessesByName(kEncoderFileName);
        CloseShell();
        for (const std::string& shell : platform::ShellProcessNames())
            platform::KillProcessesByName(shell);
    } catch (...) {
        host_.Terminate();
    }
}

} // namespace engine
