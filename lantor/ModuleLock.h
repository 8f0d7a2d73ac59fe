#pragma once

// The module's lock count: live objects and locked class factories. While it is above zero
// DllCanUnloadNow refuses, so the library stays loaded.
namespace halvex::lantor {

void lockModule() noexcept;
void unlockModule() noexcept;
bool moduleLocked() noexcept;

} // namespace halvex::lantor
