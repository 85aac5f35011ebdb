/*
 * Uses a named mutex as the marker: that the name exists, not who owns it, shows another instance.
 */
#include "platform/instance.h"
#include "platform/wide_text.h"

#include <windows.h>

namespace platform {
namespace {

class MutexMarker : public InstanceMarker {
public:
    explicit MutexMarker(HANDLE mutex) : mutex_(mutex) {}
    ~MutexMarker() override { ::CloseHandle(mutex_); }

private:
    HANDLE mutex_;
};

} // namespace

std::unique_ptr<InstanceMarker> CreateInstanceMarker(const std::string& name) {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, Widen(name).c_str());
    // Without a marker the program still runs, unguarded.
    if (!mutex) return std::make_unique<InstanceMarker>();
    // An existing name still yields a valid handle, so only the last error shows it; keeping that
    // handle would hold the name alive.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    return std::make_unique<MutexMarker>(mutex);
}

} // namespace platform
