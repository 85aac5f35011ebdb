#pragma once

#include <cstddef>
#include <string>

namespace platform {

// A file is replaced through a temporary beside it: "<name>.new~" and six
// characters chosen at the write, so stale ones can be told from others.
inline constexpr const char* kTemporaryMark = ".new~";
inline constexpr std::size_t kTemporaryUnique = 6;

// Whether `entry` is a temporary made for the file called `name`.
bool IsTemporaryOf(const std::string& entry, const std::string& name);

} // namespace platform
