#pragma once
// A notice to the desktop that the user may see while the program is in the
// background: the freedesktop notification service on POSIX desktops, the
// notification area's balloon on Windows. It is sent without waiting for an
// answer: a desktop without the service costs nothing.
#include <QString>

namespace ui {

class DesktopNotice {
public:
    void Show(const QString& summary, const QString& body);
    // Sends through the named bus connection instead of the session bus
    // (POSIX only; the balloon has no such choice).
    void UseConnection(const QString& name) { connection_ = name; }

private:
    QString connection_;
};

} // namespace ui
