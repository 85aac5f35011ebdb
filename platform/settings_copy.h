#pragma once
// The part of UserSettingsPath that both systems share.
#include <string>

namespace platform {

// `user` once it holds the settings: copied from `shipped` on first use
// under a bounded lock, so that two first starts at once make one copy and
// neither replaces the other's file after the user changed it. `shipped`
// when no copy can be made; `user` read-only when another program holds it
// for longer than the start waits.
std::string UserCopyOf(const std::string& shipped, const std::string& user);

} // namespace platform
