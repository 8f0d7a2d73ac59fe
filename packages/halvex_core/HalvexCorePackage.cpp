/*
 * Defines the core package's start and stop entry points around one lifecycle named "halvex_core".
 * buildCore registers each global through Create (made now, freed at stop) or Add (an undo action
 * for work done inline), in an order where each object follows the ones it uses; Stop undoes them
 * in reverse. Links between globals, such as the configuration writer and the user-deleted hook,
 * look up their target at each call and are cleared at stop before the objects they reach are
 * freed.
 */
#include "packages/halvex_core/HalvexCorePackage.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/config/unitHalvexLog.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include "framework/core/dm/dmAccount.h"
#include "framework/core/dm/dmCustom.h"
#include "framework/core/dm/dmMisc.h"
#include "framework/core/dm/dmModule.h"
#include "framework/core/dm/dmSystem.h"
#include "framework/core/dm/dmUser.h"
#include "framework/core/dm/unitHalvexDBQuery.h"
#include "framework/core/plugin/unitPlugin.h"
#include "framework/core/service/unitHalvexAccount.h"
#include "framework/core/service/unitHalvexDynamicModule.h"
#include "framework/core/service/unitHalvexOnlineUser.h"
#include "framework/core/service/unitHalvexService.h"
#include "framework/core/ui/unitPernd.h"
#include "framework/core/unit/app/unitHalvexComServer.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"

#include "framework/core/unit/app/unitHalvexLifecycle.h"

namespace {

// A function-local static is built on its first call, whatever the order of static initialisation
// across libraries, and both entry points share it.
THalvexPackageLifecycle &coreLifecycle()
{
    static THalvexPackageLifecycle life(QStringLiteral("halvex_core"));
    return life;
}

// The package's globals in the order they are made; each is freed in the reverse order.
void buildCore(THalvexPackageLifecycle &p)
{
    // libxml2 starts with the first XML routine (XmlApi) and libcurl with the first HTTP client
    // (HttpGlobalInitialize), so a start maps neither.
    p.Create(QStringLiteral("HalvexLogHelper"), HalvexLogHelper);
    // The undo is registered right after the connect, so the platform log is disconnected only
    // after everything made later is freed, and still before HalvexLogHelper goes.
    ConnectPlatformLogToHalvexLog();
    p.Add(QStringLiteral("platform log sink"), [] { DisconnectPlatformLog(); });
    p.Create(QStringLiteral("CatchersMit"), CatchersMit);
    p.Create(QStringLiteral("MessageEventHandler"), MessageEventHandler);
    p.Add(QStringLiteral("skin configuration"), [] { ClearSkinConfig(); });
    p.Create(QStringLiteral("HalvexGlobals"), HalvexGlobals);
    // Registered after HalvexGlobals, so the factory is reset before HalvexGlobals is freed.
    p.Add(QStringLiteral("query factory"), [] { THalvexDBQuery::ResetFactory(); });
    p.Create(QStringLiteral("CustomDM"), CustomDM);
    p.Create(QStringLiteral("MiscDM"), MiscDM);
    p.Create(QStringLiteral("HalvexSystemConfig"), HalvexSystemConfig);
    p.Create(QStringLiteral("HalvexProxy"), HalvexProxy);
    // The log writer stores its on/off switch through the configuration store.
    THalvexLogHelper::SetConfigWriter([](const THalvexConfigKeyName &key, const QString &value) {
        // Checked at each write, so a write when no configuration store exists does nothing.
        if (HalvexSystemConfig)
            HalvexSystemConfig->SetGlobalValue(key, value);
    });
    // Registered after HalvexSystemConfig, so the writer is cleared before the store it writes to
    // is freed.
    p.Add(QStringLiteral("log configuration writer"), [] { THalvexLogHelper::SetConfigWriter(nullptr); });
    p.Create(QStringLiteral("SystemDM"), SystemDM);
    p.Create(QStringLiteral("ModuleDM"), ModuleDM);
    p.Create(QStringLiteral("HalvexModuleHelper"), HalvexModuleHelper);
    p.Create(QStringLiteral("HalvexServiceProxy"), HalvexServiceProxy);
    p.Create(QStringLiteral("HalvexOnlineUserHelper"), HalvexOnlineUserHelper);
    p.Create(QStringLiteral("UserDM"), UserDM);
    p.Create(QStringLiteral("HalvexUserHelper"), HalvexUserHelper);
    // Labels the inline registration that follows, which is not a Create or an Add.
    p.Step(QStringLiteral("user information provider"));
    // The provider object is handed over through unique_ptr, so the configuration store holds it
    // from here on.
    HalvexSystemConfig->RegisterConfigProvider(QStringLiteral("UI"),
                                               std::make_unique<THalvexUserInfoProvider>());
    p.Create(QStringLiteral("AccountDM"), AccountDM);
    p.Create(QStringLiteral("HalvexAccountHelper"), HalvexAccountHelper);
    p.Create(QStringLiteral("HalvexAccountImporter"), HalvexAccountImporter);
    // A deleted local user takes its accounts with it.
    HalvexUserHelper->OnUserDeleted = [](int UserID, bool Flag) {
        // The account helper is looked up at each deletion, so the hook does nothing when that
        // helper is gone.
        if (HalvexAccountHelper)
            HalvexAccountHelper->DoOnUserDeleted(UserID, Flag);
    };
    // Registered after both helpers, so the hook is cleared before either of them is freed.
    p.Add(QStringLiteral("user deletion hook"), [] {
        if (HalvexUserHelper)
            HalvexUserHelper->OnUserDeleted = nullptr;
    });
    p.Create(QStringLiteral("HalvexDynamicModuleHelper"), HalvexDynamicModuleHelper);
    p.Create(QStringLiteral("HalvexPluginHelper"), HalvexPluginHelper); // its destructor unloads the plugins
    p.Create(QStringLiteral("HalvexMiscHelper"), HalvexMiscHelper);
    p.Create(QStringLiteral("Pernd"), Pernd);
    // The automation server is the host's object: the core never frees it.
    ComServer = nullptr;
    // The pointer is emptied at start and again at stop, and is never freed here.
    p.Add(QStringLiteral("ComServer"), [] { ComServer = nullptr; });
}

} // namespace

extern "C" void halvex_core_initialize()
{
    // Builds every global in buildCore's order; the lifecycle undoes whatever was made if a step
    // raises.
    coreLifecycle().Start(buildCore);
}

extern "C" void halvex_core_finalize()
{
    // Undoes buildCore's registrations in reverse order.
    coreLifecycle().Stop();
}
