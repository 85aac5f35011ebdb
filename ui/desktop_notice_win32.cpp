#include "ui/desktop_notice.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

namespace ui {

// The balloon needs an icon in the notification area; it is shown for the
// notice and taken away again, so the area holds nothing in between.
void DesktopNotice::Show(const QString& summary, const QString& body) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    auto* tray = new QSystemTrayIcon(icon, qApp);
    tray->show();
    tray->showMessage(summary, body, QSystemTrayIcon::Information, 10000);
    QTimer::singleShot(15000, tray, &QObject::deleteLater);
}

} // namespace ui
