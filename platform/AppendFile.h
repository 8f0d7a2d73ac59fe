#pragma once

#include <string>
#include <string_view>

namespace halvex::platform {

// Appends bytes to a file (created with mode 0644 when missing) in one write while holding an
// exclusive lock on it, so that threads and other processes appending the same way never
// interleave their lines. Links are not followed. False with errorText set on failure.
bool appendLocked(const std::string &path, std::string_view bytes, std::string *errorText = nullptr);

} // namespace halvex::platform
