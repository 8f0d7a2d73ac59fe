#include "packages/halvex_main/HalvexMainPackage.h"

#include "framework/core/unit/app/unitHalvexLifecycle.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/main/dlgSysSetting.h"
#include "framework/main/formLogin.h"
#include "framework/main/formMain.h"
#include "framework/main/formMiniLogin.h"
#include "framework/main/threadMessage.h"
#include "framework/main/unitHalvexNoticeBoard.h"
#include "framework/main/unitHalvexOnlineAccount.h"
#include "framework/main/unitMessageNotify.h"
#include "framework/modules/common/unitHalvexIMAlter.h"
#include "platform/qt/HalvexMessageNumbers.h"

namespace {

THalvexPackageLifecycle &mainLifecycle()
{
    static THalvexPackageLifecycle life(QStringLiteral("halvex_main"));
    return life;
}

void buildMain(THalvexPackageLifecycle &p)
{
    // Made before the windows, which use them until they go.
    p.Create(QStringLiteral("HalvexIMAlter"), HalvexIMAlter);
    p.Create(QStringLiteral("MessageNotifys"), MessageNotifys);
    p.Create(QStringLiteral("HalvexOnlineAccountHelper"), HalvexOnlineAccountHelper);
    p.Add(QStringLiteral("notice board"), [] { HalvexNoticeBoard.reset(); });
    p.Add(QStringLiteral("message thread"), [] { StopMessageThread(); });
    // The window classes register themselves when the library loads; the package's globals start empty,
    // and the windows go before the core's globals they use.
    HalvexLoginForm.clear();
    HalvexMainForm.clear();
    MiniLoginForm.clear();
    HalvexSysSettingDlg.clear();
    p.Add(QStringLiteral("main windows"), [] {
        delete HalvexSysSettingDlg.data();
        delete MiniLoginForm.data();
        delete HalvexLoginForm.data();
        delete HalvexMainForm.data();
    });
    // Other modules open the compact login window through the bus.
    p.Step(QStringLiteral("compact login event"));
    if (MessageEventHandler) {
        MessageEventHandler->RegisterMessageEvent(QStringLiteral("ShowMiniLoginForm"),
                                                  halvex::msg::WM_SHOWMINILOGINFORM,
                                                  [](halvex::msg::THalvexMessage &, bool &Handled) {
                                                      Handled = true;
                                                      TMiniLoginForm::OnShowMiniLoginForm();
                                                  });
        p.Add(QStringLiteral("compact login event"), [] {
            if (MessageEventHandler)
                MessageEventHandler->UnRegisterMessageEvent(QStringLiteral("ShowMiniLoginForm"));
        });
    }
}

} // namespace

extern "C" void halvex_main_initialize()
{
    mainLifecycle().Start(buildMain);
}

extern "C" void halvex_main_finalize()
{
    mainLifecycle().Stop();
}
