#include "framework/main/login/unitLoginLogic.h"

#include "framework/core/dm/dmSystem.h"
#include "framework/core/dm/dmUser.h"
#include "framework/core/service/unitHalvexAccount.h"
#include "framework/core/service/unitHalvexDynamicModule.h"
#include "framework/core/service/unitHalvexOnlineUser.h"
#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitHalvexThreadExecutor.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitSystemNet.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"
#include "framework/core/xml/unitHalvexXmlLibrary.h"
#include "framework/main/unitMainFormPort.h"
#include "platform/DataProtection.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"

#include <QCoreApplication>

#include <utility>

namespace {

// Remembers the name and the password. The store skips an unchanged value, so a password that
// another tool left in clear text would stay so: such a row is written again, in protected form.
void rememberLogin(const QString &UserName, const QString &Password)
{
    HalvexSystemConfig->SetLoginName(UserName.trimmed());
    HalvexSystemConfig->SetLoginPassword(Password);
    if (!SystemDM)
        return;
    const THalvexConfigKeyName key = ConfigKeyName("LOGIN.LOGINPASSWORD");
    const QByteArray stored = SystemDM->GetValueByUCN(0, key).toUtf8();
    if (!halvex::platform::isProtectedForm(std::string_view(stored.constData(), size_t(stored.size()))))
        HalvexSystemConfig->SetGlobalValue(key, Password);
}

const QString kCaption = QStringLiteral("系统登录");

// The reply texts of the login, with the configuration keys that may replace three of them.
const QString kNetworkDown = QStringLiteral("网络连接失败，无法为您登录服务器，请稍候再试。");
const QString kServerDown = QStringLiteral("服务器连接失败，无法为您登录服务器，请稍候再试。");
const QString kXmlLibraryMissing =
    QStringLiteral("无法加载 XML 解析库 libxml2，无法为您登录服务器。请安装或修复 libxml2，原因已写入日志。");
const QString kMobileReused = QStringLiteral("手机号码被重复使用,请使用其他方式登录!");
const QString kNoUserInfo = QStringLiteral("从服务器获取用户信息失败，请稍候再试。");
const QString kLoginFailedPrefix = QStringLiteral("登录失败：");
const QString kLocalLoginFailed = QStringLiteral("登录失败，请确认输入的用户名和密码正确无误。");

struct THint
{
    THalvexCheckedKey Key;
    const char *BuiltIn;
};
constexpr THint kHintErrorPassword{ConfigKeyName("LOGIN.HINTERRORPSW"), "登录密码错误，请重新输入密码!"};
constexpr THint kHintNoExistUser{ConfigKeyName("LOGIN.HINTNOEXISTUSER"),
                                 "您输入的用户不存在，是否需要注册用户？"};
constexpr THint kHintUserNoRegister{
    ConfigKeyName("LOGIN.HINTUSERNOREGISTER"),
    "您还没有注册服务号码，这会导致您无法使用本系统的某些功能，需要马上注册？"};

QString hintText(const THint &hint)
{
    const QString configured = HalvexSystemConfig->GetGlobalValue(hint.Key);
    return configured.isEmpty() ? QString::fromUtf8(hint.BuiltIn) : configured;
}

// Both texts of the single-user questions, as the two places word them.
const QString kReplaceOnLogin =
    QStringLiteral("您的系统中已经存在用户数据，而您目前使用的软件版本只能使用单一用户。\r\n\r\n如果您有使用"
                   "多个用户的需求请与客户服务人员"
                   "联系。\r\n\r\n如果选择继续，您原先的用户数据将被新建的用户数据替换。是否继续？");
const QString kReplaceOnRegister =
    QStringLiteral("您的系统中已经存在用户数据，而您目前使用的软件版本只能使用单一用户。\r\n\r\n如果您有使用"
                   "多个用户的需求请与客户服务人员"
                   "联系。如果选择继续，系统原先\r\n\r\n的用户数据将被删除。是否继续？");

// The token outside plug-ins look for while a user is logged in.
const QString kNotifyAtom = QStringLiteral("HALVEX_PLUG_NOTIFY");

void enterSystem(IHalvexLoginView *view)
{
    if (HalvexSystemConfig->NotifyPlugin())
        halvex::channel::GlobalAddAtom(kNotifyAtom);
    if (view)
        view->EnterSystem();
}

void wipe(QString &text)
{
    text.fill(QChar(0));
    text.clear();
}

} // namespace

TLoginTypeList TLoginTypeList::Parse(const QString &Text)
{
    TLoginTypeList list;
    for (const QString &entry : Text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList fields = entry.split(u',');
        if (fields.size() < 2)
            continue;
        TLoginTypeItem item;
        item.Value = fields[0].trimmed();
        item.Description = fields[1];
        if (fields.size() > 2) {
            bool ok = false;
            const int image = fields[2].trimmed().toInt(&ok);
            item.ImageIndex = ok ? image : -1;
        }
        if (fields.size() > 3)
            list.Captions.insert(item.Value, fields[3]);
        if (item.Value == QString::number(kLocalLoginType))
            list.HidesOfflineLogin = true;
        list.Items.push_back(item);
    }
    return list;
}

QString TLoginTypeList::DefaultCaption(int LoginType)
{
    switch (LoginType) {
    case 1:
        return QStringLiteral("电子邮件");
    case 2:
        return QStringLiteral("手机号码");
    case 3:
        return QStringLiteral("纳税人识别号");
    default:
        return QStringLiteral("服务号码");
    }
}

QString TLoginTypeList::Caption(int LoginType) const
{
    const QString caption = Captions.value(QString::number(LoginType)).trimmed();
    return caption.isEmpty() ? DefaultCaption(LoginType) : caption;
}

TLoginResult::TLoginResult() = default;
TLoginResult::~TLoginResult() = default;
TLoginResult::TLoginResult(TLoginResult &&) noexcept = default;
TLoginResult &TLoginResult::operator=(TLoginResult &&) noexcept = default;

IHalvexLoginView::~IHalvexLoginView() = default;

namespace {
IHalvexLoginView *g_loginView = nullptr;
} // namespace

IHalvexLoginView *HalvexLoginView()
{
    return g_loginView;
}

IHalvexLoginView *SetHalvexLoginView(IHalvexLoginView *View)
{
    return std::exchange(g_loginView, View);
}

THalvexLoginLogic::THalvexLoginLogic() = default;

THalvexLoginLogic::~THalvexLoginLogic()
{
    wipe(FDecPassword);
}

int THalvexLoginLogic::Warn(const QString &Text, int Buttons) const
{
    return PresentMessage(TMessageKind::Warning, kCaption, Text, Buttons, owner());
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

bool THalvexLoginLogic::ProbeNetwork() const
{
    if (NetworkProbe)
        return NetworkProbe();
    const QString address = HalvexSystemConfig->HalvexServiceURLSecurity();
    // Behind a configured proxy the probe goes through it, with its credentials.
    if (HalvexProxy && HalvexProxy->AccessInternetByProxy()) {
        const bool reached = CheckUrl(address, HalvexProxy->ProxyURL(), HalvexProxy->ProxyUserName(),
                                      HalvexProxy->ProxyPassword());
        HalvexProxy->SetIsFirstAuthenticated(!reached);
        return reached;
    }
    return CheckUrl(address);
}

quint64 THalvexLoginLogic::BeginAttempt()
{
    return ++FGeneration;
}

void THalvexLoginLogic::CancelAttempt()
{
    ++FGeneration;
}

TLoginInput THalvexLoginLogic::CaptureInput(const QString &UserName, const QString &Password) const
{
    TLoginInput input;
    input.UserName = UserName.trimmed();
    input.Password = Password;
    input.LoginType = LoginType;
    input.HandedOver = !IMPass.isEmpty();
    input.Digest = input.HandedOver ? IMPass : TUserDM::EncryptPassword(Password);
    return input;
}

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
    // Input and Result are this frame's own: the questions, windows and the post-login task below run
    // event loops in which whatever delivered them may be freed.
    if (!IsCurrentAttempt(Result.Generation))
        return;
    InternetConnected = Result.NetworkUp;
    FDecPassword = Input.Password;
    if (!Result.NetworkUp) {
        Warn(kNetworkDown);
        returnToLoginForm();
        return;
    }
    const THalvexCommonXmlBean *reply = Result.Reply.get();
    TReplyHead head;
    if (reply && reply->Service()) {
        head.Code = reply->Service()->ReplyCode.trimmed();
        head.Message = reply->Service()->ReplyMessage;
    }
    if (!reply || head.Code == QLatin1String("1")) {
        returnToLoginForm();
        // No request could be written without the XML library: its cause, not the server's.
        Warn(!reply && !XmlLibraryError().isEmpty() ? kXmlLibraryMissing : kServerDown);
        return;
    }
    if (head.Code == QLatin1String("28")) {
        returnToLoginForm();
        Warn(head.Message.isEmpty() ? kMobileReused : head.Message);
        return;
    }
    if (std::unique_ptr<THalvexUserProfile> profile =
            HalvexUserHelper->GetUserInfo(Input.UserName, Input.LoginType))
        LoginKnownUser(Input, *reply, head, *profile);
    else
        LoginNewUser(Input, *reply, head);
}

void THalvexLoginLogic::returnToLoginForm()
{
    if (View)
        View->ReturnToLoginForm();
}

bool THalvexLoginLogic::PromptRegister()
{
    return HalvexSystemConfig->GetGlobalValue(ConfigKeyName("LOGIN.ISPROMPTREGISTERUSER")) !=
           QLatin1String("false");
}

bool THalvexLoginLogic::LogInLocally(const TLoginInput &Input)
{
    // A handed-over login logs in locally with its digest, so the typed default password never
    // becomes the local one.
    return Input.HandedOver ? LogIn(Input.UserName, Input.Digest, Input.LoginType, true)
                            : LogIn(Input.UserName, Input.Password, Input.LoginType, false);
}

void THalvexLoginLogic::RefuseLogin(const TReplyHead &Head)
{
    if (Head.Code == QLatin1String("222")) {
        Warn(hintText(kHintErrorPassword));
        if (View)
            View->FocusPassword();
    } else {
        Warn(kLoginFailedPrefix + Head.Message);
    }
}

void THalvexLoginLogic::LoginKnownUser(const TLoginInput &Input, const THalvexCommonXmlBean &Reply,
                                       const TReplyHead &Head, THalvexUserProfile &Profile)
{
    if (Head.Code == QLatin1String("0")) {
        if (!Input.HandedOver && TUserDM::EncryptPassword(Input.Password) != Profile.password) {
            try {
                HalvexUserHelper->ChangePassword(Profile.userId, Input.Password);
            } catch (const std::exception &e) {
                // The online login goes on with the old local password.
                LogCaughtException(QStringLiteral("storing the changed password after an online login"), e);
            }
        }
        DoAfterLoginServerExt(Reply, Profile);
        LogInLocally(Input);
        return;
    }
    if (Head.Code != QLatin1String("221") && Profile.RegInServ) {
        returnToLoginForm();
        RefuseLogin(Head);
        return;
    }
    if (!PromptRegister()) {
        LogInLocally(Input);
        return;
    }
    returnToLoginForm();
    const int answer = PresentMessage(TMessageKind::Question, kCaption, hintText(kHintUserNoRegister),
                                      mbsYesNoCancel, owner());
    if (answer == mrYes && View)
        View->OpenRegistration(QStringLiteral("ExistsUserReg"), Profile.userId, Input.UserName);
    else if (answer == mrNo)
        LogInLocally(Input);
}

void THalvexLoginLogic::LoginNewUser(const TLoginInput &Input, const THalvexCommonXmlBean &Reply,
                                     const TReplyHead &Head)
{
    if (Head.Code == QLatin1String("0")) {
        CreateUserFromService(Input, Reply);
        return;
    }
    returnToLoginForm();
    if (Head.Code != QLatin1String("221")) {
        RefuseLogin(Head);
        return;
    }
    if (!PromptRegister()) {
        ShowInfo(hintText(kHintNoExistUser), owner());
        if (View)
            View->FocusUserName();
        return;
    }
    if (ShowQuestion(hintText(kHintNoExistUser), mbsYesNo, owner()) == mrYes) {
        const int replace = QueryReplaceUserID();
        if (View)
            View->OpenRegistration(QStringLiteral("NewUserReg"), replace, Input.UserName);
    } else if (View) {
        View->FocusUserName();
    }
}

void THalvexLoginLogic::CreateUserFromService(const TLoginInput &Input, const THalvexCommonXmlBean &Reply)
{
    QString serviceNo = Input.UserName;
    if (Input.LoginType != 0) {
        const TItemProperty *prop =
            Reply.GetPropFromResponeItems(QStringLiteral("Customer"), QStringLiteral("serviceNo"));
        serviceNo = prop ? prop->GetValue() : QString();
    }
    std::unique_ptr<HalvexUser> user = HalvexOnlineUserHelper->GetUserInfo(serviceNo, Input.Digest);
    if (!user) {
        returnToLoginForm();
        Warn(kNoUserInfo);
        return;
    }
    THalvexUserProfile created(*user);
    created.RegInServ = true;
    created.enabled = true;
    created.password = Input.Password;
    if (Input.LoginType > 3)
        created.ntaxNO = Input.UserName;
    const bool agreed = CreateOrUpdateUser(created);
    wipe(created.password);
    if (!agreed)
        return;
    if (Input.HandedOver) {
        if (auto made = HalvexUserHelper->GetUserInfo(Input.UserName, Input.LoginType))
            HalvexUserHelper->ChangePassword(made->userId, Input.Digest, true);
    }
    LogInLocally(Input);
}

void THalvexLoginLogic::DoAfterLoginServerExt(const THalvexCommonXmlBean &Reply, THalvexUserProfile &Profile)
{
    struct TField
    {
        const char *Prop;
        QString HalvexUser::*Member;
    };
    static const TField kFields[] = {{"customerProperty", &HalvexUser::userType},
                                     {"customerName", &HalvexUser::company},
                                     {"customerTaxNO", &HalvexUser::taxNO},
                                     {"customerNtaxNO", &HalvexUser::ntaxNO}};
    bool changed = false;
    for (const TField &field : kFields) {
        const TItemProperty *prop =
            Reply.GetPropFromResponeItems(QStringLiteral("Customer"), QLatin1String(field.Prop));
        const QString value = prop ? prop->GetValue() : QString();
        if (!value.isEmpty() && Profile.*field.Member != value) {
            Profile.*field.Member = value;
            changed = true;
        }
    }
    if (const TItemProperty *first =
            Reply.GetPropFromResponeItems(QStringLiteral("Customer"), QStringLiteral("isFirstLogin")))
        IsFirstLogin = first->GetValue().toUpper() == QLatin1String("Y");
    if (!changed)
        return;
    try {
        HalvexUserHelper->UpdateUserProfile(Profile.userId, Profile);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("storing the user profile the login reply brought"), e);
    }
}

bool THalvexLoginLogic::IsUserShareRelatedInfo() const
{
    return HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.ISUSERSHARERELATEDDATA")) ==
           QLatin1String("1");
}

bool THalvexLoginLogic::CreateOrUpdateUser(THalvexUserProfile &Profile)
{
    if (!HalvexSystemConfig->SingleUser()) {
        HalvexUserHelper->CreateUser(Profile);
        return true;
    }
    const int maxId = HalvexUserHelper->QueryMaxUserID();
    const bool share = IsUserShareRelatedInfo();
    if (!share && HalvexSystemConfig->QueryWhenReplaceUser() && maxId > 0 &&
        GetStartupParam(QStringLiteral("HALVEXANLG")) != QLatin1String("True") &&
        HalvexGlobals->LoginTimes == 0 && Warn(kReplaceOnLogin, mbsYesNo) != mrYes)
        return false;
    if (maxId <= 0) {
        HalvexUserHelper->CreateUser(Profile);
        return true;
    }
    if (!share)
        HalvexUserHelper->DeleteUserRelatedInfo(maxId, true);
    HalvexUserHelper->UpdateUserProfile(maxId, Profile);
    HalvexUserHelper->ChangePassword(maxId, Profile.password, false);
    return true;
}

int THalvexLoginLogic::QueryReplaceUserID()
{
    if (!HalvexSystemConfig->SingleUser())
        return -1;
    const int maxId = HalvexUserHelper->QueryMaxUserID();
    if (maxId <= 0)
        return -1;
    std::unique_ptr<THalvexUserProfile> last = HalvexUserHelper->GetUserProfile(maxId);
    if (!last || !last->RegInServ)
        return maxId;
    if (IsUserShareRelatedInfo() || !HalvexSystemConfig->QueryWhenReplaceUser())
        return maxId;
    const int answer = PresentMessage(TMessageKind::Warning, QStringLiteral("系统提示"), kReplaceOnRegister,
                                      mbsYesNo, owner());
    return answer == mrYes ? maxId : -1;
}

bool THalvexLoginLogic::ValidateUserInput(const TLoginInput &Input)
{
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
    if (HalvexSystemConfig->DynamicModulesSupported() && !last.isEmpty()) {
        // The rule is about the user, so compare the user the name resolves to, not the text.
        std::unique_ptr<THalvexUserProfile> resolved =
            HalvexUserHelper->GetUserInfo(Input.UserName, Input.LoginType);
        const QString user = resolved ? resolved->userName : Input.UserName;
        if (user != last) {
            ShowInfo(QStringLiteral("系统不允许切换用户，请关闭之后重新登录。"), owner());
            return false;
        }
    }
    return true;
}

bool THalvexLoginLogic::TryLocalRoads(const TLoginInput &Input)
{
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
        OfflineLogin = false;
    }
    if (LoginType == kLocalLoginType) {
        DoLocalLoin(-1);
        return true;
    }
    if (!ValidateUserInput(Input))
        return true;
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
        InternetConnected = true;
        if (IsLoginByDefaultUser)
            LogIn(QLatin1String(kPlaceholderUserName), HalvexDeployment().PlaceholderPassword,
                  Input.LoginType, false);
        else
            LogIn(Input.UserName, Input.Password, Input.LoginType, false);
        return true;
    }
    IsLoginByDefaultUser = false;
    HalvexGlobals->LoginState = LoginState;
    HalvexGlobals->LoginStateName = LoginStateName;
    return false;
}

bool THalvexLoginLogic::LogIn(const QString &UserName, const QString &Password, int Type, bool PwdEncrypted)
{
    int userId = -1;
    if (!HalvexUserHelper->Login(UserName, Password, userId, PwdEncrypted, Type)) {
        PresentMessage(TMessageKind::Warning, QStringLiteral("用户登录"), kLocalLoginFailed, mbsOK, owner());
        if (View)
            View->FocusUserName();
        return false;
    }
    DoAfterLoggedIn(userId);
    SaveLoginConfig(UserName, PwdEncrypted ? QString() : Password);
    enterSystem(View);
    return true;
}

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
    StartIniAppThread();
    if (!Compact)
        halvex::msg::PostThreadMessage(halvex::msg::WM_LOGINHALVEX, 0, 0);
}

void THalvexLoginLogic::StartIniAppThread()
{
    if (IniAppStarted)
        return;
    IniAppStarted = true;
    if (View)
        View->SetIniAppStatus(true);
    if (!HalvexGlobals->OfflineLogin) {
        if (IsFirstLogin && HalvexSystemConfig->GetGlobalValue(
                                ConfigKeyName("SYSTEM.USERFIRSTLOGINOKWINDOW")) == QLatin1String("True"))
            if (std::unique_ptr<THalvexCustomForm> first{CreateHalvexObjectAs<THalvexCustomForm>(
                    QStringLiteral("THalvexuserInfoIsFirstLoginForm"))})
                first->ShowModal();
        if (HalvexDynamicModuleHelper) {
            HalvexDynamicModuleHelper->SetIsDynamicModule(HalvexSystemConfig->DynamicModulesSupported());
            if (HalvexDynamicModuleHelper->IsDynamicModule()) {
                // The service and the downloads run on a worker; this thread keeps serving events.
                THalvexCommonThreadExecutor executor;
                executor.ShowProgress = false;
                bool done = false;
                executor.OnExecute = [](QObject *) {
                    HalvexDynamicModuleHelper->UpdateDynamicModuleFromService();
                };
                executor.OnCompleted = [&done](QObject *) { done = true; };
                halvex::db::HalvexDBLock().AssertNotHeld("the post-login task");
                executor.Execute();
                while (!done)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                HalvexDynamicModuleHelper->AfterUpdateDynamicModuleFromService();
            }
        }
        if (View)
            View->UpdateClientCustomDynamicModule();
    }
    if (View)
        View->SetIniAppStatus(false);
}

int THalvexLoginLogic::EffectiveLoginType() const
{
    // The offline road and the anonymous start set LoginType to 99 without the list showing it; the
    // next start reads back what the list shows, so that it does not start with disabled boxes.
    bool ok = false;
    const int listed = ListLoginValue.trimmed().toInt(&ok);
    return ok ? listed : LoginType;
}

void THalvexLoginLogic::SetLoggedIn(bool Value)
{
    if (FLoggedIn == Value)
        return;
    FLoggedIn = Value;
    HalvexGlobals->LoggedIn = Value;
    HalvexGlobals->OfflineLogin = OfflineLogin || LoginType == kLocalLoginType;
    HalvexSystemConfig->LoadUserConfig();
}

void THalvexLoginLogic::SetLoginInfo(int UserID)
{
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
        HalvexGlobals->CurrentUserDecPassword = FDecPassword;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("reading the logged-in user's profile"), e);
    }
    SetLoggedIn(true);
    HalvexGlobals->LoginMode = EffectiveLoginType();
    HalvexGlobals->LoginState = LoginState;
    HalvexGlobals->LoginStateName = LoginStateName;
    ++HalvexGlobals->LoginTimes;
    HalvexGlobals->OfflineLogin = OfflineLogin || LoginType == kLocalLoginType;
    if (IHalvexMainFormPort *main = HalvexMainFormPort(); main && profile)
        main->SetTrayIconHint(TrayHint(ApplicationTitle, profile->name, profile->userName));
}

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
    if (!SaveConfig || (Compact && HalvexGlobals->CurrentUser <= 0))
        return;
    if (Compact) {
        // The compact window keeps its own set: the remembered login and the type it used.
        HalvexSystemConfig->SetRemenberPassword(RememberPassword);
        if (RememberPassword && !UserName.trimmed().isEmpty() && !Password.trimmed().isEmpty()) {
            rememberLogin(UserName, Password.trimmed());
            HalvexSystemConfig->SetLoginType(LoginType);
        }
        return;
    }
    HalvexSystemConfig->SetLoginType(EffectiveLoginType());
    HalvexSystemConfig->SetOffineLogin(OfflineLogin);
    HalvexSystemConfig->SetRemenberPassword(RememberPassword);
    // The password is kept as typed; the store keeps it in protected form.
    if (RememberPassword && !UserName.trimmed().isEmpty() && !Password.trimmed().isEmpty())
        rememberLogin(UserName, Password);
    HalvexSystemConfig->SetAutoLogin(AutoLogin);
    if (!LoginState.isEmpty())
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("LOGIN.LOGINSTATE"), LoginState);
}

void THalvexLoginLogic::LogOut()
{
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
    if (!main)
        return;
    if (std::shared_ptr<THalvexUserProfile> profile = HalvexUserHelper->GetCurrentUserProfile()) {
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
