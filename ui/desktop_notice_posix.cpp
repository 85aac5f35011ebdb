/*
 * Sends a desktop notice over D-Bus, on the session bus unless a connection name has been set.
 */
#include "ui/desktop_notice.h"

#include "engine/host.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace ui {

void DesktopNotice::Show(const QString& summary, const QString& body) {
    // A name that belongs to no open connection gives a disconnected object, which the next test
    // catches.
    QDBusConnection bus =
        connection_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connection_);
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    // The types matter as well as the order: 0u is sent as unsigned and -1 as signed, as Notify
    // expects.
    call << QString::fromStdString(engine::kApplicationTitle) << 0u << QString("video-x-generic")
         << summary << body << QStringList() << QVariantMap() << -1;
    bus.asyncCall(call);
}

} // namespace ui
