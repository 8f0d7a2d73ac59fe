/*
 * Turns the service's login reply into the outcome of an online login. Follow checks the network
 * and the reply code, then splits on whether the name is a known local user. LoginKnownUser and
 * LoginNewUser handle codes 0, 221 and 222; any other code is refused with the server's message. A
 * true return tells the caller to log in locally with the captured input. New or changed users go
 * through TSingleUserReplacement and the user helper, and FirstLoginMark carries isFirstLogin back
 * to the caller.
 */
#include "framework/main/login/unitLoginReply.h"

#include "framework/core/service/unitHalvexOnlineUser.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"
#include "framework/core/xml/unitHalvexXmlLibrary.h"
#include "framework/main/login/unitLoginReplace.h"
#include "platform/qt/HalvexMessages.h"

#include <memory>

namespace {

// The reply texts of the login, with the configuration keys that may replace three of them.
const QString kNetworkDown = QStringLiteral("网络连接失败，无法为您登录服务器，请稍候再试。");
const QString kServerDown = QStringLiteral("服务器连接失败，无法为您登录服务器，请稍候再试。");
const QString kXmlLibraryMissing =
    QStringLiteral("无法加载 XML 解析库 libxml2，无法为您登录服务器。请安装或修复 libxml2，原因已写入日志。");
const QString kMobileReused = QStringLiteral("手机号码被重复使用,请使用其他方式登录!");
const QString kNoUserInfo = QStringLiteral("从服务器获取用户信息失败，请稍候再试。");
const QString kLoginFailedPrefix = QStringLiteral("登录失败：");

// The built-in text stays a char pointer so the pair can be constexpr; hintText converts it from
// UTF-8 only when the key has no configured value.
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
    // An empty configured value counts as unset.
    const QString configured = HalvexSystemConfig->GetGlobalValue(hint.Key);
    return configured.isEmpty() ? QString::fromUtf8(hint.BuiltIn) : configured;
}

// "LOGIN.ISPROMPTREGISTERUSER": any value but "false" offers registration.
bool promptRegister()
{
    // The comparison is exact, so "False" or "FALSE" still offers registration.
    return HalvexSystemConfig->GetGlobalValue(ConfigKeyName("LOGIN.ISPROMPTREGISTERUSER")) !=
           QLatin1String("false");
}

} // namespace

void TLoginReplyRoads::returnToLoginForm()
{
    if (FView)
        FView->ReturnToLoginForm();
}

// Returns true only where the caller is to log in locally.
bool TLoginReplyRoads::Follow(const TLoginInput &Input, bool NetworkUp, const THalvexCommonXmlBean *Reply)
{
    if (!NetworkUp) {
        warn(kNetworkDown);
        returnToLoginForm();
        return false;
    }
    // Code and message stay empty when the reply has no service part. An empty code falls through
    // to the user roads, not to the server-down branch.
    TReplyHead head;
    if (Reply && Reply->Service()) {
        head.Code = Reply->Service()->ReplyCode.trimmed();
        head.Message = Reply->Service()->ReplyMessage;
    }
    if (!Reply || head.Code == QLatin1String("1")) {
        returnToLoginForm();
        // No request could be written without the XML library: its cause, not the server's.
        warn(!Reply && !XmlLibraryError().isEmpty() ? kXmlLibraryMissing : kServerDown);
        return false;
    }
    if (head.Code == QLatin1String("28")) {
        returnToLoginForm();
        warn(head.Message.isEmpty() ? kMobileReused : head.Message);
        return false;
    }
    // The user is looked up by name and login type. A known local user keeps its id; an unknown
    // one may be created from the service's data.
    if (std::unique_ptr<THalvexUserProfile> profile =
            HalvexUserHelper->GetUserInfo(Input.UserName, Input.LoginType))
        return LoginKnownUser(Input, *Reply, head, *profile);
    return LoginNewUser(Input, *Reply, head);
}

void TLoginReplyRoads::RefuseLogin(const TReplyHead &Head)
{
    // Code 222 uses the configurable wrong-password text and moves focus to the password. Any
    // other code shows the prefix followed by the server's message, which may be empty.
    if (Head.Code == QLatin1String("222")) {
        warn(hintText(kHintErrorPassword));
        if (FView)
            FView->FocusPassword();
    } else {
        warn(kLoginFailedPrefix + Head.Message);
    }
}

bool TLoginReplyRoads::LoginKnownUser(const TLoginInput &Input, const THalvexCommonXmlBean &Reply,
                                      const TReplyHead &Head, THalvexUserProfile &Profile)
{
    if (Head.Code == QLatin1String("0")) {
        // With code 0, a local password that no longer matches is replaced by the typed one, so
        // the local store follows the server. A handed-over login skips this.
        if (!Input.HandedOver && THalvexUserHelper::EncryptPassword(Input.Password) != Profile.password) {
            try {
                HalvexUserHelper->ChangePassword(Profile.userId, Input.Password);
            } catch (const std::exception &e) {
                // The online login goes on with the old local password.
                LogCaughtException(QStringLiteral("storing the changed password after an online login"), e);
            }
        }
        DoAfterLoginServerExt(Reply, Profile);
        return true;
    }
    // A registered user with any code but 221 is refused; an unregistered user, or code 221, goes
    // to the registration offer.
    if (Head.Code != QLatin1String("221") && Profile.RegInServ) {
        returnToLoginForm();
        RefuseLogin(Head);
        return false;
    }
    // With the offer turned off, the login goes on locally without asking.
    if (!promptRegister())
        return true;
    returnToLoginForm();
    const int answer = PresentMessage(TMessageKind::Question, QString::fromUtf8(kLoginCaption),
                                      hintText(kHintUserNoRegister), mbsYesNoCancel, owner());
    if (answer == mrYes && FView)
        FView->OpenRegistration(QStringLiteral("ExistsUserReg"), Profile.userId, Input.UserName);
    // Yes opens registration without logging in, No logs in locally anyway, and Cancel does
    // neither.
    return answer == mrNo;
}

bool TLoginReplyRoads::LoginNewUser(const TLoginInput &Input, const THalvexCommonXmlBean &Reply,
                                    const TReplyHead &Head)
{
    // Only code 0 can log a new user in; every other path returns to the form first.
    if (Head.Code == QLatin1String("0"))
        return CreateUserFromService(Input, Reply);
    returnToLoginForm();
    if (Head.Code != QLatin1String("221")) {
        RefuseLogin(Head);
        return false;
    }
    // With the offer off, the not-exists text is shown as information and no registration is
    // opened.
    if (!promptRegister()) {
        ShowInfo(hintText(kHintNoExistUser), owner());
        if (FView)
            FView->FocusUserName();
        return false;
    }
    if (ShowQuestion(hintText(kHintNoExistUser), mbsYesNo, owner()) == mrYes) {
        const int replace = TSingleUserReplacement::QueryReplaceUserID(FView);
        if (FView)
            FView->OpenRegistration(QStringLiteral("NewUserReg"), replace, Input.UserName);
    } else if (FView) {
        FView->FocusUserName();
    }
    return false;
}

bool TLoginReplyRoads::CreateUserFromService(const TLoginInput &Input, const THalvexCommonXmlBean &Reply)
{
    QString serviceNo = Input.UserName;
    // Type 0 uses the typed name as the service number. Other types read it from the reply's
    // Customer item, and an absent item gives an empty number.
    if (Input.LoginType != 0) {
        const TItemProperty *prop =
            Reply.GetPropFromResponeItems(QStringLiteral("Customer"), QStringLiteral("serviceNo"));
        serviceNo = prop ? prop->GetValue() : QString();
    }
    std::unique_ptr<HalvexUser> user = HalvexOnlineUserHelper->GetUserInfo(serviceNo, Input.Digest);
    if (!user) {
        returnToLoginForm();
        warn(kNoUserInfo);
        return false;
    }
    THalvexUserProfile created(*user);
    created.RegInServ = true;
    created.enabled = true;
    // The plain password goes into CreateOrUpdateUser, then is zero-filled whatever the answer.
    created.password = Input.Password;
    // Types above 3 keep the typed name as ntaxNO.
    if (Input.LoginType > 3)
        created.ntaxNO = Input.UserName;
    const bool agreed = TSingleUserReplacement::CreateOrUpdateUser(created, FView);
    created.password.fill(QChar(0));
    created.password.clear();
    if (!agreed)
        return false;
    // A handed-over login then stores the digest as the password, marked encrypted, which is what
    // LogInLocally logs in with.
    if (Input.HandedOver) {
        if (auto made = HalvexUserHelper->GetUserInfo(Input.UserName, Input.LoginType))
            HalvexUserHelper->ChangePassword(made->userId, Input.Digest, true);
    }
    return true;
}

void TLoginReplyRoads::DoAfterLoginServerExt(const THalvexCommonXmlBean &Reply, THalvexUserProfile &Profile)
{
    // Reply properties paired with profile members, applied through member pointers.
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
        // Copied only when non-empty and different, so an empty property never blanks a stored
        // field, and the store is written only if something changed.
        if (!value.isEmpty() && Profile.*field.Member != value) {
            Profile.*field.Member = value;
            changed = true;
        }
    }
    // Set only when the property exists; any value other than "Y" in upper or lower case makes it
    // false.
    if (const TItemProperty *first =
            Reply.GetPropFromResponeItems(QStringLiteral("Customer"), QStringLiteral("isFirstLogin")))
        FirstLoginMark = first->GetValue().toUpper() == QLatin1String("Y");
    if (!changed)
        return;
    // A failure to store is logged, and the login still goes on with the updated profile in
    // memory.
    try {
        HalvexUserHelper->UpdateUserProfile(Profile.userId, Profile);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("storing the user profile the login reply brought"), e);
    }
}
