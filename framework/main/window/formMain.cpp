#include "framework/main/window/formMain.h"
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
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/notices/unitMainFormNotices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <algorithm>

using namespace halvex::msg;

QPointer<THalvexCustomForm> HalvexMainForm;
std::function<bool()> THalvexMainForm::UpdateOverQuery;
std::function<void()> THalvexMainForm::LoginLogOutHook;
std::function<void(int)> THalvexMainForm::TerminateHook;
bool THalvexMainForm::MainFormDestroying = false;

namespace {
THalvexClassRegistrar<THalvexMainForm> g_registrar("THalvexMainForm");
} // namespace

THalvexMainForm::THalvexMainForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setObjectName(QStringLiteral("HalvexMainForm"));
    IHalvexMainFormSide &side = *this;
    FNavigator = std::make_unique<THalvexMainFormNavigator>(side);
    FEdge = std::make_unique<THalvexMainFormEdge>(side);
    FTray = std::make_unique<THalvexMainFormTray>(side, *FEdge);
    FCloser = std::make_unique<THalvexMainFormCloser>(side, *FNavigator, *FEdge, *FTray);
    FStatus = std::make_unique<THalvexMainFormStatus>(side);
    connect(FNavigator.get(), &THalvexMainFormNavigator::HomeModuleShown, this,
            [this](bool Shown) { btnHome->setVisible(Shown); });
    connect(FEdge.get(), &THalvexMainFormEdge::ToolBarLayoutChosen, this, [this] {
        if (ImgRestore->isVisible())
            ImgRestoreClick();
    });
    connect(FCloser.get(), &THalvexMainFormCloser::LoggedOut, this, [this] { AfterLogout(); });
    connect(FStatus.get(), &THalvexMainFormStatus::StyleChosen, this,
            [this](bool IsSimpleStyle) { ChangeMainFormStyle(IsSimpleStyle); });
    Build();
}

THalvexMainForm::~THalvexMainForm()
{
    if (FIsMainWindow)
        MainFormDestroying = true;
    FNavigator->TakeBackFloatingBar();
    if (HalvexModuleHelper && HalvexModuleHelper->Observer() == FNavigator.get())
        HalvexModuleHelper->SetObserver(nullptr);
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
        if (ApplicationMainForm() == this)
            SetApplicationMainForm(nullptr);
        if (HalvexMainFormPort() == this)
            SetHalvexMainFormPort(nullptr);
        MainFormDestroying = false;
    }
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

TModuleCloseAction THalvexMainForm::CloseModule(THalvexModule &Module, bool ForceClose)
{
    return FCloser->CloseModule(Module, ForceClose);
}

void THalvexMainForm::CloseSubMainForms(bool ForceClose)
{
    if (HalvexModuleHelper)
        for (const auto &module : HalvexModuleHelper->Modules)
            if (auto *sub = qobject_cast<THalvexMainForm *>(module->Form.data()); sub && sub != this)
                sub->DoBeforeCloseForm(ForceClose);
}

void THalvexMainForm::LoginLogOut()
{
    if (LoginLogOutHook)
        LoginLogOutHook();
    else if (HalvexLoginForm)
        HalvexLoginForm->LogOut();
}

void THalvexMainForm::Terminate(int ExitCode)
{
    hide();
    if (TerminateHook) {
        TerminateHook(ExitCode);
        return;
    }
    // The host's event loop ends with the code; the host then finalises the packages
    // (database closed, logs flushed) before the process ends.
    deleteLater();
    QCoreApplication::exit(ExitCode);
}

// The window's part of a logout: the layout event cleared, the simple style reset, the notices
// cleared, the tray flashing again and the login shown.
void THalvexMainForm::AfterLogout()
{
    FHalvexLayout.OnLayoutTypeChanging = nullptr;
    FIsSimpleFormStyle = false;
    if (FNotices)
        FNotices->AfterLogout();
    FTray->SetFlashing(true);
    ShowForm();
}

void THalvexMainForm::closeEvent(QCloseEvent *event)
{
    // The close box never closes the window: it is the close system command.
    event->ignore();
    HalvexGuard(this, [&] { FTray->WMSysCommand(int(SC_CLOSE)); });
}

void THalvexMainForm::resizeEvent(QResizeEvent *event)
{
    THalvexCustomForm::resizeEvent(event);
    if (pnlLogo->height() >= 24)
        pnlMessageAlter->setGeometry(0, pnlLogo->height() - 23, std::max(0, width() - 5), 20);
}

bool THalvexMainForm::event(QEvent *event)
{
    if (THalvexMessage *msg = AsHalvexMessage(event)) {
        HalvexGuard(this, [&] { HandleMessage(*msg); });
        return true;
    }
    return THalvexCustomForm::event(event);
}

bool THalvexMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit) {
        HalvexGuard(this, [&] { ToCoerceClose(); });
        return true;
    }
    if (event->type() != QEvent::MouseButtonRelease)
        return THalvexCustomForm::eventFilter(watched, event);
    if (watched == ImgRestore || watched == ImgRRestore) {
        ImgRestoreClick();
        return true;
    }
    if (watched == imgLogo) {
        FNavigator->PopupMainMenu(imgLogo->mapToGlobal(QPoint(5, imgLogo->height() + 2)));
        return true;
    }
    return THalvexCustomForm::eventFilter(watched, event);
}

void THalvexMainForm::HandleMessage(THalvexMessage &Msg)
{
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
        if (Msg.WParam == 1) {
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
}
