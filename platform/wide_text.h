#pragma once
// UTF-8 program text to the wide characters of the system's …W calls and
// back; used by the Windows side of the platform layer only.
#include <string>
#include <string_view>

namespace platform {

// Invalid UTF-8 becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

} // namespace platform
