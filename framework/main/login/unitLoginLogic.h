#pragma once

// The decisions of the login windows, without widgets: the three roads (anonymous, offline,
// online), the single-user replacement and the session state. The reply's roads, the post-login
// task and the saved login settings are units of their own. The windows bind their controls to
// it; tests drive it alone.

#include "framework/main/HalvexMainExport.h"
#include "framework/main/login/unitLoginSettings.h"
#include "framework/main/login/unitLoginView.h"

#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class THalvexCommonXmlBean;
class THalvexUserProfile;
class QWidget;

// The result of the server half of an online login, made in the login thread.
struct HALVEX_MAIN_EXPORT TLoginResult
{
    TLoginResult();
    ~TLoginResult();
    TLoginResult(TLoginResult &&) noexcept;
    TLoginResult &operator=(TLoginResult &&) noexcept;

    quint64 Generation = 0;
    bool NetworkUp = false;
    std::unique_ptr<THalvexCommonXmlBean> Reply;
};

class HALVEX_MAIN_EXPORT THalvexLoginLogic
{
public:
    THalvexLoginLogic();
    ~THalvexLoginLogic();

    IHalvexLoginView *View = nullptr; // not owned
    // The compact window: no login message for the bus, settings saved only for a real user.
    bool Compact = false;
    // Whether a login saves the login settings (the compact window's SaveConfig).
    bool SaveConfig = true;
    QString ApplicationTitle;

    // Window state the decisions read and write.
    int LoginType = 0;
    bool InternetConnected = false;
    bool IsFirstLogin = false;
    bool IsLoginByDefaultUser = false;
    bool RememberPassword = false;
    bool AutoLogin = false;
    bool OfflineLogin = false;
    QString LoginState;     // presence value
    QString LoginStateName; // presence text
    QString IMPass;         // digest handed over by the instant-messaging client
    // The login-type list's current value: what is saved as the login type and becomes the session's
    // login mode ("" or not a number: LoginType).
    QString ListLoginValue;
    TLoginTypeList LoginTypes;

    // The network probe (the security service's address answers); replaceable for tests.
    std::function<bool()> NetworkProbe;
    // The probe's answer; a probe that throws is a network that is down.
    bool CheckNetStatus() const;

    // The attempts: each online login gets a generation; cancelling or starting another makes
    // every earlier result stale, and a stale result is dropped unseen.
    quint64 BeginAttempt();
    void CancelAttempt();
    bool IsCurrentAttempt(quint64 Generation) const { return Generation == FGeneration.load(); }

    // Captures a login in the main thread: the trimmed name, the password, the type and the
    // digest (the handed-over one when set, else that of the password).
    TLoginInput CaptureInput(const QString &UserName, const QString &Password) const;
    // The server half (any thread): probes the network when needed and asks the service.
    TLoginResult LoginServer(const TLoginInput &Input, quint64 Generation, bool KnownConnected) const;
    // The reply's evaluation (main thread). A stale result does nothing. Both arguments are its own
    // copies: it opens event loops in which their deliverer may go.
    void DoAfterLoginServer(TLoginInput Input, TLoginResult Result);

    // The login button after the network check: the local road, the offline road, or false when
    // the online road (a login thread) is to follow. Validation failures end it too (true).
    bool TryLocalRoads(const TLoginInput &Input);
    bool ValidateUserInput(const TLoginInput &Input);

    bool LogIn(const QString &UserName, const QString &Password, int Type, bool PwdEncrypted);
    void DoLocalLoin(int UserID);
    bool CreateOrUpdateUser(THalvexUserProfile &Profile);
    int QueryReplaceUserID();
    void SetLoginInfo(int UserID);
    // The post-login task (RunPostLoginTask), once per run.
    void StartIniAppThread();
    // Whether the task ran in this run.
    static inline bool IniAppStarted = false;
    void SaveLoginConfig(const QString &UserName, const QString &Password);
    void LogOut();
    bool LoggedIn() const { return FLoggedIn; }
    // The compact window shown again: its earlier login is over for it, while the session goes on.
    void ClearLoggedIn() { FLoggedIn = false; }
    // On a change: the session globals' flag, the offline value and the user's configuration.
    void SetLoggedIn(bool Value);
    int CurrentUser() const { return FCurrentUser; }
    // The login type the list's current value gives, else LoginType.
    int EffectiveLoginType() const;
    bool IsUserShareRelatedInfo() const;

    // Filter flags 1..9 of the main window (index 0 unused).
    std::array<bool, 10> ModuleFilters() const;
    // The tray hint: title, CR LF, name and "(user name)", the name cut to keep it at 64 GBK bytes.
    static QString TrayHint(const QString &Title, const QString &Name, const QString &UserName);

    // Applies the session to the main window (display and filters).
    void InitMainForm();

    // The messages of the login (caption "系统登录", warning).
    int Warn(const QString &Text, int Buttons = 0) const;

private:
    bool ProbeNetwork() const;
    // The local login that ends an online road.
    bool LogInLocally(const TLoginInput &Input);
    void DoAfterLoggedIn(int UserID);

    std::atomic<quint64> FGeneration{0};
    QString FDecPassword;
    bool FLoggedIn = false;
    int FCurrentUser = -1;
    int FCurrentAccount = -1;
};
