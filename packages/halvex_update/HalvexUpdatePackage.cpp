#include "packages/halvex_update/HalvexUpdatePackage.h"

#include "update/dmHalxPackageVersion.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexUpdateHandler.h"
#include "update/unitHalvexUpdateService.h"
#include "update/unitHalvexUpdateType.h"
#include "update/unitHalvexVersionControl.h"

namespace {
bool g_initialized = false;
}

extern "C" void halvex_update_initialize()
{
    if (g_initialized)
        return;
    g_initialized = true;
    // Globals are created here in this order (and freed in the reverse order below).
    RegisterHalvexUpdateTypes();
    HalxPackageVersionDM = new THalxPackageVersionDM();
    HalvexPackageVersionHelper = new THalvexPackageVersionHelper();
    HalvexVersionControl = new THalvexVersionControl();
    HalvexUpdateHandlerManager = new THalvexUpdateHandlerManager();
    HalvexUpdateHandlerManager->RegisterHandler(std::make_unique<THalvexModuleUpdateHandler>());
    HalvexUpdateCoreServiceProxy = new THalvexUpdateCoreServiceProxy();
    HalvexUpdateServiceProxy = new THalvexUpdateServiceProxy();
}

extern "C" void halvex_update_finalize()
{
    if (!g_initialized)
        return;
    g_initialized = false;
    delete HalvexUpdateServiceProxy;
    HalvexUpdateServiceProxy = nullptr;
    delete HalvexUpdateCoreServiceProxy;
    HalvexUpdateCoreServiceProxy = nullptr;
    delete HalvexUpdateHandlerManager;
    HalvexUpdateHandlerManager = nullptr;
    delete HalvexVersionControl;
    HalvexVersionControl = nullptr;
    delete HalvexPackageVersionHelper;
    HalvexPackageVersionHelper = nullptr;
    delete HalxPackageVersionDM;
    HalxPackageVersionDM = nullptr;
    UnRegisterHalvexUpdateTypes();
}
