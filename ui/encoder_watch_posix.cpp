/*
 * Reports the end of a process to the event loop through a notifier on its handle, replacing any
 * earlier watch.
 */
#include "ui/encoder_watch.h"

#include <QSocketNotifier>

namespace ui {

// The handle is a pidfd: readable once the process has ended.
void EncoderWatch::Watch(platform::Handle handle, std::function<void()> ended) {
    Stop();
    if (handle == platform::kNoHandle) return;
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(handle), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [notifier, ended] {
        // The handle stays readable after the exit, so the notifier would otherwise fire again on
        // each pass of the loop.
        notifier->setEnabled(false);
        ended();
    });
    notifier_ = notifier;
}

void EncoderWatch::Stop() {
    if (auto* notifier = static_cast<QSocketNotifier*>(notifier_)) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifier_ = nullptr;
}

} // namespace ui
