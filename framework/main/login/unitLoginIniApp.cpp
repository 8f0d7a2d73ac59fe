/*
 * Runs the work after a login while the view shows its initialising state. For an online login the
 * first-login window opens first when configured, then dynamic modules are updated, then the
 * view's own modules. An offline login skips all three and only clears the state.
 */
#include "framework/main/login/unitLoginIniApp.h"

#include "framework/core/service/unitHalvexDynamicModule.h"
#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexThreadExecutor.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/login/unitLoginView.h"

#include <memory>

namespace {

void showFirstLoginWindow()
{
    // Only the exact text "True" opens the window; any other value or letter case skips it.
    if (HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.USERFIRSTLOGINOKWINDOW")) !=
        QLatin1String("True"))
        return;
    // The unique_ptr deletes the window after ShowModal returns; if creation fails, nothing is
    // shown.
    if (std::unique_ptr<THalvexCustomForm> first{
            CreateHalvexObjectAs<THalvexCustomForm>(QStringLiteral("THalvexuserInfoIsFirstLoginForm"))})
        first->ShowModal();
}

void updateDynamicModules()
{
    if (!HalvexDynamicModuleHelper)
        return;
    // The helper's flag follows the configuration on each run, so support turned off there stops
    // the update.
    HalvexDynamicModuleHelper->SetIsDynamicModule(HalvexSystemConfig->DynamicModulesSupported());
    if (!HalvexDynamicModuleHelper->IsDynamicModule())
        return;
    // The service and the downloads run on a worker; this thread keeps serving events.
    THalvexCommonThreadExecutor executor;
    executor.OnExecute = [](QObject *) { HalvexDynamicModuleHelper->UpdateDynamicModuleFromService(); };
    executor.ExecuteServingEvents("the post-login task");
    // This after-step runs only once ExecuteServingEvents has returned.
    HalvexDynamicModuleHelper->AfterUpdateDynamicModuleFromService();
}

} // namespace

void RunPostLoginTask(IHalvexLoginView *View, bool IsFirstLogin)
{
    // View may be null; the work then runs with no status shown.
    if (View)
        View->SetIniAppStatus(true);
    if (!HalvexGlobals->OfflineLogin) {
        if (IsFirstLogin)
            showFirstLoginWindow();
        updateDynamicModules();
        if (View)
            View->UpdateClientCustomDynamicModule();
    }
    if (View)
        View->SetIniAppStatus(false);
}
