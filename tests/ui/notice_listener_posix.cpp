#include "notice_listener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>

namespace testing_support {

// The freedesktop notification service on a private bus.
struct NoticeListener::Service : QDBusVirtualObject {
    QProcess bus;
    std::vector<HeardNotice> heard;
    bool registered = false;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != "Notify") return false;
        QList<QVariant> args = message.arguments();
        // The call's eight arguments; summary and body are the fourth and fifth.
        heard.push_back(args.size() == 8 ? HeardNotice{args[3].toString(), args[4].toString()}
                                         : HeardNotice{"(wrong call)", {}});
        connection.send(message.createReply(QVariant::fromValue(1u)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

NoticeListener::NoticeListener() : service_(std::make_unique<Service>()) {}

NoticeListener::~NoticeListener() {
    if (service_->registered)
        QDBusConnection("desktop").unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("desktop");
    QDBusConnection::disconnectFromBus("program");
    service_->bus.kill();
    service_->bus.waitForFinished();
}

bool NoticeListener::Start(QString& whyNot) {
    QProcess& bus = service_->bus;
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!bus.waitForStarted(3000) || !bus.waitForReadyRead(3000)) {
        whyNot = "no dbus-daemon";
        return false;
    }
    QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QDBusConnection desktop = QDBusConnection::connectToBus(address, "desktop");
    service_->registered =
        desktop.registerVirtualObject("/org/freedesktop/Notifications", service_.get());
    if (!service_->registered || !desktop.registerService("org.freedesktop.Notifications") ||
        !QDBusConnection::connectToBus(address, "program").isConnected()) {
        whyNot = "the private bus refused the service";
        return false;
    }
    return true;
}

void NoticeListener::Attach(ui::DesktopNotice& notice) {
    notice.UseConnection("program");
}

const std::vector<HeardNotice>& NoticeListener::Heard() const {
    return service_->heard;
}

} // namespace testing_support
