#include "packages/halvex_core/HalvexCorePackage.h"
#include "framework/core/unit/unitMessageEventHandler.h"
#include "framework/core/unit/unitHalvexException.h"
#include "framework/core/unit/unitHalvexLog.h"

#include "framework/core/unit/unitHalvexGlobals.h"
#include "framework/core/dm/dmCustom.h"
#include "framework/core/dm/dmMisc.h"
#include "framework/core/unit/unitHalvexDBQuery.h"
#include "framework/core/unit/unitHalvexSystem.h"
#include "framework/core/unit/unitHalvexProxy.h"
#include "framework/core/unit/unitHttpClient.h"
#include "framework/core/xml/unitHalvexCommonXmlParser.h"
#include "framework/core/dm/dmSystem.h"
#include "framework/core/dm/dmModule.h"
#include "framework/core/unit/unitHalvexModule.h"
#include "framework/core/service/unitHalvexService.h"
#include "framework/core/unit/unitHalvexOnlineUser.h"
#include "framework/core/dm/dmUser.h"
#include "framework/core/unit/unitHalvexUser.h"
#include "framework/core/dm/dmAccount.h"
#include "framework/core/service/unitHalvexAccount.h"
#include "framework/core/unit/unitHalvexMisc.h"
#include "framework/core/unit/unitHalvexComServer.h"
#include "framework/core/unit/unitHalvexDynamicModule.h"
#include "framework/core/plugin/unitPlugin.h"

namespace {
bool g_initialized = false;
}

extern "C" void halvex_core_initialize()
{
    if (g_initialized)
        return;
    g_initialized = true;
    // libcurl and libxml2 start once, here in the main thread, before any worker can use them.
    HttpGlobalInitialize();
    XmlGlobalInitialize();
    // Globals are created here in this order (and freed in the reverse order below).
    HalvexLogHelper = new THalvexLogHelper();
    ConnectPlatformLogToHalvexLog();
    CatchersMit = new TCatchersMit();
    MessageEventHandler = new TMessageEventHandler();
    HalvexGlobals = new THalvexGlobals();
    CustomDM = new TCustomDM();
    if (!MiscDM)
        MiscDM = new TMiscDM();
    HalvexSystemConfig = new THalvexSytemConfig();
    HalvexProxy = new THalvexProxy();
    // The log writer stores its on/off switch through the configuration store.
    THalvexLogHelper::SetConfigWriter([](const QString &key, const QString &value) {
        if (HalvexSystemConfig)
            HalvexSystemConfig->SetGlobalValue(key, value);
    });
    SystemDM = new TSystemDM();
    ModuleDM = new TModuleDM();
    HalvexModuleHelper = new THalvexModuleHelper();
    HalvexServiceProxy = new THalvexServiceProxy();
    HalvexOnlineUserHelper = new THalvexOnlineUserHelper();
    UserDM = new TUserDM();
    HalvexUserHelper = new THalvexUserHelper();
    HalvexSystemConfig->RegisterConfigProvider(QStringLiteral("UI"), std::make_unique<THalvexUserInfoProvider>());
    AccountDM = new TAccountDM();
    HalvexAccountHelper = new THalvexAccountHelper();
    HalvexAccountImporter = new THalvexAccountImporter();
    // A deleted local user takes its accounts with it.
    HalvexUserHelper->OnUserDeleted = [](int UserID, bool Flag) {
        if (HalvexAccountHelper)
            HalvexAccountHelper->DoOnUserDeleted(UserID, Flag);
    };
    HalvexDynamicModuleHelper = new THalvexDynamicModuleHelper();
    HalvexPluginHelper = new THalvexPluginHelper();
    HalvexMiscHelper = new THalvexMiscHelper();
    ComServer = nullptr;
}

extern "C" void halvex_core_finalize()
{
    if (!g_initialized)
        return;
    g_initialized = false;
    ComServer = nullptr; // the host's object: never freed here
    delete HalvexMiscHelper;
    HalvexMiscHelper = nullptr;
    delete HalvexPluginHelper; // unloads the resident plugins
    HalvexPluginHelper = nullptr;
    delete HalvexDynamicModuleHelper;
    HalvexDynamicModuleHelper = nullptr;
    if (HalvexUserHelper)
        HalvexUserHelper->OnUserDeleted = nullptr;
    delete HalvexAccountImporter;
    HalvexAccountImporter = nullptr;
    delete HalvexAccountHelper;
    HalvexAccountHelper = nullptr;
    delete AccountDM;
    AccountDM = nullptr;
    delete HalvexOnlineUserHelper;
    HalvexOnlineUserHelper = nullptr;
    delete HalvexServiceProxy;
    HalvexServiceProxy = nullptr;
    delete HalvexUserHelper;
    HalvexUserHelper = nullptr;
    delete UserDM;
    UserDM = nullptr;
    delete HalvexModuleHelper;
    HalvexModuleHelper = nullptr;
    delete ModuleDM;
    ModuleDM = nullptr;
    delete SystemDM;
    SystemDM = nullptr;
    THalvexLogHelper::SetConfigWriter(nullptr);
    delete HalvexProxy;
    HalvexProxy = nullptr;
    delete HalvexSystemConfig;
    HalvexSystemConfig = nullptr;
    delete MiscDM;
    MiscDM = nullptr;
    delete CustomDM;
    CustomDM = nullptr;
    THalvexDBQuery::ResetFactory();
    delete HalvexGlobals;
    HalvexGlobals = nullptr;
    ClearSkinConfig();
    delete MessageEventHandler;
    MessageEventHandler = nullptr;
    delete CatchersMit;
    CatchersMit = nullptr;
    DisconnectPlatformLog();
    delete HalvexLogHelper;
    HalvexLogHelper = nullptr;
}
