#pragma once
// A desktop notification through the freedesktop notification service. It
// is sent without waiting for an answer: a desktop without the service, or
// without a session bus, costs nothing.
#include <QDBusConnection>
#include <QString>

namespace ui {

class DesktopNotice {
public:
    DesktopNotice() : bus_(QDBusConnection::sessionBus()) {}
    explicit DesktopNotice(const QDBusConnection& bus) : bus_(bus) {}
    void UseBus(const QDBusConnection& bus) { bus_ = bus; }
    void Show(const QString& summary, const QString& body);

private:
    QDBusConnection bus_;
};

} // namespace ui
