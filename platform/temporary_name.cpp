/*
 * Recognises a temporary by exact length, prefix and alphanumeric ending: for "a.ini",
 * "a.ini.new~x1Y2z3" matches, while "a.ini.new~x1Y2" is too short.
 */
#include "platform/temporary_name.h"

#include <cctype>

namespace platform {

bool IsTemporaryOf(const std::string& entry, const std::string& name) {
    std::string prefix = name + kTemporaryMark;
    if (entry.size() != prefix.size() + kTemporaryUnique || !entry.starts_with(prefix))
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

} // namespace platform
