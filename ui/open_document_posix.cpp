#include "ui/open_document.h"

#include <QDesktopServices>
#include <QUrl>

namespace ui {
namespace {

// Without a desktop session the launcher may report success and show
// nothing.
bool DesktopOpensDocuments() {
    return !qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP") ||
           !qEnvironmentVariableIsEmpty("DESKTOP_SESSION");
}

} // namespace

bool OpenWithDesktop(const QString& path) {
    return DesktopOpensDocuments() && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace ui
