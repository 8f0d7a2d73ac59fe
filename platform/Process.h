#pragma once

#include <string>

// Process utilities: the running program and library, child processes started with an
// argument vector (never through a shell), and lookups of running programs under /proc.
namespace halvex::platform {

// The file of the running program (/proc/self/exe); empty when it cannot be read.
std::string currentExecutablePath();
// The file of the program or shared library that holds the code at address.
std::string modulePathOf(const void *address);

} // namespace halvex::platform
