/*
 * Handles the main window's tray icon, its close and system commands, its tab-bar hovering and
 * clicks, and the application's own messages. Qt events enter through event and eventFilter, and
 * each THalvexMessage is handed to HandleMessage, which dispatches tray clicks, system commands,
 * module activation and closing, and notices. Pressing the close box becomes
 * WMSysCommand(SC_CLOSE): SetCloseTray may ask whether to exit or hide, and DecideSysCommand turns
 * the answer and the configured close mode into one outcome. TabClicked and TakeBackFloatingBar
 * share FFloatingBar so that a bar shown floating can be returned.
 */
#include "framework/main/window/formMain.h"

#include "framework/core/ui/formHalvexModule.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "framework/main/widgets/formFloatControl.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/formMainShared.h"
#include "framework/main/dialogs/formSetCloseTray.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/notices/unitMainFormNotices.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <algorithm>

using namespace halvex::msg;
using halvex::mainform::globalValue;

void THalvexMainForm::SetupTrayIcon()
{
    // The hint defaults to ApplicationTitle, or to the application display name when that is
    // empty, and this happens only when no hint was set before.
    if (FTrayIconHint.isEmpty())
        FTrayIconHint =
            ApplicationTitle.isEmpty() ? QApplication::applicationDisplayName() : ApplicationTitle;
    // Tray mouse messages for this window come back as WM_TRAY and reach WMTray through
    // HandleMessage.
    Tray().AddIcon(HandleOf(this), WM_TRAY, QApplication::windowIcon(), FTrayIconHint);
}

void THalvexMainForm::SetTrayIconHint(const QString &Value)
{
    if (Value == FTrayIconHint)
        return;
    FTrayIconHint = Value;
    // The hint is always stored, but the visible tray icon is updated only for the main window.
    if (FIsMainWindow)
        Tray().ModifyIcon(QApplication::windowIcon(), FTrayIconHint);
}

void THalvexMainForm::WMTray(qintptr MouseMessage)
{
    const bool loggedIn = HalvexGlobals && HalvexGlobals->LoggedIn;
    // While logged in and refreshing, tray clicks are ignored entirely; otherwise the notices see
    // each click first.
    if (loggedIn && FIsRefreshing)
        return;
    if (loggedIn && FNotices)
        FNotices->OnTrayMsgNotify(MouseMessage);
    QWidget *modal = QApplication::activeModalWidget();
    if (MouseMessage == kTrayLeftButtonDown || MouseMessage == kTrayLeftDoubleClick) {
        if (isMinimized())
            showNormal();
        else
            show();
        // The window is raised and activated only when no other modal dialog is active, so an open
        // dialog stays in front.
        if (!modal || modal == this) {
            raise();
            activateWindow();
        }
        FIsShowByTray = true;
        // After a tray show, the mouse-position check runs at once when logged in and the layout
        // does not hide from the screen.
        if (loggedIn && HalvexSystemConfig && !HalvexSystemConfig->LayoutHideFromScrn())
            TimerCheckMousePosTimer();
    } else if (MouseMessage == kTrayRightButtonDown) {
        if (!modal || modal == this)
            raise();
        pmTray->popup(QCursor::pos());
    }
}

bool THalvexMainForm::SetCloseTray()
{
    // The stored answer is read from a current-user registry key per version name; a missing value
    // reads as empty.
    const QString key =
        CloseTrayRegistryKey(HalvexSystemConfig ? HalvexSystemConfig->MainVersionName() : QString());
    namespace registry = halvex::platform::registry;
    const QString stored = QString::fromStdString(
        registry::readString(registry::Root::CurrentUser, key.toStdString(), "SetCloseTray")
            .value_or(std::string()));
    // When CloseTrayMustAsk returns false, the close goes ahead without a question, and
    // FIsConfirmExit keeps its previous value.
    if (!CloseTrayMustAsk(HalvexGlobals && HalvexGlobals->LoggedIn,
                          globalValue(ConfigKeyName("SYSTEM.SETClOSETRAY")), stored))
        return true;
    THalvexFormPtr<TSetCloseTrayForm> question(NewHalvexForm<TSetCloseTrayForm>(this));
    // Cancelling the question forbids the close; otherwise the exit radio button decides
    // FIsConfirmExit.
    if (question->ShowModal() != mrOk)
        return false;
    FIsConfirmExit = question->rdoExit->isChecked();
    return true;
}

void THalvexMainForm::WMSysCommand(int Command)
{
    const int closeModal = HalvexSystemConfig ? HalvexSystemConfig->MainFormCloseModal() : 0;
    // Windows uses the low four bits of a system command internally, so they are masked; for
    // example, 0xF061 compares as 0xF060, which is SC_CLOSE.
    const bool closing = (std::uint32_t(Command) & 0xFFF0) == SC_CLOSE;
    const bool allowed = !closing || SetCloseTray();
    // On a close, the close mode is read again after SetCloseTray, so a value changed while the
    // question was open is the one used.
    const int modalAfter =
        closing && HalvexSystemConfig ? HalvexSystemConfig->MainFormCloseModal() : closeModal;
    switch (DecideSysCommand(Command, allowed, modalAfter, Tray().IsAvailable())) {
    case TSysCommandOutcome::Minimise:
        showMinimized();
        break;
    case TSysCommandOutcome::HideToTray:
        hide();
        break;
    case TSysCommandOutcome::Exit:
        actSystemExitExecute();
        break;
    case TSysCommandOutcome::Restore:
        showNormal();
        break;
    case TSysCommandOutcome::Nothing:
    case TSysCommandOutcome::Default:
        break;
    }
}

void THalvexMainForm::closeEvent(QCloseEvent *event)
{
    // The close box never closes the window: it is the close system command.
    event->ignore();
    // The event is ignored, so the window closes only through an Exit outcome of the system
    // command.
    HalvexGuard(this, [&] { WMSysCommand(int(SC_CLOSE)); });
}

void THalvexMainForm::resizeEvent(QResizeEvent *event)
{
    THalvexCustomForm::resizeEvent(event);
    // The message strip sits 23 pixels above the bottom of the logo panel and is 20 pixels high;
    // for example, a 60-pixel panel puts it at y 37. Panels under 24 pixels leave it where it was.
    if (pnlLogo->height() >= 24)
        pnlMessageAlter->setGeometry(0, pnlLogo->height() - 23, std::max(0, width() - 5), 20);
}

bool THalvexMainForm::event(QEvent *event)
{
    // A press on the caption begins a new drag: it may snap again.
    if (event->type() == QEvent::NonClientAreaMouseButtonPress && FDesktopManager)
        FDesktopManager->SetIsAutoMagneticOnMoving(false);
    // Application messages are consumed here and never reach the base class.
    if (THalvexMessage *msg = AsHalvexMessage(event)) {
        HalvexGuard(this, [&] { HandleMessage(*msg); });
        return true;
    }
    return THalvexCustomForm::event(event);
}

bool THalvexMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // Quitting the application is intercepted and routed through ToCoerceClose.
    if (watched == qApp && event->type() == QEvent::Quit) {
        HalvexGuard(this, [&] { ToCoerceClose(); });
        return true;
    }
    if ((watched == ImgRestore || watched == ImgRRestore) && event->type() == QEvent::MouseButtonRelease) {
        ImgRestoreClick();
        return true;
    }
    if (watched == pageCategory->tabBar()) {
        if (event->type() == QEvent::MouseMove)
            TabHovered(static_cast<QMouseEvent *>(event)->position().toPoint());
        else if (event->type() == QEvent::MouseButtonRelease)
            HalvexGuard(this, [&] { TabClicked(static_cast<QMouseEvent *>(event)->position().toPoint()); });
        // Tab-bar events are not consumed, so the tab bar still handles them itself.
        return THalvexCustomForm::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == imgLogo) {
            dxBarPopupMainMenu->popup(imgLogo->mapToGlobal(QPoint(5, imgLogo->height() + 2)));
            return true;
        }
        // The clicked status panel is passed on by its position in StatusPanels.
        for (int panel = 0; panel < int(StatusPanels.size()); ++panel)
            if (watched == StatusPanels[size_t(panel)]) {
                HalvexGuard(this, [&] { StatusPanelClicked(panel); });
                return true;
            }
    }
    return THalvexCustomForm::eventFilter(watched, event);
}

// Each tab's hint shows as soon as the mouse reaches it, not after the usual tool-tip pause.
void THalvexMainForm::TabHovered(const QPoint &Pos)
{
    QTabBar *tabs = pageCategory->tabBar();
    const int page = tabs->tabAt(Pos);
    // FCurrentPage stops the tip from being shown again while the mouse stays on the same tab.
    if (page < 0 || page == FCurrentPage)
        return;
    FCurrentPage = page;
    QToolTip::showText(tabs->mapToGlobal(Pos), tabs->tabToolTip(page), tabs);
}

// In the narrow full style the pages have no room: a clicked tab shows its navigation bar floating
// beside the tabs.
void THalvexMainForm::TabClicked(const QPoint &Pos)
{
    // This runs only in the style where the category pages are hidden.
    if (!FIsMainCategoryHide)
        return;
    const int page = pageCategory->tabBar()->tabAt(Pos);
    if (page < 0 || !pageCategory->isTabVisible(page))
        return;
    QWidget *sheet = pageCategory->widget(page);
    // Each page widget carries its category's index in a "Tag" property.
    THalvexCategory *category = CategoryOfTag(sheet->property("Tag").toInt());
    THalvexNavBar *bar = NavBarOfPage(page);
    if (!category || !category->Enabled() || !bar)
        return;
    // The bar is remembered so TakeBackFloatingBar can hide it before its page is destroyed.
    FFloatingBar = bar;
    THalvexFloatControlForm::ShowControl(bar, sheet->mapToGlobal(QPoint(0, 0)).x(),
                                         pageCategory->mapToGlobal(QPoint(0, 0)).y());
}

// A bar still floating goes home before its page goes, so no bar of old pages outlives them.
void THalvexMainForm::TakeBackFloatingBar()
{
    const THalvexFloatControlForm *floating = THalvexFloatControlForm::Instance();
    // The float form is hidden only when it still shows this bar, so a control shown from
    // elsewhere is left alone.
    if (FFloatingBar && floating && floating->CurrentControl() == FFloatingBar)
        THalvexFloatControlForm::HideControl();
    FFloatingBar = nullptr;
}

void THalvexMainForm::HandleMessage(THalvexMessage &Msg)
{
    switch (Msg.Msg) {
    case WM_TRAY:
        WMTray(Msg.LParam);
        Msg.Result = 0;
        break;
    case WM_SYSCOMMAND:
        WMSysCommand(int(Msg.WParam));
        Msg.Result = 0;
        break;
    case WM_QUERYENDSESSION:
        Msg.Result = 1; // the session may end; the window itself stays until the exit
        break;
    case WM_ACTIVEMODULE:
        // With WParam 1, the message carries a widget: a custom frame goes to the desktop manager,
        // and any other widget is shown as a module window kept in FModuleWindows. Otherwise the
        // message text names the module to activate.
        if (Msg.WParam == 1) {
            if (auto frame = Msg.ObjectAs<QPointer<QWidget>>(); frame && *frame) {
                if (auto *ready = qobject_cast<THalvexCustomFrame *>(frame->data()))
                    DesktopManager()->ActiveModule(ready, ready->Caption, false);
                else if (THalvexModuleForm *window = THalvexModuleForm::ShowModule(frame->data()))
                    FModuleWindows.emplace_back(window);
            }
        } else {
            ActiveModule(Msg.Text.trimmed());
        }
        break;
    case WM_CLOSEMODULE:
        // LParam holds the ArrayIndex of the module to close, and an unknown index is ignored.
        if (THalvexModule *module = ModuleOfTag(int(Msg.LParam)))
            CloseModule(*module, true);
        break;
    case WM_ADDNOTIFY:
    case WM_DELETENOTIFY:
        // Notice messages are dropped when no notices object exists.
        if (FNotices)
            FNotices->HandleMessage(Msg);
        break;
    case WM_MESSAGEBAR:
        break;
    default:
        break;
    }
}
