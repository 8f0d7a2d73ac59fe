/*
 * Carries the login window's decisions. TryLocalRoads settles the local and offline roads in the
 * main thread, or returns false so that an online attempt follows. For that attempt, CaptureInput
 * snapshots the form, LoginServer asks the service from any thread, and DoAfterLoginServer hands a
 * still-current result to TLoginReplyRoads. Every successful road meets in DoAfterLoggedIn, which
 * fills the session globals through SetLoginInfo, starts the post-login task once per run and,
 * outside the compact window, posts WM_LOGINHALVEX. FGeneration, bumped by BeginAttempt and
 * CancelAttempt, is the shared state that lets a late result be dropped. LogOut undoes the
 * session, and InitMainForm pushes the profile and filter flags into the main window.
 */
#include "framework/main/login/unitLoginLogic.h"

#include "framework/core/service/unitHalvexAccount.h"
#include "framework/core/service/unitHalvexOnlineUser.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitSystemNet.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"
#include "framework/main/login/unitLoginIniApp.h"
#include "framework/main/login/unitLoginReplace.h"
#include "framework/main/login/unitLoginReply.h"
#include "framework/main/unitMainFormPort.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"

#include <utility>

namespace {

// Shown by LogIn when the local user store refuses the name and password, whichever road led
// there.
const QString kLocalLoginFailed = QStringLiteral("登录失败，请确认输入的用户名和密码正确无误。");

// The token outside plug-ins look for while a user is logged in.
const QString kNotifyAtom = QStringLiteral("HALVEX_PLUG_NOTIFY");

// The token is added only when NotifyPlugin is set, the same condition under which LogOut removes
// it, so adds and removes stay paired.
void enterSystem(IHalvexLoginView *view)
{
    if (HalvexSystemConfig->NotifyPlugin())
        halvex::channel::GlobalAddAtom(kNotifyAtom);
    if (view)
        view->EnterSystem();
}

// Fills the text with zero characters and then empties it; used for the plain-text session
// password on logout and destruction.
void wipe(QString &text)
{
    text.fill(QChar(0));
    text.clear();
}

} // namespace

// Defaulted out of line so that THalvexCommonXmlBean, only forward-declared in the header, is a
// complete type where the unique_ptr member is destroyed and moved.
TLoginResult::TLoginResult() = default;
TLoginResult::~TLoginResult() = default;
TLoginResult::TLoginResult(TLoginResult &&) noexcept = default;
TLoginResult &TLoginResult::operator=(TLoginResult &&) noexcept = default;

THalvexLoginLogic::THalvexLoginLogic() = default;

// Zeros the plain-text password kept for the session globals before the object goes.
THalvexLoginLogic::~THalvexLoginLogic()
{
    wipe(FDecPassword);
}

int THalvexLoginLogic::Warn(const QString &Text, int Buttons) const
{
    return LoginWarn(View, Text, Buttons);
}

bool THalvexLoginLogic::CheckNetStatus() const
{
    // A check that fails with an exception has not reached the network: the login takes the road of
    // a network that is down and answers with the network's words, not the server's.
    try {
        return ProbeNetwork();
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("the network check"), e);
        return false;
    }
}

// An injected NetworkProbe takes precedence and skips the proxy logic, including its
// SetIsFirstAuthenticated side effect.
bool THalvexLoginLogic::ProbeNetwork() const
{
    if (NetworkProbe)
        return NetworkProbe();
    const QString address = HalvexSystemConfig->HalvexServiceURLSecurity();
    // The system's proxy (type 5) comes with its bypass list: the probe takes the road of the login
    // request, which may pass the proxy by.
    if (HalvexProxy && HalvexProxy->AccessInternetByProxy() &&
        HalvexProxy->ProxyType() == QLatin1String("5")) {
        const bool reached = CheckUrl(address, HalvexProxy->Snapshot());
        // A failed probe sets IsFirstAuthenticated and a successful one clears it; both proxy
        // branches do the same.
        HalvexProxy->SetIsFirstAuthenticated(!reached);
        return reached;
    }
    // Behind a configured proxy the probe goes through it, with its credentials.
    if (HalvexProxy && HalvexProxy->AccessInternetByProxy()) {
        const bool reached = CheckUrl(address, HalvexProxy->ProxyURL(), HalvexProxy->ProxyUserName(),
                                      HalvexProxy->ProxyPassword());
        HalvexProxy->SetIsFirstAuthenticated(!reached);
        return reached;
    }
    // Without a proxy in use, the probe goes directly to the address.
    return CheckUrl(address);
}

// Pre-increment returns the new value, so the first attempt is generation 1; once an attempt has
// begun, a default result's 0 never matches.
quint64 THalvexLoginLogic::BeginAttempt()
{
    return ++FGeneration;
}

// Bumping without handing out the value leaves no caller holding the current generation, so any
// result in flight becomes stale.
void THalvexLoginLogic::CancelAttempt()
{
    ++FGeneration;
}

// Only the name is trimmed; the password keeps its spaces, so its digest is of the text as typed.
// With IMPass set, the typed password plays no part in the digest.
TLoginInput THalvexLoginLogic::CaptureInput(const QString &UserName, const QString &Password) const
{
    TLoginInput input;
    input.UserName = UserName.trimmed();
    input.Password = Password;
    input.LoginType = LoginType;
    input.HandedOver = !IMPass.isEmpty();
    input.Digest = input.HandedOver ? IMPass : THalvexUserHelper::EncryptPassword(Password);
    return input;
}

// Touches no view, only the input and the helpers. KnownConnected skips the probe. A down network
// returns with Reply null, which Follow reports as network down. A missing online helper also
// returns with Reply null, which Follow reports as server down.
TLoginResult THalvexLoginLogic::LoginServer(const TLoginInput &Input, quint64 Generation,
                                            bool KnownConnected) const
{
    TLoginResult result;
    result.Generation = Generation;
    result.NetworkUp = KnownConnected || CheckNetStatus();
    if (!result.NetworkUp || !HalvexOnlineUserHelper)
        return result;
    Principal principal;
    principal.loginName = Input.UserName;
    principal.password = Input.Digest;
    result.Reply = HalvexOnlineUserHelper->LoginCheck(principal, Input.LoginType);
    return result;
}

void THalvexLoginLogic::DoAfterLoginServer(TLoginInput Input, TLoginResult Result)
{
    // Input and Result are this frame's own: the questions, windows and the post-login task that follow
    // run event loops in which whatever delivered them may be freed.
    if (!IsCurrentAttempt(Result.Generation))
        return;
    // Stored before the roads run, so TryLocalRoads and ModuleFilters later see whether this
    // attempt reached the network.
    InternetConnected = Result.NetworkUp;
    // The plain password is kept only so that SetLoginInfo can put it into the session globals;
    // the destructor and LogOut wipe it.
    FDecPassword = Input.Password;
    TLoginReplyRoads roads(View);
    const bool logIn = roads.Follow(Input, Result.NetworkUp, Result.Reply.get());
    // Only a reply carrying isFirstLogin changes IsFirstLogin; without it the earlier value stays,
    // and StartIniAppThread passes that value on.
    if (roads.FirstLoginMark)
        IsFirstLogin = *roads.FirstLoginMark;
    if (logIn)
        LogInLocally(Input);
}

bool THalvexLoginLogic::LogInLocally(const TLoginInput &Input)
{
    // A handed-over login logs in locally with its digest, so the typed default password never
    // becomes the local one.
    return Input.HandedOver ? LogIn(Input.UserName, Input.Digest, Input.LoginType, true)
                            : LogIn(Input.UserName, Input.Password, Input.LoginType, false);
}

bool THalvexLoginLogic::IsUserShareRelatedInfo() const
{
    return TSingleUserReplacement::IsUserShareRelatedInfo();
}

bool THalvexLoginLogic::CreateOrUpdateUser(THalvexUserProfile &Profile)
{
    return TSingleUserReplacement::CreateOrUpdateUser(Profile, View);
}

int THalvexLoginLogic::QueryReplaceUserID()
{
    return TSingleUserReplacement::QueryReplaceUserID(View);
}

bool THalvexLoginLogic::ValidateUserInput(const TLoginInput &Input)
{
    // A default-user login skips the empty checks. The view returns to the form before the
    // warning, and focus moves to the empty field after it.
    if (!IsLoginByDefaultUser) {
        const bool noName = Input.UserName.isEmpty();
        if (noName || Input.Password.trimmed().isEmpty()) {
            if (View)
                View->ReturnToLoginForm();
            Warn(noName ? QStringLiteral("用户名不能为空，请填写。")
                        : QStringLiteral("密码不能为空，请填写。"));
            if (View)
                noName ? View->FocusUserName() : View->FocusPassword();
            return false;
        }
    }
    const QString last = HalvexGlobals->LastLoginUserName;
    // With dynamic modules and a recorded last user, a different user is refused. For example,
    // last user "a" with a typed name resolving to "b" shows the no-switch message and returns
    // false.
    if (HalvexSystemConfig->DynamicModulesSupported() && !last.isEmpty()) {
        // The rule is about the user, so compare the user the name resolves to, not the text.
        std::unique_ptr<THalvexUserProfile> resolved =
            HalvexUserHelper->GetUserInfo(Input.UserName, Input.LoginType);
        const QString user = resolved ? resolved->userName : Input.UserName;
        if (user != last) {
            ShowInfo(QStringLiteral("系统不允许切换用户，请关闭之后重新登录。"), LoginMessageOwner(View));
            return false;
        }
    }
    return true;
}

// Returns true whenever the button's work ends here, including a failed validation or a cancelled
// question; only false sends the caller to the online road.
bool THalvexLoginLogic::TryLocalRoads(const TLoginInput &Input)
{
    // Offline, SYSTEM.LOGINTYPELOCAL decides. An unparsable value counts as kLocalLoginType, which
    // forces the local road. The value -1 disables the offline road, and any other number enables
    // it. For example, -1 leaves LoginType alone and sets OfflineLogin false.
    if (!InternetConnected) {
        bool ok = false;
        int local =
            HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.LOGINTYPELOCAL")).trimmed().toInt(&ok);
        if (!ok)
            local = kLocalLoginType;
        if (local == kLocalLoginType)
            LoginType = kLocalLoginType;
        else
            OfflineLogin = local != -1;
    } else if (LoginTypes.HidesOfflineLogin) {
        // Online, a list that hides the offline choice cancels any offline flag left set.
        OfflineLogin = false;
    }
    if (LoginType == kLocalLoginType) {
        DoLocalLoin(-1);
        return true;
    }
    if (!ValidateUserInput(Input))
        return true;
    // The placeholder user without offline login is asked: Yes opens registration, No turns to
    // offline login, and Cancel or closing ends the click.
    if (Input.UserName == QLatin1String(kPlaceholderUserName) && !OfflineLogin) {
        const int answer =
            Warn(QStringLiteral("您尚未注册，请先注册或选择离线登录。点击“是”开始注册，点击“否”离线登录。"),
                 mbsYesNoCancel);
        if (answer == mrYes) {
            const int replace = QueryReplaceUserID();
            if (View)
                View->OpenRegistration(QStringLiteral("NewUserReg"), replace, Input.UserName);
            return true;
        }
        if (answer != mrNo)
            return true;
        OfflineLogin = true;
    }
    if (OfflineLogin) {
        // Set true here, so ModuleFilters reports flag 6 off for an offline session.
        InternetConnected = true;
        // The default user logs in under the placeholder name with the deployment's placeholder
        // password, not the typed text.
        if (IsLoginByDefaultUser)
            LogIn(QLatin1String(kPlaceholderUserName), HalvexDeployment().PlaceholderPassword,
                  Input.LoginType, false);
        else
            LogIn(Input.UserName, Input.Password, Input.LoginType, false);
        return true;
    }
    // Reaching the online road clears the default-user mark and publishes the presence chosen in
    // the form.
    IsLoginByDefaultUser = false;
    HalvexGlobals->LoginState = LoginState;
    HalvexGlobals->LoginStateName = LoginStateName;
    return false;
}

// On failure nothing is saved and the session is untouched. On success the order is session, then
// saved settings, then entering the system. An encrypted password is never saved, because
// SaveLoginConfig receives an empty one.
bool THalvexLoginLogic::LogIn(const QString &UserName, const QString &Password, int Type, bool PwdEncrypted)
{
    int userId = -1;
    if (!HalvexUserHelper->Login(UserName, Password, userId, PwdEncrypted, Type)) {
        PresentMessage(TMessageKind::Warning, QStringLiteral("用户登录"), kLocalLoginFailed, mbsOK,
                       LoginMessageOwner(View));
        if (View)
            View->FocusUserName();
        return false;
    }
    DoAfterLoggedIn(userId);
    SaveLoginConfig(UserName, PwdEncrypted ? QString() : Password);
    enterSystem(View);
    return true;
}

// The local road has no user: -1 goes into the session, and settings are saved with an empty name
// and password. In the compact window nothing is saved, since CurrentUser is then -1.
void THalvexLoginLogic::DoLocalLoin(int UserID)
{
    DoAfterLoggedIn(UserID);
    SaveLoginConfig(QString(), QString());
    enterSystem(View);
    HalvexGlobals->LoginState.clear();
}

void THalvexLoginLogic::DoAfterLoggedIn(int UserID)
{
    SetLoginInfo(UserID);
    // RunPostLoginTask returns before WM_LOGINHALVEX is posted.
    StartIniAppThread();
    if (!Compact)
        halvex::msg::PostThreadMessage(halvex::msg::WM_LOGINHALVEX, 0, 0);
}

void THalvexLoginLogic::StartIniAppThread()
{
    // IniAppStarted is static, so a second logic object or a relogin in the same run does not
    // start the task again; nothing here resets it.
    if (IniAppStarted)
        return;
    IniAppStarted = true;
    RunPostLoginTask(View, IsFirstLogin);
}

int THalvexLoginLogic::EffectiveLoginType() const
{
    // The offline road and the anonymous start set LoginType to 99 without the list showing it; the
    // next start reads back what the list shows, so that it does not start with disabled boxes.
    bool ok = false;
    // For example, " 3 " gives 3, while "" or "abc" fails toInt and gives LoginType.
    const int listed = ListLoginValue.trimmed().toInt(&ok);
    return ok ? listed : LoginType;
}

void THalvexLoginLogic::SetLoggedIn(bool Value)
{
    // LoadUserConfig runs only on a real change, in either direction; repeated calls with the same
    // value do nothing.
    if (FLoggedIn == Value)
        return;
    FLoggedIn = Value;
    HalvexGlobals->LoggedIn = Value;
    HalvexGlobals->OfflineLogin = OfflineLogin || LoginType == kLocalLoginType;
    HalvexSystemConfig->LoadUserConfig();
}

void THalvexLoginLogic::SetLoginInfo(int UserID)
{
    // If reading the profile throws, the error is logged and the session still goes on. The name
    // globals keep earlier values, the flags below are still set, and only the tray hint is
    // skipped.
    FCurrentUser = UserID;
    HalvexGlobals->CurrentUser = UserID;
    std::shared_ptr<THalvexUserProfile> profile;
    try {
        profile = HalvexUserHelper->GetCurrentUserProfile();
        if (profile) {
            HalvexGlobals->CurrentUserName = profile->userName;
            HalvexGlobals->CurrentUserPassword = profile->password;
            HalvexGlobals->CurrentUserType = profile->Supervisor ? 1 : 0;
        }
        // Set even when no profile is current.
        HalvexGlobals->CurrentUserDecPassword = FDecPassword;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("reading the logged-in user's profile"), e);
    }
    SetLoggedIn(true);
    HalvexGlobals->LoginMode = EffectiveLoginType();
    HalvexGlobals->LoginState = LoginState;
    HalvexGlobals->LoginStateName = LoginStateName;
    ++HalvexGlobals->LoginTimes;
    // Set again here because SetLoggedIn does nothing when the session was already logged in.
    HalvexGlobals->OfflineLogin = OfflineLogin || LoginType == kLocalLoginType;
    if (IHalvexMainFormPort *main = HalvexMainFormPort(); main && profile)
        main->SetTrayIconHint(TrayHint(ApplicationTitle, profile->name, profile->userName));
}

// Sizes are GBK bytes, not characters. For example, a 70-byte hint leaves the name 9 bytes shorter
// (70 - 61), giving 70 - 9 + 3 = 64 bytes. When nameBytes is not positive, the whole name is
// dropped and only the dots stand for it.
QString THalvexLoginLogic::TrayHint(const QString &Title, const QString &Name, const QString &UserName)
{
    static constexpr int kMaxBytes = 64;
    const QString user = UserName.isEmpty() ? QString() : QStringLiteral("(%1)").arg(UserName);
    const QString hint = Title + QStringLiteral("\r\n") + Name + user;
    const int hintBytes = GbkEncode(hint).size();
    if (hintBytes <= kMaxBytes)
        return hint;
    // Room for "..." keeps the whole hint within the limit; the cut never splits a character.
    const int nameBytes = GbkEncode(Name).size() - (hintBytes - (kMaxBytes - 3));
    const QString cut = nameBytes > 0 ? GbkCut(Name, nameBytes) : QString();
    return Title + QStringLiteral("\r\n") + cut.trimmed() + QStringLiteral("...") + user;
}

void THalvexLoginLogic::SaveLoginConfig(const QString &UserName, const QString &Password)
{
    // The compact window saves only for a user with an id above 0.
    if (!SaveConfig || (Compact && HalvexGlobals->CurrentUser <= 0))
        return;
    TLoginSettings settings;
    settings.Compact = Compact;
    settings.LoginType = LoginType;
    // Saved beside LoginType so the next start can show the list's value; see EffectiveLoginType.
    settings.ListedLoginType = EffectiveLoginType();
    settings.OfflineLogin = OfflineLogin;
    settings.RememberPassword = RememberPassword;
    settings.AutoLogin = AutoLogin;
    settings.LoginState = LoginState;
    settings.Save(UserName, Password);
}

void THalvexLoginLogic::LogOut()
{
    // Does nothing unless logged in, so a second call is harmless. The globals are cleared first,
    // the ids and mode are set to -1, and SetLoggedIn(false) then reloads the user configuration.
    if (!FLoggedIn)
        return;
    if (HalvexSystemConfig->NotifyPlugin())
        halvex::channel::GlobalDeleteAtom(kNotifyAtom);
    HalvexGlobals->Clear();
    wipe(FDecPassword);
    FCurrentUser = -1;
    FCurrentAccount = -1;
    HalvexGlobals->CurrentAccount = -1;
    HalvexGlobals->LoginMode = -1;
    SetLoggedIn(false);
    HalvexUserHelper->SetCurrentUserProfile(nullptr);
    if (HalvexAccountHelper)
        HalvexAccountHelper->ReleaseUserAccountLookup();
    if (IHalvexMainFormPort *main = HalvexMainFormPort())
        main->SetTrayIconHint(ApplicationTitle);
}

std::array<bool, 10> THalvexLoginLogic::ModuleFilters() const
{
    // Indexes 0, 3 and 4 stay false; flag 5 is also set when no profile is current.
    std::array<bool, 10> flags{};
    std::shared_ptr<THalvexUserProfile> profile = HalvexUserHelper->GetCurrentUserProfile();
    flags[1] = HalvexSystemConfig->SingleUser();
    flags[2] = HalvexSystemConfig->SingleAccount();
    flags[5] = !profile || !profile->RegInServ;
    flags[6] = !InternetConnected;
    flags[7] = HalvexGlobals->CurrentAccount < 1;
    flags[8] = IsLoginByDefaultUser;
    flags[9] = HalvexGlobals->OfflineLogin;
    return flags;
}

void THalvexLoginLogic::InitMainForm()
{
    IHalvexMainFormPort *main = HalvexMainFormPort();
    // Without a profile, the display and tray stay as they were, but the filters are still applied
    // and the form refreshed.
    if (!main)
        return;
    if (std::shared_ptr<THalvexUserProfile> profile = HalvexUserHelper->GetCurrentUserProfile()) {
        // Users registered with the service show as "name(user name)", others by name only.
        const QString user = profile->RegInServ
                                 ? QStringLiteral("%1(%2)").arg(profile->name, profile->userName)
                                 : profile->name;
        main->SetTrayIconHint(TrayHint(ApplicationTitle, profile->name, profile->userName));
        main->SetDisplay(HalvexSystemConfig->UIMainTitle(), user, profile->company);
    }
    const std::array<bool, 10> flags = ModuleFilters();
    for (int i = 1; i < 10; ++i)
        main->SetFilter(i, flags[i]);
    main->RefreshForm();
}
