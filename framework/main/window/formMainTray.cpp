/*
 * Runs the main window's tray side. The constructor makes a 500 ms flash timer without connecting
 * it: StartFlash connects the tick and starts it, and SetFlashing starts or stops it afterwards.
 * BuildMenu has to run before a right click reaches WMTray, because the menu is null until then.
 * WMTray restores the window or pops up the menu on a tray click. WMSysCommand turns a system
 * command into minimising, hiding, exiting or restoring, and for a close it first asks the close
 * question through SetCloseTray.
 */
#include "framework/main/window/formMainTray.h"
#include "framework/main/window/formMainEdge.h"
#include "framework/main/window/formMainSide.h"

#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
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
#include <QTimer>

using namespace halvex::msg;
using halvex::mainform::globalValue;

THalvexMainFormTray::THalvexMainFormTray(IHalvexMainFormSide &Side, THalvexMainFormEdge &Edge)
    : F(Side.Window()), FSide(Side), FEdge(Edge), FFlash(new QTimer(&F))
{
    FFlash->setObjectName(QStringLiteral("tmrTrayFlash"));
    FFlash->setInterval(500);
}

void THalvexMainFormTray::BuildMenu(const TMenuActions &Actions)
{
    // A copy is kept so that UpdateTrayMenu can enable or disable these actions each time the menu
    // opens.
    FActions = Actions;
    FMenu = new QMenu(&F);
    FMenu->setObjectName(QStringLiteral("pmTray"));
    FMenu->addActions({Actions.HelpAbout, Actions.SystemSetting, Actions.HelpFile});
    FMenu->addSeparator();
    FMenu->addActions({Actions.SystemOpen, Actions.SystemExit});
    QObject::connect(FMenu, &QMenu::aboutToShow, &F, [this] { UpdateTrayMenu(); });
}

void THalvexMainFormTray::StartFlash(std::function<void()> Tick)
{
    QWidget *form = &F;
    // Each call adds one more connection, so the Tick of every earlier call also runs on each
    // beat.
    QObject::connect(FFlash, &QTimer::timeout, form,
                     [form, Tick = std::move(Tick)] { HalvexGuard(form, Tick); });
    FFlash->start();
}

bool THalvexMainFormTray::Flashing() const
{
    return FFlash->isActive();
}

void THalvexMainFormTray::SetFlashing(bool Value)
{
    if (Value)
        FFlash->start();
    else
        FFlash->stop();
}

void THalvexMainFormTray::SetupTrayIcon()
{
    // The default hint is set only once: ApplicationTitle, or the application's display name when
    // the title is empty.
    if (FTrayIconHint.isEmpty())
        FTrayIconHint =
            ApplicationTitle.isEmpty() ? QApplication::applicationDisplayName() : ApplicationTitle;
    Tray().AddIcon(HandleOf(&F), WM_TRAY, QApplication::windowIcon(), FTrayIconHint);
}

void THalvexMainFormTray::SetTrayIconHint(const QString &Value)
{
    // An unchanged hint does nothing. Only the main window changes the tray icon; a sub-main
    // window only stores the text.
    if (Value == FTrayIconHint)
        return;
    FTrayIconHint = Value;
    if (FSide.IsMainWindow())
        Tray().ModifyIcon(QApplication::windowIcon(), FTrayIconHint);
}

void THalvexMainFormTray::WMTray(qintptr MouseMessage)
{
    // HalvexGlobals is checked for null, so a tray click before the globals exist counts as not
    // logged in.
    const bool loggedIn = HalvexGlobals && HalvexGlobals->LoggedIn;
    // While a logged-in window refreshes, tray clicks are ignored entirely.
    if (loggedIn && FSide.IsRefreshing())
        return;
    if (loggedIn && FSide.Notices())
        FSide.Notices()->OnTrayMsgNotify(MouseMessage);
    QWidget *modal = QApplication::activeModalWidget();
    if (MouseMessage == kTrayLeftButtonDown || MouseMessage == kTrayLeftDoubleClick) {
        if (F.isMinimized())
            F.showNormal();
        else
            F.show();
        // The window is raised and activated only when there is no modal dialog or the window
        // itself is modal, so another window's modal dialog keeps the focus.
        if (!modal || modal == &F) {
            F.raise();
            F.activateWindow();
        }
        FEdge.SetShowByTray();
        // The mouse-position check runs only for a logged-in user whose layout does not hide from
        // the screen.
        if (loggedIn && HalvexSystemConfig && !HalvexSystemConfig->LayoutHideFromScrn())
            FEdge.TimerCheckMousePosTimer();
    } else if (MouseMessage == kTrayRightButtonDown) {
        if (!modal || modal == &F)
            F.raise();
        // FMenu is dereferenced here, so BuildMenu must have run.
        FMenu->popup(QCursor::pos());
    }
}

void THalvexMainFormTray::UpdateTrayMenu()
{
    namespace paths = halvex::platform::paths;
    FActions.SystemSetting->setEnabled(HalvexSystemConfig && HalvexSystemConfig->Configurable());
    // Help is enabled only when help.chm exists under the root path's bin directory.
    FActions.HelpFile->setEnabled(QFileInfo::exists(halvex::mainform::rootPath() +
                                                    halvex::mainform::toQString(paths::kBinDir) +
                                                    QStringLiteral("help.chm")));
    // Opening the window stays disabled while any modal dialog is up.
    FActions.SystemOpen->setEnabled(!QApplication::activeModalWidget());
}

bool THalvexMainFormTray::SetCloseTray()
{
    // The stored answer is kept per main version name; without a configuration the name is empty.
    const QString key =
        CloseTrayRegistryKey(HalvexSystemConfig ? HalvexSystemConfig->MainVersionName() : QString());
    namespace registry = halvex::platform::registry;
    const QString stored = QString::fromStdString(
        registry::readString(registry::Root::CurrentUser, key.toStdString(), "SetCloseTray")
            .value_or(std::string()));
    // CloseTrayMustAsk decides from the login state, the configured value and the stored answer;
    // when no question is needed, the close goes on.
    if (!CloseTrayMustAsk(HalvexGlobals && HalvexGlobals->LoggedIn,
                          globalValue(ConfigKeyName("SYSTEM.SETClOSETRAY")), stored))
        return true;
    THalvexFormPtr<TSetCloseTrayForm> question(NewHalvexForm<TSetCloseTrayForm>(&F));
    // Cancelling the question refuses the close.
    if (question->ShowModal() != mrOk)
        return false;
    // IsConfirmExit reads this so that the exit asks no second question.
    FIsConfirmExit = question->rdoExit->isChecked();
    return true;
}

void THalvexMainFormTray::WMSysCommand(int Command)
{
    // For a close, the close mode is read again after the question; any other command uses this
    // first reading.
    const int closeModal = HalvexSystemConfig ? HalvexSystemConfig->MainFormCloseModal() : 0;
    // The low four bits of a system command are masked off, so any variant of SC_CLOSE counts as a
    // close.
    const bool closing = (std::uint32_t(Command) & 0xFFF0) == SC_CLOSE;
    const bool allowed = !closing || SetCloseTray();
    const int modalAfter =
        closing && HalvexSystemConfig ? HalvexSystemConfig->MainFormCloseModal() : closeModal;
    // DecideSysCommand chooses from the command, whether the close may go on, the close mode and
    // whether a tray exists.
    switch (DecideSysCommand(Command, allowed, modalAfter, Tray().IsAvailable())) {
    case TSysCommandOutcome::Minimise:
        F.showMinimized();
        break;
    case TSysCommandOutcome::HideToTray:
        F.hide();
        break;
    case TSysCommandOutcome::Exit:
        FSide.SystemExit();
        // Exit and Restore return here and skip the work-area maximising below.
        return;
    case TSysCommandOutcome::Restore:
        F.showNormal();
        return;
    case TSysCommandOutcome::Nothing:
    // Nothing and Default leave the window as it is.
    case TSysCommandOutcome::Default:
        return;
    }
    // Minimised or hidden to the tray: a work-area window beside it that fills the screen with it
    // takes the whole screen.
    if (THalvexDesktopManager *manager = FSide.CurrentDesktopManager())
        manager->MaximateDesktopForm();
}
