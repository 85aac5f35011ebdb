#include "ui/open_document.h"

#include <QDir>
#include <windows.h>

#include <shellapi.h>

namespace ui {

// The shell's "open" verb; values above 32 mean it started an application.
bool OpenWithDesktop(const QString& path) {
    std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

} // namespace ui
