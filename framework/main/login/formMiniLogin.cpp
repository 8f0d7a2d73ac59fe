/*
 * Runs the compact login window on top of the shared login form: it sets the logic's Compact flag,
 * checks the two boxes itself and starts an online login thread. Once a login is in, EnterSystem
 * can hold the post-login step on FImSync while a worker waits and a local event loop keeps the
 * window live. The bus handler registered in the constructor, CancelLogin, DoClose and the
 * destructor all release that wait so the worker can end. OnShowMiniLoginForm makes the window
 * once and shows it modally.
 */
#include "framework/main/login/formMiniLogin.h"

#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/widgets/formFloatControl.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPixmap>
#include <QShowEvent>

QPointer<TMiniLoginForm> MiniLoginForm;

namespace {
THalvexClassRegistrar<TMiniLoginForm> g_registerMiniLoginForm("TMiniLoginForm");
const QString kImReadyEvent = QStringLiteral("MiniLoginIMEventRenderOnlineServicer");
} // namespace

TMiniLoginForm::TMiniLoginForm(QWidget *AOwner) : THalvexLoginForm(AOwner)
{
    FLogic.Compact = true;
    SetRegisterTexts(QStringLiteral("还没有注册？"), QStringLiteral("立即注册"));
    // The handler only releases FImSync, which ends the worker's wait in EnterSystem; the
    // destructor unregisters the same event name.
    if (MessageEventHandler)
        MessageEventHandler->RegisterMessageEvent(
            kImReadyEvent, halvex::msg::WM_IMRENDERONLINESERVICER,
            [this](halvex::msg::THalvexMessage &, bool &) { FImSync.Release(); });
    // Copies the main window's placeholder-user flag, so ShowsPlaceholderUser answers as the main
    // window does.
    if (HalvexLoginForm)
        FLogic.IsLoginByDefaultUser = HalvexLoginForm->Logic().IsLoginByDefaultUser;
    if (HalvexSystemConfig) {
        LoadLoginConfig(false);
        // Any automatic login the loaded settings arm is stopped at once, so this window logs in
        // only on a press.
        StopAutoLogin();
        ChangeLoginType(HalvexSystemConfig->LoginType(), false);
    }
}

TMiniLoginForm::~TMiniLoginForm()
{
    // Frees a worker that may still be waiting before the handler that could free it is
    // unregistered.
    FImSync.Release();
    if (MessageEventHandler)
        MessageEventHandler->UnRegisterMessageEvent(kImReadyEvent);
}

THalvexConfigKeyName TMiniLoginForm::LoginTypesKey() const
{
    return ConfigKeyName("LOGIN.MINILOGINTYPES");
}

void TMiniLoginForm::ChangeLoginType(int ALoginType, bool ClearText)
{
    // Fixed captions; nothing is enabled or disabled here.
    ShowLoginType(ALoginType, TLoginTypeList::DefaultCaption(ALoginType), ClearText);
}

void TMiniLoginForm::showEvent(QShowEvent *event)
{
    THalvexLoginForm::showEvent(event);
    // Restored from a minimise, a login that is waiting stays logged in.
    if (event->spontaneous())
        return;
    // A non-spontaneous show clears the initialising state a previous use may have left.
    SetIniAppStatus(false);
    // Shown again for the next user: that login loads its own configuration and posts its own 6468.
    FLogic.ClearLoggedIn();
}

void TMiniLoginForm::LogIn()
{
    SyncToLogic();
    FLogic.SaveConfig = SaveConfig;
    FLogic.OfflineLogin = false;
    const TLoginInput input = CaptureBoxes();
    // Only the password is trimmed, so a name of spaces passes this check while a password of
    // spaces is refused; an empty name is reported and focused first.
    if (input.UserName.isEmpty() || input.Password.trimmed().isEmpty()) {
        const bool noName = input.UserName.isEmpty();
        FLogic.Warn(noName ? QStringLiteral("用户名不能为空，请填写。")
                           : QStringLiteral("密码不能为空，请填写。"));
        if (noName)
            FocusUserName();
        else
            FocusPassword();
        return;
    }
    // No network check and no offline road: the reply decides.
    FLogic.InternetConnected = true;
    StartLoginThread(input);
}

void TMiniLoginForm::EnterSystem()
{
    // The main window's offline box is unticked, since this window logs in online only.
    if (HalvexLoginForm && HalvexLoginForm != this)
        HalvexLoginForm->SetOfflineLoginChecked(false);
    if (SynIMOnlineService) {
        FImSync.Arm();
        SetIniAppStatus(true);
        ShowCancelButton();
        // The task tells the bus and then waits, in a worker, for the instant-messaging side.
        QEventLoop loop;
        TImSyncWait *sync = &FImSync;
        QThread *task = QThread::create([sync] {
            halvex::msg::PostThreadMessage(halvex::msg::WM_MINILOGININIT);
            halvex::msg::PostThreadMessage(halvex::msg::WM_MINILOGINDONE);
            halvex::db::HalvexDBLock().AssertNotHeld("compact login: waiting for the instant-messaging side");
            sync->Wait();
        });
        connect(task, &QThread::finished, &loop, &QEventLoop::quit);
        FIniRunning = true;
        task->start();
        // The loop runs events here until the worker finishes, so the bus handler and the cancel
        // button can still reach FImSync.
        loop.exec();
        // Waits for the thread to stop fully after finished, because the thread object is deleted
        // next.
        task->wait();
        delete task;
        // FIniRunning is true only while the worker runs; CancelLogin reads it to mark the wait
        // cancelled.
        FIniRunning = false;
        SetIniAppStatus(false);
    }
    // A cancel during the wait ends here: the flag is consumed, the window stays and the main
    // window is not refreshed.
    if (FWaitCancelled) {
        FWaitCancelled = false;
        return;
    }
    // The main login window follows the remembered login.
    if (HalvexLoginForm && HalvexLoginForm != this && RemembersPassword()) {
        const TLoginInput typed = CaptureBoxes();
        HalvexLoginForm->TakeRememberedLogin(typed.UserName, typed.Password);
    }
    FLogic.InitMainForm();
    hide();
    Close();
}

void TMiniLoginForm::CancelLogin()
{
    if (!FLogic.LoggedIn()) {
        THalvexLoginForm::CancelLogin();
        return;
    }
    // Only a cancel during the worker's wait sets FWaitCancelled; the release then lets
    // EnterSystem's loop end.
    if (FIniRunning)
        FWaitCancelled = true;
    FLogic.SetLoggedIn(false);
    FImSync.Release();
    SetLoginStatus(false);
}

void TMiniLoginForm::LoadBackGroupPicture(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile())
        return;
    const QPixmap picture(FileName);
    if (!picture.isNull())
        SetBackgroundPicture(picture);
}

void TMiniLoginForm::afterConstruction()
{
    THalvexLoginForm::afterConstruction();
    if (HalvexGlobals)
        LoadBackGroupPicture(HalvexGlobals->RootPath + QStringLiteral("images/login/minilogin.jpg"));
}

void TMiniLoginForm::DoClose(TCloseAction &Action)
{
    // Clearing SynIMOnlineService stops later logins from waiting, and the release frees a wait
    // already running.
    SynIMOnlineService = false;
    FImSync.Release();
    THalvexLoginForm::DoClose(Action);
}

void TMiniLoginForm::OnShowMiniLoginForm()
{
    // Made once through the class registry; later calls reuse the same window.
    if (!MiniLoginForm)
        MiniLoginForm = CreateHalvexObjectAs<TMiniLoginForm>(QStringLiteral("TMiniLoginForm"));
    MiniLoginForm->ShowModal();
    // The QPointer is checked again because it becomes null if the window was destroyed during the
    // modal run.
    if (MiniLoginForm && MiniLoginForm->Logic().LoggedIn()) {
        halvex::msg::PostThreadMessage(halvex::msg::WM_MINILOGINDONE);
        // Posted events are delivered before the floating control is shown again.
        QCoreApplication::sendPostedEvents();
        THalvexFloatControlForm::ShowLastFloatControl();
    }
}
