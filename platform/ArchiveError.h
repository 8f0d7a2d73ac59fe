#pragma once

#include <stdexcept>

namespace halvex::platform::archives {

// A refused or failed archive routine; what() is UTF-8 text naming the file and the cause.
class ArchiveError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace halvex::platform::archives
