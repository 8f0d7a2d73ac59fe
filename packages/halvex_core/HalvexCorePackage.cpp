#include "packages/halvex_core/HalvexCorePackage.h"
#include "framework/core/unit/unitMessageEventHandler.h"

namespace {
bool g_initialized = false;
}

extern "C" void halvex_core_initialize()
{
    if (g_initialized)
        return;
    g_initialized = true;
    // Globals are created here in this order (and freed in the reverse order below).
    MessageEventHandler = new TMessageEventHandler();
}

extern "C" void halvex_core_finalize()
{
    if (!g_initialized)
        return;
    g_initialized = false;
    delete MessageEventHandler;
    MessageEventHandler = nullptr;
}
