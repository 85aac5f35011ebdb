#include "ui/encoder_watch.h"

#include <QWinEventNotifier>
#include <windows.h>

namespace ui {

// The handle is the process handle: signalled once the process has ended.
void EncoderWatch::Watch(platform::Handle handle, std::function<void()> ended) {
    Stop();
    if (handle == platform::kNoHandle) return;
    auto* notifier = new QWinEventNotifier(reinterpret_cast<HANDLE>(handle), this);
    connect(notifier, &QWinEventNotifier::activated, this, [notifier, ended] {
        notifier->setEnabled(false);
        ended();
    });
    notifier_ = notifier;
}

void EncoderWatch::Stop() {
    if (auto* notifier = static_cast<QWinEventNotifier*>(notifier_)) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifier_ = nullptr;
}

} // namespace ui
