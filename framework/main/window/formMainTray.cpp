#include "framework/main/window/formMain.h"

#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/dialogs/formSetCloseTray.h"
#include "framework/main/formMainShared.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/notices/unitMainFormNotices.h"
#include "platform/HalvexPaths.h"
#include "platform/Registry.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QRadioButton>

using namespace halvex::msg;
using halvex::mainform::globalValue;

THalvexMainFormTray::THalvexMainFormTray(THalvexMainForm &Form) : F(Form) {}

void THalvexMainFormTray::SetupTrayIcon()
{
    if (FTrayIconHint.isEmpty())
        FTrayIconHint =
            ApplicationTitle.isEmpty() ? QApplication::applicationDisplayName() : ApplicationTitle;
    Tray().AddIcon(HandleOf(&F), WM_TRAY, QApplication::windowIcon(), FTrayIconHint);
}

void THalvexMainFormTray::SetTrayIconHint(const QString &Value)
{
    if (Value == FTrayIconHint)
        return;
    FTrayIconHint = Value;
    if (F.IsMainWindow())
        Tray().ModifyIcon(QApplication::windowIcon(), FTrayIconHint);
}

void THalvexMainFormTray::WMTray(qintptr MouseMessage)
{
    const bool loggedIn = HalvexGlobals && HalvexGlobals->LoggedIn;
    if (loggedIn && F.IsRefreshing())
        return;
    if (loggedIn && F.Notices())
        F.Notices()->OnTrayMsgNotify(MouseMessage);
    QWidget *modal = QApplication::activeModalWidget();
    if (MouseMessage == kTrayLeftButtonDown || MouseMessage == kTrayLeftDoubleClick) {
        if (F.isMinimized())
            F.showNormal();
        else
            F.show();
        if (!modal || modal == &F) {
            F.raise();
            F.activateWindow();
        }
        F.Edge().SetShowByTray();
        if (loggedIn && HalvexSystemConfig && !HalvexSystemConfig->LayoutHideFromScrn())
            F.Edge().TimerCheckMousePosTimer();
    } else if (MouseMessage == kTrayRightButtonDown) {
        if (!modal || modal == &F)
            F.raise();
        F.pmTray->popup(QCursor::pos());
    }
}

void THalvexMainFormTray::UpdateTrayMenu()
{
    namespace paths = halvex::platform::paths;
    F.actSystemSetting->setEnabled(HalvexSystemConfig && HalvexSystemConfig->Configurable());
    F.actHelpFile->setEnabled(QFileInfo::exists(halvex::mainform::rootPath() +
                                                halvex::mainform::toQString(paths::kBinDir) +
                                                QStringLiteral("help.chm")));
    F.actSystemOpen->setEnabled(!QApplication::activeModalWidget());
}

bool THalvexMainFormTray::SetCloseTray()
{
    const QString key =
        CloseTrayRegistryKey(HalvexSystemConfig ? HalvexSystemConfig->MainVersionName() : QString());
    namespace registry = halvex::platform::registry;
    const QString stored = QString::fromStdString(
        registry::readString(registry::Root::CurrentUser, key.toStdString(), "SetCloseTray")
            .value_or(std::string()));
    if (!CloseTrayMustAsk(HalvexGlobals && HalvexGlobals->LoggedIn,
                          globalValue(ConfigKeyName("SYSTEM.SETClOSETRAY")), stored))
        return true;
    THalvexFormPtr<TSetCloseTrayForm> question(NewHalvexForm<TSetCloseTrayForm>(&F));
    if (question->ShowModal() != mrOk)
        return false;
    FIsConfirmExit = question->rdoExit->isChecked();
    return true;
}

void THalvexMainFormTray::WMSysCommand(int Command)
{
    const int closeModal = HalvexSystemConfig ? HalvexSystemConfig->MainFormCloseModal() : 0;
    const bool closing = (std::uint32_t(Command) & 0xFFF0) == SC_CLOSE;
    const bool allowed = !closing || SetCloseTray();
    const int modalAfter =
        closing && HalvexSystemConfig ? HalvexSystemConfig->MainFormCloseModal() : closeModal;
    switch (DecideSysCommand(Command, allowed, modalAfter, Tray().IsAvailable())) {
    case TSysCommandOutcome::Minimise:
        F.showMinimized();
        break;
    case TSysCommandOutcome::HideToTray:
        F.hide();
        break;
    case TSysCommandOutcome::Exit:
        F.actSystemExitExecute();
        return;
    case TSysCommandOutcome::Restore:
        F.showNormal();
        return;
    case TSysCommandOutcome::Nothing:
    case TSysCommandOutcome::Default:
        return;
    }
    // Minimised or hidden to the tray: a work-area window beside it that fills the screen with it
    // takes the whole screen.
    if (THalvexDesktopManager *manager = F.FDesktopManager.get())
        manager->MaximateDesktopForm();
}
