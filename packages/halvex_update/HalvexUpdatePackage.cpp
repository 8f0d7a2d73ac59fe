#include "packages/halvex_update/HalvexUpdatePackage.h"

#include "update/dmHalxPackageVersion.h"
#include "update/formUpdateStatus.h"
#include "update/threadAutoUpdate.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexUpdateEngine.h"
#include "update/unitHalvexUpdateHandler.h"
#include "update/unitHalvexUpdateService.h"
#include "update/unitHalvexUpdateType.h"
#include "update/unitHalvexVersionControl.h"

#include "framework/core/unit/app/unitHalvexLifecycle.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <exception>

namespace {

THalvexPackageLifecycle &updateLifecycle()
{
    static THalvexPackageLifecycle life(QStringLiteral("halvex_update"));
    return life;
}

// The package's globals in the order they are made; each is freed in the reverse order.
void buildUpdate(THalvexPackageLifecycle &p)
{
    p.Step(QStringLiteral("update record types"));
    RegisterHalvexUpdateTypes();
    p.Add(QStringLiteral("update record types"), [] { UnRegisterHalvexUpdateTypes(); });
    p.Create(QStringLiteral("HalxPackageVersionDM"), HalxPackageVersionDM);
    p.Create(QStringLiteral("HalvexPackageVersionHelper"), HalvexPackageVersionHelper);
    p.Create(QStringLiteral("HalvexVersionControl"), HalvexVersionControl);
    p.Create(QStringLiteral("HalvexUpdateHandlerManager"), HalvexUpdateHandlerManager);
    p.Step(QStringLiteral("module update handler"));
    HalvexUpdateHandlerManager->RegisterHandler(std::make_unique<THalvexModuleUpdateHandler>());
    p.Create(QStringLiteral("HalvexUpdateCoreServiceProxy"), HalvexUpdateCoreServiceProxy);
    p.Create(QStringLiteral("HalvexUpdateServiceProxy"), HalvexUpdateServiceProxy);
    p.Create(QStringLiteral("HalvexUpdateEngine"), HalvexUpdateEngine);
    // No recovery here: a second process starting during an install would roll files back under
    // the installer's feet. The loader recovers before it installs, every install and pass first.
    p.Step(QStringLiteral("update exit hook"));
    RegisterUpdateExitHook();
    // The status window is made when the periodic loop first needs it and observes the engine.
    SetUpdateStatusWindowMaker([]() -> IHalvexUpdateObserver * {
        if (!UpdateStatusForm)
            UpdateStatusForm = new TUpdateStatusForm();
        return UpdateStatusForm;
    });
    p.Add(QStringLiteral("update exit hook, update threads and status window"), [] {
        UnRegisterUpdateExitHook();
        StopAutoUpdateThread();
        WaitForManualUpdateThreads();
        SetUpdateStatusWindowMaker(nullptr);
        delete std::exchange(UpdateStatusForm, nullptr);
    });
}

} // namespace

extern "C" void halvex_update_initialize()
{
    updateLifecycle().Start(buildUpdate);
}

extern "C" void halvex_update_finalize()
{
    updateLifecycle().Stop();
}
