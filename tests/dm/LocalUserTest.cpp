/*
 * Exercises the local user store through THalvexUserHelper against a fresh TestDatabase per test.
 * It covers login by each lookup type, password checks and the upgrade of a legacy stored
 * password, and the validation messages. It also covers user creation and ID assignment, profile
 * reads and writes, placeholder expansion and the cached current profile. The CorePackage is built
 * once for the whole suite, while each test starts with CurrentUser at -1 and no current profile.
 * Rows are often inserted straight through SQL by addUser so that login and validation see known
 * data, and results are checked both through the helper and by reading the User table back.
 */
#include "framework/core/dm/dmUser.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using halvex::test::TestDatabase;

namespace {

class LocalUsers : public ::testing::Test
{
protected:
    // One CorePackage serves every test of the suite; emplace and reset bracket its lifetime so
    // the globals used in SetUp exist before the first test runs.
    static void SetUpTestSuite() { core.emplace(); }
    static void TearDownTestSuite() { core.reset(); }
    static inline std::optional<halvex::test::CorePackage> core;

    void SetUp() override
    {
        // A new database per test keeps rows inserted by one test out of the next.
        db = std::make_unique<TestDatabase>();
        // CurrentUser and the cached current profile are cleared both before and after each test,
        // so a test that sets CurrentUser or logs in leaves no user behind.
        HalvexGlobals->CurrentUser = -1;
        // users points at the shared helper instance; the fixture does not own it.
        users = HalvexUserHelper;
        users->SetCurrentUserProfile(nullptr);
    }
    void TearDown() override
    {
        HalvexGlobals->CurrentUser = -1;
        users->SetCurrentUserProfile(nullptr);
        // The database goes last, after the globals no longer name a user.
        db.reset();
    }
    // Inserts the row directly, bypassing the helper's validation and encryption, so Password is
    // stored exactly as passed: a null QVariant gives a NULL column and an empty QString an empty
    // one. Name is the user name plus " name".
    int addUser(const QString &userName, const QVariant &password, const QString &email = {},
                const QString &mobile = {}, const QString &taxNo = {}, const QString &ntaxNo = {})
    {
        db->exec(
            "insert into \"User\" (UserName, Password, Name, Email, MobilePhone, TaxPayerID, NtaxPayerID) "
            "values (?, ?, ?, ?, ?, ?, ?)",
            {userName, password, userName + " name", email, mobile, taxNo, ntaxNo});
        // The new row's ID is taken as the largest ID in the table, which holds while no row with
        // a higher ID exists.
        return db->scalar("select max(ID) from \"User\"").toInt();
    }
    QString storedPassword(int id) const
    {
        // A NULL Password reads back as an empty string.
        return db->scalar("select Password from \"User\" where ID = ?", {id}).toString();
    }

    std::unique_ptr<TestDatabase> db;
    THalvexUserHelper *users = nullptr;
};

} // namespace

TEST_F(LocalUsers, LoginByEveryTypeAndPasswordForm)
{
    // alice holds the current encrypted form, bob the legacy LMD form, carol an empty string and
    // dave NULL; the four rows cover each stored-password shape Login must handle.
    const int alice =
        addUser("alice", TUserDM::EncryptPassword("密码secret"), "a@x.cn", "13800000000", "TAX1", "NTAX1");
    const int bob = addUser("bob", TUserDM::EncryptPasswordLMD("old-pass"));
    const int carol = addUser("carol", QString(""));
    const int dave = addUser("dave", QVariant());
    // Pins EncryptPassword to a fixed uppercase hexadecimal digest; the lowercase check after the
    // loop depends on that letter case.
    EXPECT_EQ(TUserDM::EncryptPassword("abc"), "90DAD17FCFF9DC007EECF3757E79146E");

    // type selects the column Login searches, encrypted says the password is already in stored
    // form, and expected is the ID Login should return or 0 for a refusal.
    struct Case
    {
        const char *login;
        const char *password;
        int type;
        bool encrypted;
        int expected;
    };
    // Read once so that the encrypted logins after the loop can pass the stored text back
    // unchanged.
    const QString aliceStored = storedPassword(alice);
    // As the rows show, type 0 searches the user name, 1 the email, 2 the mobile, 3 the tax
    // number, and both 4 and 7 the other number.
    const Case cases[] = {
        {"alice", "密码secret", 0, false, alice},
        {"a@x.cn", "密码secret", 1, false, alice},
        {"13800000000", "密码secret", 2, false, alice},
        {"TAX1", "密码secret", 3, false, alice},
        {"NTAX1", "密码secret", 4, false, alice},
        {"NTAX1", "密码secret", 7, false, alice},
        {"TAX1", "密码secret", 4, false, 0}, // type 4 searches the other number only
        {"alice", "wrong", 0, false, 0},
        {"Alice", "密码secret", 0, false, 0}, // the column compares exactly
        {"nobody", "密码secret", 0, false, 0},
        {"carol", "", 0, false, 0}, // an empty stored password never verifies
        {"carol", "", 0, true, 0},
        {"dave", "", 0, true, 0},
    };
    for (const Case &c : cases) {
        // id starts at 0 for each case, so a refused login must leave or set it to 0 to pass.
        int id = 0;
        // Login's result is true exactly when an ID is expected.
        EXPECT_EQ(users->Login(c.login, c.password, id, c.encrypted, c.type), c.expected != 0)
            << c.login << " type " << c.type;
        EXPECT_EQ(id, c.expected) << c.login;
    }
    int id = 0;
    // With encrypted set the stored text itself is the password and is compared letter for letter,
    // so the lowercase copy of the uppercase digest is refused.
    EXPECT_TRUE(users->Login("alice", aliceStored, id, true, 0));
    EXPECT_FALSE(users->Login("alice", aliceStored.toLower(), id, true, 0));

    // The legacy form verifies once, and the row then holds the MD5 form.
    EXPECT_FALSE(users->CheckPassword(bob, "old-pass"));
    // CheckPassword does not accept the legacy form and sets the old-password message; only Login
    // rewrites the row.
    EXPECT_EQ(users->ErrorMessage(), "旧密码不正确，请检查后重新输入！");
    id = 0;
    // Login with its default arguments (type 0, plain password) accepts the legacy form and stores
    // the current encrypted form in its place.
    EXPECT_TRUE(users->Login("bob", "old-pass", id));
    EXPECT_EQ(id, bob);
    EXPECT_EQ(storedPassword(bob), TUserDM::EncryptPassword("old-pass"));
    // After the rewrite CheckPassword accepts the same plain password.
    EXPECT_TRUE(users->CheckPassword(bob, "old-pass"));
    // An empty stored password fails CheckPassword as it fails Login.
    EXPECT_FALSE(users->CheckPassword(carol, ""));
    (void)dave;
}

TEST_F(LocalUsers, ValidationMessagesCountGbkBytes)
{
    // This row makes the last case report a login name that already exists.
    addUser("taken", TUserDM::EncryptPassword("x"));
    using Check = std::function<bool(THalvexUserHelper &)>;
    // Each check runs one validator, which must return false and leave message in ErrorMessage.
    struct Case
    {
        const char *what;
        Check check;
        const char *message;
    };
    // Lengths count GBK bytes, two per Chinese character: 一二三四五六 is 12 bytes and passes the 11
    // limit for mobiles, 密码密码密码密码 is 16 and passes the 15 limit. For user names the length check
    // comes before the Chinese check, since 12 bytes report the length message and 10 bytes the
    // Chinese one. Two Chinese characters meet the login minimum of 4 and then fail as Chinese.
    // The mismatch case shows the confirmation is compared case by case.
    const Case cases[] = {
        {"blank name", [](auto &u) { return u.NameValid("  "); }, "姓名不能为空。"},
        {"blank email", [](auto &u) { return u.EmailValid(""); }, "电子邮箱地址不能为空。"},
        {"bad email", [](auto &u) { return u.EmailValid("a@b"); }, "电子邮箱地址格式错误。"},
        {"chinese email", [](auto &u) { return u.EmailValid("张@b.cn"); }, "电子邮箱地址格式错误。"},
        {"blank mobile", [](auto &u) { return u.MobileValid(" "); }, "手机号码不能为空。"},
        {"short mobile", [](auto &u) { return u.MobileValid("1380000000"); }, "手机号码不足11位。"},
        {"long mobile", [](auto &u) { return u.MobileValid("一二三四五六"); },
         "手机号码超出11位。"}, // 12 bytes
        {"no password", [](auto &u) { return u.PasswordValid("", "x"); }, "请输入新密码。"},
        {"no confirm", [](auto &u) { return u.PasswordValid("secret", " "); },
         "请在\"确认新密码\"输入框中再次输入新密码。"},
        {"mismatch", [](auto &u) { return u.PasswordValid("secret1", "Secret1"); },
         "\"两次输入的新密码不一致，请确认后重新输入。"},
        {"short password", [](auto &u) { return u.PasswordValid("12345", "12345"); },
         "密码长度不足6位，请选择更长的密码。"},
        {"long password", [](auto &u) { return u.PasswordValid("1234567890123456", "1234567890123456"); },
         "密码长度不能超过15位，请选择稍短的密码。"},
        {"long chinese password",
         [](auto &u) { return u.PasswordValid("密码密码密码密码", "密码密码密码密码"); },
         "密码长度不能超过15位，请选择稍短的密码。"}, // 16 bytes
        {"blank user", [](auto &u) { return u.UserNameValid(""); }, "用户名不能为空。"},
        {"long user", [](auto &u) { return u.UserNameValid("张三李四王五"); },
         "用户名不能超过10位，请选择稍短的用户名"},
        {"chinese user", [](auto &u) { return u.UserNameValid("张三李四五"); },
         "用户名不能含有中文字符"}, // 10 bytes
        {"blank login", [](auto &u) { return u.LoginNameValid(""); }, "登录名不能为空。"},
        {"short login", [](auto &u) { return u.LoginNameValid("abc"); },
         "登录名不能小与4位，请输入稍长的登录名"},
        {"chinese login", [](auto &u) { return u.LoginNameValid("张三"); },
         "登录名不能含有中文字符"}, // 4 bytes
        {"long login", [](auto &u) { return u.LoginNameValid("abcdefghijklmnopqrstu"); },
         "登录名不能超过20位，请输入稍短的登录名"},
        {"taken login", [](auto &u) { return u.LoginNameValid("taken"); },
         "输入的登录名已存在，请输入其他登录名。"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.check(*users)) << c.what;
        // The expected texts are UTF-8 source literals decoded before comparison.
        EXPECT_EQ(users->ErrorMessage(), QString::fromUtf8(c.message)) << c.what;
    }

    // Six Chinese characters make 12 bytes, inside the 6 to 15 range; the mobile check looks only
    // at length, not at digits.
    const Case valid[] = {
        {"name", [](auto &u) { return u.NameValid("张三"); }, ""},
        {"email", [](auto &u) { return u.EmailValid("zhang.san-1@mail.example.cn"); }, ""},
        {"mobile of any 11 characters", [](auto &u) { return u.MobileValid("abcdefghijk"); }, ""},
        {"password", [](auto &u) { return u.PasswordValid("密码密码密码", "密码密码密码"); }, ""},
        {"user", [](auto &u) { return u.UserNameValid("zhangsan"); }, ""},
        {"login", [](auto &u) { return u.LoginNameValid("Taken"); }, ""}, // the engine's like counts case
    };
    // Seeds a known message so the loop can show that a passing check does not clear it.
    users->NameValid("");
    for (const Case &c : valid) {
        EXPECT_TRUE(c.check(*users)) << c.what;
        EXPECT_EQ(users->ErrorMessage(), "姓名不能为空。") << "a success keeps the last message";
    }
}

TEST_F(LocalUsers, NewIdsComeFromTheInsertAndAreNotReused)
{
    // User 1's SystemConfig rows are the set a new user receives; the assertion makes the later
    // count comparison meaningful.
    const int configRows = db->scalar("select count(*) from SystemConfig where UserID = 1").toInt();
    ASSERT_GT(configRows, 0);
    // The first user created here gets ID 1, and CreateUser stores the encrypted form of the plain
    // password.
    const int first = users->CreateUser("first", "secret1", "一号", "1@x.cn");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(storedPassword(first), TUserDM::EncryptPassword("secret1"));
    const int second = users->CreateUser("second", "secret2", "二号", "2@x.cn");
    EXPECT_EQ(second, 2);
    // The second user receives one SystemConfig row for each row user 1 has.
    EXPECT_EQ(db->scalar("select count(*) from SystemConfig where UserID = 2").toInt(), configRows);

    // With row 2 deleted, the next user still gets 3, so an ID once issued is not handed out
    // again.
    db->exec("delete from \"User\" where ID = 2");
    db->exec("delete from SystemConfig where UserID = 2");
    const int offline = users->CreateUser("offline", "secret3", "三号", "3@x.cn", "010-1234", "公司");
    EXPECT_EQ(offline, 3);
    EXPECT_EQ(db->scalar("select count(*) from SystemConfig where UserID = 3").toInt(), 0); // no copy offline
    // QueryMaxUserID reads the largest ID now in the table.
    EXPECT_EQ(users->QueryMaxUserID(), 3);
    EXPECT_EQ(users->QueryUserString(offline, "WorkPhone"), "010-1234");
    EXPECT_EQ(users->QueryUserName(offline), "三号");
    // An unknown user gives an empty string, while an unknown column throws.
    EXPECT_EQ(users->QueryUserString(99, "Name"), "");
    EXPECT_ANY_THROW(users->QueryUserString(offline, "NoSuchColumn"));
}

TEST_F(LocalUsers, UserExistsTakesWildcardsLiterally)
{
    addUser("ab_c", TUserDM::EncryptPassword("x"));
    addUser("50%off", TUserDM::EncryptPassword("x"));
    struct Case
    {
        const char *name;
        bool exists;
    };
    // _ and % match only themselves: abxc does not find ab_c, and ab%, % and _b_c find nothing.
    const Case cases[] = {{"ab_c", true},  {"abxc", false},  {"ab%", false},    {"%", false},
                          {"_b_c", false}, {"50%off", true}, {"50xoff", false}, {"a\\b", false}};
    for (const Case &c : cases)
        EXPECT_EQ(users->UserExists(c.name), c.exists) << c.name;
}

TEST_F(LocalUsers, ProfilesRoundTrip)
{
    // Every field is set so the round trip can check the text fields and the three flags.
    THalvexUserProfile profile;
    profile.userName = "wang";
    profile.password = "pw123456";
    profile.name = "王五";
    profile.email = "w@x.cn";
    profile.mobile = "13900000000";
    profile.taxNO = "91110000X";
    profile.ntaxNO = "N-9";
    profile.company = "某公司";
    profile.enabled = true;
    profile.Supervisor = true;
    profile.RegInServ = true;
    // CreateUser takes the profile's plain password and stores it encrypted, as the read-back
    // comparison shows.
    const int id = users->CreateUser(profile);
    std::unique_ptr<THalvexUserProfile> read = users->GetUserProfile(id);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->userId, id);
    EXPECT_EQ(read->name, "王五");
    EXPECT_EQ(read->password, TUserDM::EncryptPassword("pw123456"));
    EXPECT_EQ(read->taxNO, "91110000X");
    EXPECT_TRUE(read->Supervisor && read->RegInServ && read->enabled);
    EXPECT_TRUE(users->UserIsSupervisor(id));
    EXPECT_FALSE(users->UserIsSupervisor(-1));
    // Type 5 also finds the user by the other tax number, and GetUserInfoByTaxPayerID by the tax
    // number.
    EXPECT_EQ(users->GetUserInfo("N-9", 5)->userId, id);
    EXPECT_EQ(users->GetUserInfoByTaxPayerID("91110000X")->userId, id);
    EXPECT_EQ(users->GetUserInfo("nobody", 0), nullptr);
    // With this user created, GetDefaultUserProfile returns it.
    EXPECT_EQ(users->GetDefaultUserProfile()->userId, id);

    // The profile read back is edited and written with UpdateUserProfile, then read again.
    read->name = "王六";
    read->RegInServ = false;
    users->UpdateUserProfile(id, *read);
    EXPECT_EQ(users->GetUserProfile(id)->name, "王六");
    // UpdateUserSAM replaces login name, password, name and email; the following login with the
    // plain password shows the new password is stored in a form Login accepts.
    users->UpdateUserSAM(id, "wang6", "newpass1", "王六六", "w6@x.cn");
    int login = 0;
    EXPECT_TRUE(users->Login("wang6", "newpass1", login));

    UserEntity entity;
    entity.userName = "wang7";
    entity.password = "entity-pw";
    entity.name = "王七";
    // The entity update through UserDM replaces login name and password again; after it the
    // profile reads RegInServ true.
    UserDM->UpdateUser(id, true, entity);
    EXPECT_TRUE(users->Login("wang7", "entity-pw", login));
    EXPECT_TRUE(users->GetUserProfile(id)->RegInServ);

    std::vector<std::pair<int, bool>> deleted;
    // The callback is invoked once, with the user ID and the flag passed to DeleteUserRelatedInfo.
    users->OnUserDeleted = [&](int u, bool flag) { deleted.emplace_back(u, flag); };
    users->DeleteUserRelatedInfo(id, true);
    EXPECT_EQ(deleted, (std::vector<std::pair<int, bool>>{{id, true}}));
}

TEST_F(LocalUsers, TheUiProviderGivesColumnsButNeverThePassword)
{
    const int id = users->CreateUser("ui", "secret1", "界面用户", "ui@x.cn");
    // With CurrentUser set, the UI placeholders expand to that user's columns.
    HalvexGlobals->CurrentUser = id;
    EXPECT_EQ(HalvexSystemConfig->RevertString("<UI:NAME>/<UI:EMAIL>"), "界面用户/ui@x.cn");
    // Password placeholders in either letter case expand to nothing.
    EXPECT_EQ(HalvexSystemConfig->RevertString("[<UI:PASSWORD>][<UI:password>]"), "[][]");
    HalvexGlobals->CurrentUser = -1;
    // Without a current user the placeholders expand to nothing.
    EXPECT_EQ(HalvexSystemConfig->RevertString("[<UI:NAME>]"), "[]");
}

TEST_F(LocalUsers, CurrentProfileFollowsTheCurrentUserUnderConcurrentReaders)
{
    // With CurrentUser at -1 the helper gives a built-in offline profile with ID -1 and RegInServ
    // false, and a second call returns the very same object.
    std::shared_ptr<THalvexUserProfile> offline = users->GetCurrentUserProfile();
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->userId, -1);
    EXPECT_EQ(offline->name, "离线用户");
    EXPECT_FALSE(offline->RegInServ);
    EXPECT_EQ(users->GetCurrentUserProfile(), offline);

    const int a = users->CreateUser("usera", "secret1", "甲", "a@x.cn");
    const int b = users->CreateUser("userb", "secret2", "乙", "b@x.cn");
    const std::map<int, QString> names = {{a, "甲"}, {b, "乙"}};
    // Even rounds select user a and odd rounds user b, so each round changes the current user.
    for (int round = 0; round < 6; ++round) {
        const int user = round % 2 ? b : a;
        HalvexGlobals->CurrentUser = user; // changed while no reader runs, as the login window does
        std::vector<std::shared_ptr<THalvexUserProfile>> got(8);
        std::vector<std::thread> readers;
        // Eight threads read 20 times each and keep only their last result.
        for (size_t i = 0; i < got.size(); ++i)
            readers.emplace_back([&, i] {
                for (int n = 0; n < 20; ++n)
                    got[i] = users->GetCurrentUserProfile();
            });
        for (auto &t : readers)
            t.join();
        for (const auto &p : got) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->userId, user);
            EXPECT_EQ(p->name, names.at(user));
            EXPECT_EQ(p, got[0]); // everyone shares the one cached profile
        }
    }
    HalvexGlobals->CurrentUser = 42; // a user without a row
    // A current user with no row gives no profile at all, not the offline one.
    EXPECT_EQ(users->GetCurrentUserProfile(), nullptr);
}
