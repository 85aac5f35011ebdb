#include "ui/sleep_inhibitor.h"

#include <windows.h>

namespace ui {

// The thread's execution state keeps the system awake while it is set.
struct SleepInhibitor::State {
    bool held = false;
};

SleepInhibitor::SleepInhibitor() : state_(std::make_unique<State>()) {}

SleepInhibitor::~SleepInhibitor() {
    Hold(false);
}

void SleepInhibitor::Hold(bool on) {
    if (on == state_->held) return;
    state_->held = on;
    SetThreadExecutionState(on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

bool SleepInhibitor::Held() const {
    return state_->held;
}

} // namespace ui
