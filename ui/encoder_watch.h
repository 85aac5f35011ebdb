#pragma once
// Tells the event loop when the encoder process ends, from the handle the
// platform gives for it, so a run ends between two ticks.
#include "platform/shell.h"

#include <QObject>
#include <functional>

namespace ui {

class EncoderWatch : public QObject {
public:
    explicit EncoderWatch(QObject* parent) : QObject(parent) {}
    // Watches `handle` in place of the one watched before; kNoHandle only
    // stops. `ended` runs once, when the process has ended.
    void Watch(platform::Handle handle, std::function<void()> ended);

private:
    // Off before its handle closes; deleted later, as it may be the one
    // reporting now.
    void Stop();
    QObject* notifier_ = nullptr;
};

} // namespace ui
