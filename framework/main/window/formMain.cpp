/*
 * Implements the shell's main window as a hub over its collaborators. The constructor makes a side
 * port (TSide) over the window and hands it to the navigator, edge, tray, closer and status
 * objects, each made after the ones it takes. It then lets the builder create the widgets and
 * wires the collaborators' signals back to window code. The first instance made while the
 * application has no main window claims the application-wide roles: the global pointers, the bus
 * exit event, the quit filter, the notices and the tray. Messages reaching event() are dispatched
 * to the tray, closer, navigator and notices, and the destructor undoes what the main instance
 * registered.
 */
#include "framework/main/window/formMain.h"
#include "framework/main/window/formMainBuilder.h"
#include "framework/main/window/formMainClose.h"
#include "framework/main/window/formMainEdge.h"
#include "framework/main/window/formMainNavigator.h"
#include "framework/main/window/formMainStatus.h"
#include "framework/main/window/formMainTray.h"

#include "framework/core/ui/formHalvexModule.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/main/desktop/unitDesktopGeometry.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/formMainShared.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/notices/unitMainFormNotices.h"
#include "framework/main/settings/dlgSysSetting.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

using namespace halvex::msg;

// Global pointer to the main window; being a QPointer it reads null once that window is destroyed.
// Only the first main instance sets it, and only while it is still null.
QPointer<THalvexCustomForm> HalvexMainForm;
// Empty until set; TSide::UpdateRunning treats an update as running only while this is set and
// returns false.
std::function<bool()> THalvexMainForm::UpdateOverQuery;
// When set, it replaces the login window's LogOut in TSide::LoginLogOut.
std::function<void()> THalvexMainForm::LoginLogOutHook;
// When set, Terminate hides the window and calls this instead of scheduling deletion and ending
// the event loop.
std::function<void(int)> THalvexMainForm::TerminateHook;
// Raised only while the main instance is being destroyed and lowered at the end of its destructor;
// the exception catcher reads it through the query the main instance installs.
bool THalvexMainForm::MainFormDestroying = false;

namespace {
// Registers the class under its name at static initialisation, so it can be created by name.
THalvexClassRegistrar<THalvexMainForm> g_registerHalvexMainForm("THalvexMainForm");
} // namespace

// The window as its collaborators and its builder see it.
class THalvexMainForm::TSide : public IHalvexMainFormSide
{
public:
    // Holds a reference to the window; FSide owns it, so it lives exactly as long as the window.
    explicit TSide(THalvexMainForm &Form) : F(Form) {}
    QWidget &Window() override { return F; }
    bool IsMainWindow() const override { return F.IsMainWindow(); }
    bool IsRefreshing() const override { return F.IsRefreshing(); }
    const QString &Filter() const override { return F.Filter(); }
    THalvexCategory *MainCategory() const override { return F.MainCategory(); }
    bool IsMainCategoryHide() const override { return F.IsMainCategoryHide(); }
    bool UpdateResetFlag() const override { return F.UpdateResetFlag(); }
    // True only when a hook is installed and it reports the update as not over yet.
    bool UpdateRunning() const override { return UpdateOverQuery && !UpdateOverQuery(); }
    THalvexDesktopManager *CurrentDesktopManager() const override { return F.CurrentDesktopManager(); }
    THalvexMainFormNotices *Notices() const override { return F.Notices(); }
    QToolBar *BottomToolBar() override { return F.BottomToolBar(); }
    void ActiveModule(int Index, bool IsBackground) override { F.ActiveModule(Index, IsBackground); }
    TModuleCloseAction CloseModule(THalvexModule &Module, bool ForceClose) override
    {
        // Goes straight to the closer, which exists only after the constructor made it, after the
        // navigator, edge and tray.
        return F.FCloser->CloseModule(Module, ForceClose);
    }
    void CloseSubMainForms(bool ForceClose) override
    {
        // Runs the pre-close step of every other THalvexMainForm that is a module's form. The
        // window itself is skipped so it is not closed twice, and nothing happens without the
        // module helper.
        if (HalvexModuleHelper)
            for (const auto &module : HalvexModuleHelper->Modules)
                if (auto *sub = qobject_cast<THalvexMainForm *>(module->Form.data()); sub && sub != &F)
                    sub->DoBeforeCloseForm(ForceClose);
    }
    void SetupTrayIcon() override { F.SetupTrayIcon(); }
    void SystemExit() override { F.SystemExit(); }
    void LoginLogOut() override
    {
        // The hook wins, the login window is the fallback, and with neither nothing happens.
        if (LoginLogOutHook)
            LoginLogOutHook();
        else if (HalvexLoginForm)
            HalvexLoginForm->LogOut();
    }
    void Terminate(int ExitCode) override
    {
        // Hidden first, so the window disappears whichever way the run then ends.
        F.hide();
        if (TerminateHook) {
            TerminateHook(ExitCode);
            return;
        }
        // The host's event loop ends with the code; the host then finalises the packages
        // (database closed, logs flushed) before the process ends.
        F.deleteLater();
        QCoreApplication::exit(ExitCode);
    }

private:
    THalvexMainForm &F;
};

THalvexMainForm::THalvexMainForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setObjectName(QStringLiteral("HalvexMainForm"));
    // The side must exist before any collaborator, since each keeps it as its way back to the
    // window.
    FSide = std::make_unique<TSide>(*this);
    IHalvexMainFormSide &side = *FSide;
    FNavigator = std::make_unique<THalvexMainFormNavigator>(side);
    FEdge = std::make_unique<THalvexMainFormEdge>(side);
    // Order matters: the tray takes the edge, and the closer takes the navigator, edge and tray.
    FTray = std::make_unique<THalvexMainFormTray>(side, *FEdge);
    FCloser = std::make_unique<THalvexMainFormCloser>(side, *FNavigator, *FEdge, *FTray);
    // The Home button's visibility follows the navigator's report of whether the home module is
    // shown.
    connect(FNavigator.get(), &THalvexMainFormNavigator::HomeModuleShown, this,
            [this](bool Shown) { btnHome->setVisible(Shown); });
    connect(FEdge.get(), &THalvexMainFormEdge::ToolBarLayoutChosen, this, [this] {
        if (ImgRestore->isVisible())
            ImgRestoreClick();
    });
    // The window's part of a logout: the layout event cleared, the simple style reset, the notices
    // cleared, the tray flashing again and the login shown.
    connect(FCloser.get(), &THalvexMainFormCloser::LoggedOut, this, [this] {
        FHalvexLayout.OnLayoutTypeChanging = nullptr;
        FIsSimpleFormStyle.reset();
        if (FNotices)
            FNotices->AfterLogout();
        FTray->SetFlashing(true);
        ShowForm();
    });

    // The builder creates every widget, so pointers such as btnHome, FormLayout, pnlMessageAlter
    // and TimerAfterShowMainForm are valid only after Build. It receives the logout, user-profile
    // and skin-selection callbacks.
    THalvexMainFormBuilder(side, *this,
                           {[this] { Logout(); }, [this] { HalvexUserManage(); },
                            [this](const QString &Name) { return SelectSkinName(Name); }},
                           *FNavigator, *FTray)
        .Build();
    // The status bar goes into the window's column the builder made.
    FStatus = std::make_unique<THalvexMainFormStatus>(side, *FormLayout);
    // The status bar's choice goes to ChangeMainFormStyle, true meaning the simple style.
    connect(FStatus.get(), &THalvexMainFormStatus::StyleChosen, this,
            [this](bool IsSimpleStyle) { ChangeMainFormStyle(IsSimpleStyle); });
    FEdge->Watch();
    // Each timeout runs the after-show hook under HalvexGuard; with no hook set, the tick does
    // nothing.
    connect(TimerAfterShowMainForm, &QTimer::timeout, this, [this] {
        HalvexGuard(this, [this] {
            if (OnAfterShowMainform)
                OnAfterShowMainform(this);
        });
    });
    // Any value other than false, compared case-insensitively, keeps the login form showing on
    // auto-login; an empty or missing value also keeps it.
    FIsShowLoginFormWhenAutoLogin =
        halvex::mainform::globalValue(ConfigKeyName("UI.SHOWLOGFORMWHENAUTOLOGIN")).toLower() !=
        QLatin1String("false");
    InstallMessageEventHandlerHook();
    FStatus->StartUpdateWatch();
    // Re-reads HalvexMainForm on each call, so the settings dialog gets null when there is no main
    // window or it is not a THalvexMainForm.
    THalvexSysSettingDlg::MainLayout = []() -> THalvexLayout * {
        auto *main = qobject_cast<THalvexMainForm *>(HalvexMainForm.data());
        return main ? &main->HalvexLayout() : nullptr;
    };
    // Marked explicitly: the first instance while the application has none becomes the main
    // window; every later one (a sub-main window) leaves the application's objects alone.
    if (!ApplicationMainForm()) {
        FIsMainWindow = true;
        SetApplicationMainForm(this);
        if (!HalvexMainForm)
            HalvexMainForm = this;
        TCatchersMit::SetMainFormDestroyingQuery([] { return THalvexMainForm::MainFormDestroying; });
        if (MessageEventHandler)
            MessageEventHandler->RegisterMessageEvent(
                QString::fromLatin1(kUpdateAfterResetExitEvent), [](THalvexMessageParameter *) {
                    // Handled by whichever window HalvexMainForm names at the time. The reset flag
                    // is raised before the exit so the closer can read it through the side.
                    if (auto *main = qobject_cast<THalvexMainForm *>(HalvexMainForm.data())) {
                        main->FUpdateResetFlag = true;
                        main->actSystemExitExecute();
                    }
                });
        SetHalvexMainFormPort(this);
        // A quit request (a second program, the loader's reset) ends the run through the exit that
        // asks nothing, instead of closing windows that refuse to close.
        qApp->installEventFilter(this);
        // Notices are made only here, so Notices() stays null in sub-main windows.
        FNotices = std::make_unique<THalvexMainFormNotices>(pnlMessageAlter, [] { return ApplicationTitle; });
        SetupTrayIcon();
        // The tray's flash ticks drive the notices' flashing; this runs only in the main instance,
        // where the notices exist.
        FTray->StartFlash([this] { Notices()->FlashTick(); });
    }
    // Positioned from configuration: the left comes from the current width, so this must follow
    // the build that sized the window.
    if (HalvexSystemConfig)
        move(HalvexSystemConfig->CalcMFromIniLeftByIniRight(width()), HalvexSystemConfig->FormInitTop());
}

THalvexMainForm::~THalvexMainForm()
{
    // Raised before anything else, so the catcher's query reports destruction for the whole
    // teardown.
    if (FIsMainWindow)
        MainFormDestroying = true;
    // A floating navigation bar is taken back while the navigator still exists.
    FNavigator->TakeBackFloatingBar();
    // Detaches only if the navigator is still the observer, so another window's observer is left
    // in place.
    if (HalvexModuleHelper && HalvexModuleHelper->Observer() == FNavigator.get())
        HalvexModuleHelper->SetObserver(nullptr);
    // Clears the bar pointers of the main category and of each category whose Parent matches it
    // case-insensitively, so the catalogue keeps no pointer to bars that are going away.
    if (FMainCategory) {
        FMainCategory->NavBar = nullptr;
        if (HalvexModuleHelper)
            for (const auto &category : HalvexModuleHelper->Categories)
                if (category->Parent.compare(FMainCategory->Category, Qt::CaseInsensitive) == 0)
                    category->NavBar = nullptr;
    }
    if (FIsMainWindow) {
        Tray().DeleteIcon();
        if (MessageEventHandler)
            MessageEventHandler->UnRegisterMessageEvent(QString::fromLatin1(kUpdateAfterResetExitEvent));
        // The application pointer and the port are cleared only while they still point at this
        // window.
        if (ApplicationMainForm() == this)
            SetApplicationMainForm(nullptr);
        if (HalvexMainFormPort() == this)
            SetHalvexMainFormPort(nullptr);
        // Lowered at the end of the main instance's own teardown steps.
        MainFormDestroying = false;
    }
}

QToolBar *THalvexMainForm::BottomToolBar()
{
    if (barBtTool)
        return barBtTool;
    // Made on first use, not with the window: a tool bar asks the style for its extension button's
    // icon, and that read loads every image plug-in Qt has, long before the login shows the bar.
    barBtTool = new QToolBar(QStringLiteral("底部工具条"), pnlBottomBar);
    barBtTool->setObjectName(QStringLiteral("barBtTool"));
    barBtTool->setIconSize(QSize(24, 24));
    // The skin font the window's skin walk gives tool bars.
    if (const THalvexSkin skin = THalvexSkin::Current(); !skin.FontName.isEmpty())
        ApplyHalvexSkin(barBtTool, skin);
    // Index 1 places the bar between the bottom layout's two stretches.
    BottomBarLayout->insertWidget(1, barBtTool);
    return barBtTool;
}

void THalvexMainForm::SetupTrayIcon()
{
    FTray->SetupTrayIcon();
}

void THalvexMainForm::SetTrayIconHint(const QString &Value)
{
    FTray->SetTrayIconHint(Value);
}

void THalvexMainForm::NetworkSetting()
{
    actNetworkSetting->trigger();
}

void THalvexMainForm::RestoreRequest()
{
    // A restore request is treated as a left-button click on the tray icon.
    FTray->WMTray(kTrayLeftButtonDown);
}

void THalvexMainForm::DoBeforeCloseForm(bool ForceClose)
{
    FCloser->DoBeforeCloseForm(ForceClose);
}

void THalvexMainForm::actLogoutExecute()
{
    FCloser->actLogoutExecute();
}

void THalvexMainForm::actSystemExitExecute()
{
    FCloser->actSystemExitExecute();
}

void THalvexMainForm::ToCoerceClose()
{
    FCloser->ToCoerceClose();
}

void THalvexMainForm::closeEvent(QCloseEvent *event)
{
    // The close box never closes the window: it is the close system command.
    event->ignore();
    // The close goes to the tray's system-command handling under the exception guard.
    HalvexGuard(this, [&] { FTray->WMSysCommand(int(SC_CLOSE)); });
}

void THalvexMainForm::resizeEvent(QResizeEvent *event)
{
    THalvexCustomForm::resizeEvent(event);
    // The message strip sits at the logo panel's bottom. For example, an 89-pixel panel puts it at
    // y 66, 20 high and the window width less 5 wide. A panel under 24 pixels leaves it where it
    // was.
    if (pnlLogo->height() >= 24)
        pnlMessageAlter->setGeometry(0, pnlLogo->height() - 23, std::max(0, width() - 5), 20);
}

bool THalvexMainForm::event(QEvent *event)
{
    // Events that are not Halvex messages go to the base class; after layout and resize events the
    // window checks whether its content is cut.
    THalvexMessage *msg = AsHalvexMessage(event);
    if (!msg) {
        const bool result = THalvexCustomForm::event(event);
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
            WarnIfContentCut(*this);
        return result;
    }
    HalvexGuard(this, [&] {
        THalvexMessage &Msg = *msg;
        switch (Msg.Msg) {
        case WM_TRAY:
            FTray->WMTray(Msg.LParam);
            Msg.Result = 0;
            break;
        case WM_SYSCOMMAND:
            FTray->WMSysCommand(int(Msg.WParam));
            Msg.Result = 0;
            break;
        case WM_QUERYENDSESSION:
            Msg.Result = 1; // the session may end; the window itself stays until the exit
            break;
        case WM_ACTIVEMODULE:
            // When WParam is 1, the message object carries a widget: a custom frame is activated
            // in the work area under its caption, and any other widget is shown as a module window
            // that the closer then tracks. Otherwise Text names the module.
            if (Msg.WParam == 1) {
                // A null or already destroyed widget is ignored.
                if (auto frame = Msg.ObjectAs<QPointer<QWidget>>(); frame && *frame) {
                    if (auto *ready = qobject_cast<THalvexCustomFrame *>(frame->data()))
                        DesktopManager()->ActiveModule(ready, ready->Caption, false);
                    else if (THalvexModuleForm *window = THalvexModuleForm::ShowModule(frame->data()))
                        FCloser->AddModuleWindow(window);
                }
            } else {
                ActiveModule(Msg.Text.trimmed());
            }
            break;
        case WM_CLOSEMODULE:
            // The tag in LParam finds the module; an unknown tag does nothing, and closing is
            // forced.
            if (THalvexModule *module = FNavigator->ModuleOfTag(int(Msg.LParam)))
                FCloser->CloseModule(*module, true);
            break;
        case WM_ADDNOTIFY:
        case WM_DELETENOTIFY:
            if (FNotices)
                FNotices->HandleMessage(Msg);
            break;
        default: // WM_MESSAGEBAR has no effect
            break;
        }
    });
    // Every Halvex message is reported as handled, unknown ones included.
    return true;
}

bool THalvexMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only the main instance filters qApp, so only it sees Quit here; the quit is swallowed and
    // turned into the forced close.
    if (watched == qApp && event->type() == QEvent::Quit) {
        HalvexGuard(this, [&] { ToCoerceClose(); });
        return true;
    }
    // Only mouse releases on the restore images and the logo are taken here.
    if (event->type() != QEvent::MouseButtonRelease)
        return THalvexCustomForm::eventFilter(watched, event);
    if (watched == ImgRestore || watched == ImgRRestore) {
        ImgRestoreClick();
        return true;
    }
    if (watched == imgLogo) {
        // The menu pops up just under the logo, 5 pixels in and 2 below its bottom.
        FNavigator->PopupMainMenu(imgLogo->mapToGlobal(QPoint(5, imgLogo->height() + 2)));
        return true;
    }
    return THalvexCustomForm::eventFilter(watched, event);
}
