/*
 * Keeps the module's lock count in one atomic, so any thread can raise, lower or test it.
 */
#include "lantor/ModuleLock.h"

#include <atomic>

namespace halvex::lantor {

namespace {

std::atomic<long> g_lockCount{0};

} // namespace

void lockModule() noexcept
{
    ++g_lockCount;
}

void unlockModule() noexcept
{
    --g_lockCount;
}

bool moduleLocked() noexcept
{
    return g_lockCount.load() != 0;
}

} // namespace halvex::lantor
