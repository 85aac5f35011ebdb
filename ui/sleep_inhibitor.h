#pragma once
// Keeps the machine from suspending while a queue runs. On a freedesktop
// desktop it asks login1 for a "sleep" block and the ScreenSaver service for
// an idle inhibit, over D-Bus, without waiting for answers; a machine
// without either service costs nothing. The hold ends with Hold(false) or
// with the object.
#include <memory>

#ifndef _WIN32
class QDBusConnection;
#endif

namespace ui {

class SleepInhibitor {
public:
    SleepInhibitor();
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    void Hold(bool on);
    bool Held() const;

#ifndef _WIN32
    // Other buses than the machine's and the session's, for a stand-in.
    void UseBuses(const QDBusConnection& system, const QDBusConnection& session);
#endif

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ui
