/*
 * Sends a desktop notice as a D-Bus Notify call, or nothing when the bus is not connected.
 */
#include "ui/desktop_notice.h"

#include "engine/host.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace ui {

void DesktopNotice::Show(const QString& summary, const QString& body) {
    if (!bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    // Notify matches arguments by position and type: the unsigned 0 replaces no earlier notice,
    // and -1 leaves the display time to the service.
    call << QString::fromStdString(engine::kApplicationTitle) << 0u << QString("video-x-generic")
         << summary << body << QStringList() << QVariantMap() << -1;
    bus_.asyncCall(call);
}

} // namespace ui
