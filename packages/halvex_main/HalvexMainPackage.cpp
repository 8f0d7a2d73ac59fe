#include "packages/halvex_main/HalvexMainPackage.h"

#include "framework/main/formLogin.h"
#include "framework/main/formMain.h"

namespace {
bool g_initialized = false;
}

extern "C" void halvex_main_initialize()
{
    if (g_initialized)
        return;
    g_initialized = true;
    // The window classes register themselves when the library loads; the package's globals
    // start empty.
    HalvexLoginForm.clear();
    HalvexMainForm.clear();
}

extern "C" void halvex_main_finalize()
{
    if (!g_initialized)
        return;
    g_initialized = false;
    // The windows go before the core's globals they use.
    delete HalvexLoginForm.data();
    delete HalvexMainForm.data();
}
