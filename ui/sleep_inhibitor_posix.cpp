/*
 * Asks two D-Bus services to keep the machine awake and takes the request back on release. Hold
 * acts only when its value changes: true sends the calls through Ask, whose answers arrive later
 * in callbacks, and false goes to Release. Since an answer can come after its hold has ended, each
 * callback compares the hold number it was sent under.
 */
#include "ui/sleep_inhibitor.h"

#include "engine/host.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace ui {
namespace {

const char* kReason = "正在转换视频";

QDBusMessage LoginInhibit() {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("sleep:idle") << QString::fromStdString(engine::kApplicationTitle)
         << QString::fromUtf8(kReason) << QString("block");
    return call;
}

QDBusMessage ScreenSaverCall(const char* method) {
    return QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver",
                                          "/org/freedesktop/ScreenSaver",
                                          "org.freedesktop.ScreenSaver", method);
}

} // namespace

struct SleepInhibitor::State {
    QDBusConnection system = QDBusConnection::systemBus();
    QDBusConnection session = QDBusConnection::sessionBus();
    QObject context; // the answers' watchers die with it
    bool held = false;
    // Each hold has its own number: an answer for an older hold is let go.
    unsigned hold = 0;
    QDBusUnixFileDescriptor block; // login1 ends the block when it closes
    unsigned cookie = 0;           // the ScreenSaver's inhibit

    void Ask() {
        unsigned mine = hold;
        if (system.isConnected()) {
            auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(LoginInhibit()), &context);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context,
                             [this, mine](QDBusPendingCallWatcher* w) {
                                 QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                                 w->deleteLater();
                                 // An answer that comes too late is simply dropped: its descriptor
                                 // closes with the reply, and that ends the block.
                                 if (mine == hold && held && reply.isValid()) block = reply.value();
                             });
        }
        if (session.isConnected()) {
            QDBusMessage call = ScreenSaverCall("Inhibit");
            call << QString::fromStdString(engine::kApplicationTitle) << QString::fromUtf8(kReason);
            auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(call), &context);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context,
                             [this, mine](QDBusPendingCallWatcher* w) {
                                 QDBusPendingReply<unsigned> reply = *w;
                                 w->deleteLater();
                                 if (!reply.isValid()) return;
                                 // A late cookie must be sent back, or the service would keep the
                                 // inhibit. The first Hold(true) asks under number 0, Hold(false)
                                 // raises it to 1, and a cookie arriving then has mine 0 and goes
                                 // to UnInhibit.
                                 if (mine == hold && held)
                                     cookie = reply.value();
                                 else
                                     UnInhibit(reply.value());
                             });
        }
    }
    void UnInhibit(unsigned c) {
        QDBusMessage call = ScreenSaverCall("UnInhibit");
        call << c;
        session.send(call);
    }
    void Release() {
        ++hold;
        // Replacing the descriptor with an empty one closes ours, which ends the block. A cookie
        // of 0 means there is none to give back.
        block = QDBusUnixFileDescriptor();
        if (cookie != 0) UnInhibit(cookie);
        cookie = 0;
    }
};

SleepInhibitor::SleepInhibitor() : state_(std::make_unique<State>()) {}

SleepInhibitor::~SleepInhibitor() {
    Hold(false);
}

void SleepInhibitor::Hold(bool on) {
    if (on == state_->held) return;
    state_->held = on;
    if (on)
        state_->Ask();
    else
        state_->Release();
}

bool SleepInhibitor::Held() const {
    return state_->held;
}

void SleepInhibitor::UseBuses(const QDBusConnection& system, const QDBusConnection& session) {
    // Released first, while the old buses are still in place, because the cookie has to go back to
    // the service that gave it. Nothing is held afterwards until the next Hold(true).
    Hold(false);
    state_->system = system;
    state_->session = session;
}

} // namespace ui
