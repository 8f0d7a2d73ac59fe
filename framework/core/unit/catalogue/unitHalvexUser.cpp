/*
 * Implements the local-user rules: field validation, login and password checks, creating and
 * updating rows of "User", and turning rows into THalvexUserProfile objects. Every database access
 * goes through userDM(), which prefers the global UserDM and otherwise uses a private instance.
 * Validators run an ordered list of Rule entries through firstFailure and leave the first failing
 * message in FErrorMessage via fail(). Profiles are read column by column through the
 * profileColumns() table and written through profileRow(). The current user's profile is cached in
 * FCurrentUserProfile under FProfileLock, so threads can share it.
 */
#include "framework/core/unit/catalogue/unitHalvexUser.h"

#include "framework/core/dm/dmUser.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"

#include <QRegularExpression>

// Global helper instance, null until assigned elsewhere; THalvexUserInfoProvider::GetConfig checks
// it before use.
THalvexUserHelper *HalvexUserHelper = nullptr;

namespace {

// A new user (not the first) starts with copies of user 1's configuration rows.
void copyFirstUserConfig(int NewID)
{
    if (NewID > 1 && HalvexSystemConfig)
        HalvexSystemConfig->InitSystemConfig(NewID);
}

// Every call in this file reaches the database through here, so the helper works whether or not
// the global UserDM exists.
TUserDM &userDM()
{
    static TUserDM standalone; // the data module holds no state: tools may run without start-up
    return UserDM ? *UserDM : standalone;
}

// Lengths in the validators are counted in bytes of GbkEncode's output, not in QString characters.
int gbkLength(const QString &text)
{
    return int(GbkEncode(text).size());
}

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// True as soon as any encoded byte is above 127, so any character outside ASCII makes a name fail.
bool hasNonAscii(const QString &text)
{
    for (const char byte : GbkEncode(text)) {
        if (static_cast<unsigned char>(byte) > 127)
            return true;
    }
    return false;
}

// A validation rule: when failed(value) holds, the message is the answer.
struct Rule
{
    std::function<bool()> failed;
    const char *message;
};

// How a profile field comes from a column of "User".
struct ProfileColumn
{
    const char *column;
    std::function<void(THalvexUserProfile &, const TField &)> read;
};

// Builds a ProfileColumn that copies the column's string value into the given QString member of
// the profile.
template <class M> ProfileColumn textField(const char *column, M member)
{
    return {column, [member](THalvexUserProfile &p, const TField &f) { p.*member = f.AsString(); }};
}

// Built once on first use. ProfileFromRow reads every listed column, so each name here must exist
// in the data set, or FieldByName fails for it.
const std::vector<ProfileColumn> &profileColumns()
{
    using P = THalvexUserProfile;
    static const std::vector<ProfileColumn> columns = {
        {"ID", [](P &p, const TField &f) { p.userId = f.AsInteger(); }},
        textField("UserName", &P::userName),
        textField("Name", &P::name),
        textField("UserType", &P::userType),
        textField("Password", &P::password),
        {"Enabled", [](P &p, const TField &f) { p.enabled = f.AsBoolean(); }},
        textField("Region", &P::region),
        textField("Email", &P::email),
        textField("MobilePhone", &P::mobile),
        textField("WorkPhone", &P::workPhone),
        textField("Company", &P::company),
        textField("Address", &P::address),
        textField("PostCode", &P::postCode),
        textField("Fax", &P::fax),
        textField("TaxPayerID", &P::taxNO),
        textField("NtaxPayerID", &P::ntaxNO),
        {"RegInServ", [](P &p, const TField &f) { p.RegInServ = f.AsBoolean(); }},
        {"Supervisor", [](P &p, const TField &f) { p.Supervisor = f.AsBoolean(); }},
    };
    return columns;
}

// Null for a missing data set or an empty one; otherwise only the first row is turned into a
// profile.
std::unique_ptr<THalvexUserProfile> firstProfile(const std::unique_ptr<THalvexDataSet> &rows)
{
    if (!rows || rows->Eof())
        return nullptr;
    return THalvexUserHelper::ProfileFromRow(*rows);
}

// The columns a profile writes, creating or updating (Industry is always written empty).
QList<QPair<QString, QVariant>> profileRow(const THalvexUserProfile &p)
{
    return {{"UserName", p.userName},
            {"Name", p.name},
            {"Email", p.email},
            {"WorkPhone", p.workPhone},
            {"MobilePhone", p.mobile},
            {"Address", p.address},
            {"Company", p.company},
            {"TaxPayerID", p.taxNO},
            {"NtaxPayerID", p.ntaxNO},
            {"Region", p.region},
            {"Fax", p.fax},
            {"Industry", QString()},
            {"PostCode", p.postCode},
            {"UserType", p.userType},
            {"RegInServ", p.RegInServ}};
}

// -1 stands for nobody logged in; GetCurrentUserProfile builds the offline profile for exactly
// this value.
int currentUser()
{
    return HalvexGlobals ? HalvexGlobals->CurrentUser : -1;
}

} // namespace

THalvexUserProfile::THalvexUserProfile() = default;

// Only identity and contact fields are copied; Supervisor and RegInServ keep their false member
// initialisers.
THalvexUserProfile::THalvexUserProfile(const HalvexUser &User)
{
    userId = User.userId;
    userName = User.userName;
    name = User.name;
    password = User.password;
    userType = User.userType;
    enabled = User.enabled;
    company = User.company;
    address = User.address;
    mobile = User.mobile;
    workPhone = User.workPhone;
    postCode = User.postCode;
    fax = User.fax;
    region = User.region;
    email = User.email;
    taxNO = User.taxNO;
    ntaxNO = User.ntaxNO;
}

QString THalvexUserInfoProvider::GetConfig(const QString &Name)
{
    // The stored password digest is no configuration value: a macro must never reveal it.
    if (Name.trimmed().compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
        return QString();
    if (!HalvexUserHelper)
        return QString();
    return HalvexUserHelper->QueryUserString(currentUser(), Name);
}

THalvexUserHelper::THalvexUserHelper() = default;
THalvexUserHelper::~THalvexUserHelper() = default;

// Returns false so a validator can store its message and return in one statement.
bool THalvexUserHelper::fail(const QString &message)
{
    FErrorMessage = message;
    return false;
}

namespace {

// Rules run in list order, and the first failure stops the loop, so later lambdas never run;
// LoginNameValid reaches the database lookup only after the format rules pass. Returns false,
// leaving message untouched, when no rule fails.
bool firstFailure(const std::vector<Rule> &rules, QString *message)
{
    for (const Rule &rule : rules) {
        if (rule.failed()) {
            *message = QString::fromUtf8(rule.message);
            return true;
        }
    }
    return false;
}

} // namespace

bool THalvexUserHelper::NameValid(const QString &Name)
{
    QString message;
    if (firstFailure({{[&] { return blank(Name); }, "姓名不能为空。"}}, &message))
        return fail(message);
    return true;
}

bool THalvexUserHelper::EmailValid(const QString &Email)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([\\w\\-\\.]+)@(([\\w\\-]+\\.)+)([a-zA-Z]{2,4})$"));
    QString message;
    if (firstFailure({{[&] { return blank(Email); }, "电子邮箱地址不能为空。"},
                      {[&] { return !pattern.match(Email).hasMatch(); }, "电子邮箱地址格式错误。"}},
                     &message))
        return fail(message);
    return true;
}

bool THalvexUserHelper::MobileValid(const QString &Mobile)
{
    QString message;
    // Exactly 11 encoded bytes pass: 10 fails the second rule and 12 the third.
    if (firstFailure({{[&] { return blank(Mobile); }, "手机号码不能为空。"},
                      {[&] { return gbkLength(Mobile) < 11; }, "手机号码不足11位。"},
                      {[&] { return gbkLength(Mobile) > 11; }, "手机号码超出11位。"}},
                     &message))
        return fail(message);
    return true;
}

bool THalvexUserHelper::PasswordValid(const QString &Password, const QString &Confirm)
{
    QString message;
    // Blank checks come before the comparison, and length is checked only on matching entries;
    // "abc"/"abc" passes the first three rules and fails the minimum of 6 bytes.
    if (firstFailure({{[&] { return blank(Password); }, "请输入新密码。"},
                      {[&] { return blank(Confirm); }, "请在\"确认新密码\"输入框中再次输入新密码。"},
                      {[&] { return Password != Confirm; }, "\"两次输入的新密码不一致，请确认后重新输入。"},
                      {[&] { return gbkLength(Password) < 6; }, "密码长度不足6位，请选择更长的密码。"},
                      {[&] { return gbkLength(Password) > 15; }, "密码长度不能超过15位，请选择稍短的密码。"}},
                     &message))
        return fail(message);
    return true;
}

bool THalvexUserHelper::UserNameValid(const QString &UserName)
{
    QString message;
    // At most 10 encoded bytes and ASCII only; the length rule runs first, so a long name with
    // non-ASCII characters reports only the length.
    if (firstFailure({{[&] { return blank(UserName); }, "用户名不能为空。"},
                      {[&] { return gbkLength(UserName) > 10; }, "用户名不能超过10位，请选择稍短的用户名"},
                      {[&] { return hasNonAscii(UserName); }, "用户名不能含有中文字符"}},
                     &message))
        return fail(message);
    return true;
}

bool THalvexUserHelper::LoginNameValid(const QString &LoginName)
{
    QString message;
    // Allowed length is 4 to 20 encoded bytes, ASCII only, and the name must not yet exist in
    // "User".
    if (firstFailure({{[&] { return blank(LoginName); }, "登录名不能为空。"},
                      {[&] { return gbkLength(LoginName) < 4; }, "登录名不能小与4位，请输入稍长的登录名"},
                      {[&] { return gbkLength(LoginName) > 20; }, "登录名不能超过20位，请输入稍短的登录名"},
                      {[&] { return hasNonAscii(LoginName); }, "登录名不能含有中文字符"},
                      {[&] { return UserExists(LoginName); }, "输入的登录名已存在，请输入其他登录名。"}},
                     &message))
        return fail(message);
    return true;
}

bool THalvexUserHelper::Login(const QString &LoginName, const QString &Password, int &UserID,
                              bool PasswordIsEncrypted, int LoginType)
{
    // LoginType picks the column the name is looked up in; UserID is written only on success.
    const std::optional<TUserDM::TLogonRow> row = userDM().LogonRow(LoginName, LoginType);
    if (!row || row->Password.isEmpty())
        return false; // an empty stored password would match an empty entry
    bool verified = false;
    bool legacy = false;
    // A caller passing an already encrypted password is compared directly with the stored form,
    // and no legacy form is tried.
    if (PasswordIsEncrypted) {
        verified = row->Password == Password;
    } else if (row->Password == TUserDM::EncryptPassword(Password)) {
        verified = true;
    } else {
        const QString legacyForm = TUserDM::EncryptPasswordLMD(Password);
        // An empty legacy form never counts as a match, so a failed legacy encoding cannot verify
        // against anything.
        verified = legacy = !legacyForm.isEmpty() && row->Password == legacyForm;
    }
    if (!verified)
        return false;
    // A successful legacy match rewrites the stored password in the current EncryptPassword form,
    // so the next login verifies on the first comparison.
    if (legacy)
        userDM().ChangePassword(row->ID, TUserDM::EncryptPassword(Password));
    UserID = row->ID;
    return true;
}

QString THalvexUserHelper::EncryptPassword(const QString &Password)
{
    return TUserDM::EncryptPassword(Password);
}

// Only the current EncryptPassword form is accepted here, never the legacy one; an empty stored
// value always fails and sets the message.
bool THalvexUserHelper::CheckPassword(int UserID, const QString &Password)
{
    const QString stored = QueryUserString(UserID, QStringLiteral("Password"));
    if (!stored.isEmpty() && stored == TUserDM::EncryptPassword(Password))
        return true;
    return fail(QStringLiteral("旧密码不正确，请检查后重新输入！"));
}

void THalvexUserHelper::ChangePassword(int UserID, const QString &Password, bool IsEncrypted)
{
    // With IsEncrypted the value is stored as given, so it must already be in the EncryptPassword
    // form.
    userDM().ChangePassword(UserID, IsEncrypted ? Password : TUserDM::EncryptPassword(Password));
}

int THalvexUserHelper::CreateUser(const QString &UserName, const QString &Password, const QString &Name,
                                  const QString &Email)
{
    // New users start enabled and without supervisor rights; the result is whatever InsertUser
    // returns.
    return userDM().InsertUser({{"UserName", UserName},
                                {"Password", TUserDM::EncryptPassword(Password)},
                                {"Enabled", true},
                                {"Name", Name},
                                {"Email", Email},
                                {"Supervisor", false}},
                               copyFirstUserConfig);
}

int THalvexUserHelper::CreateUser(const THalvexUserProfile &Profile)
{
    // profileRow supplies the contact columns; the password is encrypted from the profile's plain
    // text and the flags come from the profile.
    QList<QPair<QString, QVariant>> row = profileRow(Profile);
    row << qMakePair(QStringLiteral("Password"), QVariant(TUserDM::EncryptPassword(Profile.password)))
        << qMakePair(QStringLiteral("Enabled"), QVariant(Profile.enabled))
        << qMakePair(QStringLiteral("Supervisor"), QVariant(Profile.Supervisor));
    return userDM().InsertUser(row, copyFirstUserConfig);
}

int THalvexUserHelper::CreateUser(const QString &UserName, const QString &Password, const QString &Name,
                                  const QString &Email, const QString &Phone, const QString &Company)
{
    return userDM().InsertUser({{"UserName", UserName},
                                {"Password", TUserDM::EncryptPassword(Password)},
                                {"Enabled", true},
                                {"Name", Name},
                                {"Email", Email},
                                {"Supervisor", false},
                                {"WorkPhone", Phone},
                                {"Company", Company}});
}

void THalvexUserHelper::UpdateUserSAM(int UserID, const QString &UserName, const QString &Password,
                                      const QString &Name, const QString &Email)
{
    // Password is taken as plain text and stored encrypted, so an empty Password stores the
    // encrypted form of an empty string.
    userDM().UpdateUserColumns(UserID, {{"UserName", UserName},
                                        {"Password", TUserDM::EncryptPassword(Password)},
                                        {"Name", Name},
                                        {"Email", Email}});
}

void THalvexUserHelper::UpdateUserProfile(int UserID, const THalvexUserProfile &Profile)
{
    userDM().UpdateUserColumns(UserID, profileRow(Profile));
}

bool THalvexUserHelper::UserExists(const QString &UserName)
{
    return userDM().UserExists(UserName);
}

bool THalvexUserHelper::UserIsSupervisor(int UserID)
{
    // Negative IDs, such as the -1 of nobody logged in, answer false without a query.
    if (UserID < 0)
        return false;
    auto rows = userDM().UserById(UserID);
    return !rows->Eof() && rows->FieldByName(QStringLiteral("Supervisor"))->AsBoolean();
}

int THalvexUserHelper::QueryMaxUserID()
{
    return userDM().QueryMaxUserID();
}

QString THalvexUserHelper::QueryUserName(int UserID)
{
    return QueryUserString(UserID, QStringLiteral("Name"));
}

// Empty result only when the user has no row; the column name is passed straight to FieldByName.
QString THalvexUserHelper::QueryUserString(int UserID, const QString &Column)
{
    auto rows = userDM().UserById(UserID);
    if (rows->Eof())
        return QString();
    return rows->FieldByName(Column)->AsString();
}

std::unique_ptr<THalvexUserProfile> THalvexUserHelper::ProfileFromRow(const THalvexDataSet &Row)
{
    auto profile = std::make_unique<THalvexUserProfile>();
    for (const ProfileColumn &c : profileColumns())
        c.read(*profile, *Row.FieldByName(QString::fromLatin1(c.column)));
    return profile;
}

// Null when the ID has no row.
std::unique_ptr<THalvexUserProfile> THalvexUserHelper::GetUserProfile(int UserID)
{
    return firstProfile(userDM().UserById(UserID));
}

std::unique_ptr<THalvexUserProfile> THalvexUserHelper::GetUserInfo(const QString &Login, int LoginType)
{
    return firstProfile(userDM().UserByLogin(Login, LoginType));
}

std::unique_ptr<THalvexUserProfile> THalvexUserHelper::GetUserInfoByTaxPayerID(const QString &TaxPayerID)
{
    return firstProfile(userDM().UserByTaxPayerID(TaxPayerID));
}

std::unique_ptr<THalvexUserProfile> THalvexUserHelper::GetDefaultUserProfile()
{
    // The user with the highest ID counts as the default; no IDs above zero give null.
    const int maxId = QueryMaxUserID();
    return maxId > 0 ? GetUserProfile(maxId) : nullptr;
}

// Cache check first under the lock; on a miss the row is read without holding it, and the lock is
// taken again to store the result. A missing row for a real user stores null, so the next call
// reads the database again.
std::shared_ptr<THalvexUserProfile> THalvexUserHelper::GetCurrentUserProfile()
{
    const int user = currentUser();
    {
        std::scoped_lock guard(FProfileLock);
        if (FCurrentUserProfile && FCurrentUserProfile->userId == user)
            return FCurrentUserProfile;
    }
    // Read outside the profile lock: the database has its own.
    std::shared_ptr<THalvexUserProfile> loaded = GetUserProfile(user);
    if (!loaded && user == -1) {
        loaded = std::make_shared<THalvexUserProfile>();
        loaded->userId = -1;
        loaded->name = QStringLiteral("离线用户");
        loaded->RegInServ = false;
    }
    std::scoped_lock guard(FProfileLock);
    // Another reader may have loaded the same user meanwhile: keep the first, so all share it.
    if (FCurrentUserProfile && FCurrentUserProfile->userId == user)
        return FCurrentUserProfile;
    FCurrentUserProfile = loaded;
    return FCurrentUserProfile;
}

// Null clears the cache, so the next GetCurrentUserProfile reloads; readers holding the old shared
// pointer keep their copy.
void THalvexUserHelper::SetCurrentUserProfile(std::unique_ptr<THalvexUserProfile> Profile)
{
    std::scoped_lock guard(FProfileLock);
    FCurrentUserProfile = std::move(Profile);
}

// Only forwards to OnUserDeleted when one is installed; Flag is passed on unchanged.
void THalvexUserHelper::DeleteUserRelatedInfo(int UserID, bool Flag)
{
    if (OnUserDeleted)
        OnUserDeleted(UserID, Flag);
}
