#include "framework/main/window/formMain.h"

#include "framework/core/ui/formHalvexModule.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/main/desktop/unitDesktopManager.h"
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
    FNavigator = std::make_unique<THalvexMainFormNavigator>(*this);
    FEdge = std::make_unique<THalvexMainFormEdge>(*this);
    FTray = std::make_unique<THalvexMainFormTray>(*this);
    FCloser = std::make_unique<THalvexMainFormCloser>(*this);
    BuildHalvexMainForm(*this);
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
        dxBarPopupMainMenu->popup(imgLogo->mapToGlobal(QPoint(5, imgLogo->height() + 2)));
        return true;
    }
    for (size_t panel = 0; panel < StatusPanels.size(); ++panel)
        if (watched == StatusPanels[panel]) {
            HalvexGuard(this, [&] {
                if (panel == 0)
                    ChangeMainFormStyle(StatusPanels[0]->text() != QStringLiteral("简约模式"));
                else if (panel == 3 && FHyperlinks != QLatin1String("nil") && !FHyperlinks.isEmpty())
                    LaunchUrl(WebAddressOf(FHyperlinks)); // a bare host name is taken as http
            });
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
