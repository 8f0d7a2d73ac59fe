#include "packages/halvex_main/HalvexMainPackage.h"

#include "framework/core/unit/unitMessageEventHandler.h"
#include "framework/main/formLogin.h"
#include "framework/main/formMain.h"
#include "framework/main/formMiniLogin.h"
#include "platform/qt/HalvexMessageNumbers.h"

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
    MiniLoginForm.clear();
    // Other modules open the compact login window through the bus.
    if (MessageEventHandler)
        MessageEventHandler->RegisterMessageEvent(QStringLiteral("ShowMiniLoginForm"),
                                                  halvex::msg::WM_SHOWMINILOGINFORM,
                                                  [](halvex::msg::THalvexMessage &, bool &Handled) {
                                                      Handled = true;
                                                      TMiniLoginForm::OnShowMiniLoginForm();
                                                  });
}

extern "C" void halvex_main_finalize()
{
    if (!g_initialized)
        return;
    g_initialized = false;
    if (MessageEventHandler)
        MessageEventHandler->UnRegisterMessageEvent(QStringLiteral("ShowMiniLoginForm"));
    // The windows go before the core's globals they use.
    delete MiniLoginForm.data();
    delete HalvexLoginForm.data();
    delete HalvexMainForm.data();
}
