#include "platform/settings_copy.h"

#include "platform/files.h"
#include "platform/settings_location.h"

namespace platform {

std::string UserCopyOf(const std::string& shipped, const std::string& user) {
    // Bounded: another program's long hold must not stop the start, which
    // then finds the copy busy and uses it read-only.
    FileUpdateLock lock(user, kStartLockWaitMs);
    if (!lock.Held()) return FileExists(user) ? user : shipped;
    if (FileExists(user)) return user;
    auto content = ReadWholeFile(shipped);
    if (!content || !ReplaceFileContent(user, *content)) return shipped;
    return user;
}

} // namespace platform
