#pragma once

// The decisions of the login windows, without widgets: the three roads (anonymous, offline,
// online), the evaluation of the security service's reply, the single-user replacement, the
// session state and the saved login settings. The windows bind their controls to it; tests
// drive it alone.

#include "framework/main/HalvexMainExport.h"

#include <QMap>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class THalvexCommonXmlBean;
class THalvexUserProfile;
class QWidget;

// The placeholder user of a fresh installation.
inline constexpr char kPlaceholderUserName[] = "00000000";
// The login type of the anonymous local road.
inline constexpr int kLocalLoginType = 99;

// One entry of a login-type list ("LOGIN.LOGINTYPES").
struct TLoginTypeItem
{
    QString Value;
    QString Description;
    int ImageIndex = -1;
};

struct HALVEX_MAIN_EXPORT TLoginTypeList
{
    std::vector<TLoginTypeItem> Items;
    QMap<QString, QString> Captions; // value -> caption of the name box
    bool HidesOfflineLogin = false;  // an entry of type 99 exists

    // "value,description[,image[,caption]];..." ; entries of fewer than two fields are skipped.
    static TLoginTypeList Parse(const QString &Text);
    // The caption of the name box for a type: the list's caption, else the built-in one.
    QString Caption(int LoginType) const;
    static QString DefaultCaption(int LoginType);
};

// What the user typed, captured in the main thread before a login thread starts; the thread
// never reads a widget.
struct TLoginInput
{
    QString UserName; // trimmed
    QString Password; // as typed, never trimmed
    int LoginType = 0;
    QString Digest;          // the digest sent to the service
    bool HandedOver = false; // Digest came from the instant-messaging client, not from Password
};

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

// The window's side of the decisions. Defaults do nothing, so tests implement what they watch.
class HALVEX_MAIN_EXPORT IHalvexLoginView
{
public:
    virtual ~IHalvexLoginView();
    virtual void ReturnToLoginForm() {}
    virtual void FocusUserName() {}
    virtual void FocusPassword() {}
    // Mode "NewUserReg" or "ExistsUserReg".
    virtual void OpenRegistration(const QString &Mode, int UserID, const QString &Name)
    {
        (void)Mode;
        (void)UserID;
        (void)Name;
    }
    // Opens the main window and hides the login window.
    virtual void EnterSystem() {}
    virtual QWidget *MessageOwner() { return nullptr; }
    // A registration's hand-over: the configured login type with cleared boxes, then the new service
    // number and the typed password, ready for an online login.
    virtual void TakeRegisteredUser(const QString &ServiceNo, const QString &Password)
    {
        (void)ServiceNo;
        (void)Password;
    }
    // A changed password for the password box.
    virtual void SetPasswordText(const QString &Password) { (void)Password; }
    // Whether the boxes show the placeholder user of a fresh installation.
    virtual bool ShowsPlaceholderUser() { return false; }
    // Logs the session out in the login window.
    virtual void LogOutFromWindow() {}
    // The window while the post-login task runs: everything disabled, the note shown.
    virtual void SetIniAppStatus(bool Initing) { (void)Initing; }
    // The last step of an online session's post-login task; nothing here, for descendants.
    virtual void UpdateClientCustomDynamicModule() {}
};

// The login window the host made, for the windows it opens (registration, profile); null when none.
HALVEX_MAIN_EXPORT IHalvexLoginView *HalvexLoginView();
// Returns the previous one.
HALVEX_MAIN_EXPORT IHalvexLoginView *SetHalvexLoginView(IHalvexLoginView *View);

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
    // The post-login task, once per run: nothing for an offline session; else the first-login window
    // when the service asked for it and "SYSTEM.USERFIRSTLOGINOKWINDOW" is "True", then the dynamic
    // modules fetched on a worker while the window waits, last the view's
    // UpdateClientCustomDynamicModule.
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
    // The head of the service's reply.
    struct TReplyHead
    {
        QString Code; // trimmed
        QString Message;
    };
    QWidget *owner() const { return View ? View->MessageOwner() : nullptr; }
    void returnToLoginForm();
    // "LOGIN.ISPROMPTREGISTERUSER": any value but "false" offers registration.
    static bool PromptRegister();
    // The reply for a user the local database knows, and for one it does not.
    void LoginKnownUser(const TLoginInput &Input, const THalvexCommonXmlBean &Reply, const TReplyHead &Head,
                        THalvexUserProfile &Profile);
    void LoginNewUser(const TLoginInput &Input, const THalvexCommonXmlBean &Reply, const TReplyHead &Head);
    // Code 0 for an unknown user: the service's record becomes the local user, then the local login.
    void CreateUserFromService(const TLoginInput &Input, const THalvexCommonXmlBean &Reply);
    // The wrong-password hint (code 222) or "登录失败：" with the service's message.
    void RefuseLogin(const TReplyHead &Head);
    bool LogInLocally(const TLoginInput &Input);
    void DoAfterLoggedIn(int UserID);
    void DoAfterLoginServerExt(const THalvexCommonXmlBean &Reply, THalvexUserProfile &Profile);

    std::atomic<quint64> FGeneration{0};
    QString FDecPassword;
    bool FLoggedIn = false;
    int FCurrentUser = -1;
    int FCurrentAccount = -1;
};
