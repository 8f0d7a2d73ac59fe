#include "packages/halvex_core/HalvexCorePackage.h"
#include "framework/core/unit/unitMessageEventHandler.h"

#include "framework/core/unit/unitHalvexGlobals.h"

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
    HalvexGlobals = new THalvexGlobals();
}

extern "C" void halvex_core_finalize()
{
    if (!g_initialized)
        return;
    g_initialized = false;
    delete HalvexGlobals;
    HalvexGlobals = nullptr;
    ClearSkinConfig();
    delete MessageEventHandler;
    MessageEventHandler = nullptr;
}
