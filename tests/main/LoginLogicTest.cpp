// The login decisions against the fake platform server over loopback and a real encrypted
// database: the reply codes, the local roads, the single-user replacement and cancelling.
#include "framework/core/dm/dmUser.h"
#include "framework/core/service/unitHalvexHTTPServiceInvoker.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/login/formMiniLogin.h"
#include "framework/main/login/unitLoginLogic.h"
#include "framework/main/login/unitLoginThread.h"
#include "framework/main/notices/formMessage.h"
#include "framework/main/unitMainFormPort.h"
#include "framework/main/widgets/formFloatControl.h"
#include "framework/main/window/formMain.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/LoopbackServers.h"
#include "support/MainFormPortStandIn.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

using namespace halvex::test;

namespace {

// The window's side, recorded.
struct RecordingView : IHalvexLoginView
{
    // Counters of how often the logic called back into the window; the tests compare `entered`
    // with 0 or 1 to tell whether a login reached the system.
    int returns = 0, nameFocus = 0, passwordFocus = 0, entered = 0;
    // The last mode passed to OpenRegistration. It stays empty when no registration was opened,
    // and the tests compare it with "NewUserReg" or "ExistsUserReg".
    QString registration;
    void ReturnToLoginForm() override { ++returns; }
    void FocusUserName() override { ++nameFocus; }
    void FocusPassword() override { ++passwordFocus; }
    // Only the mode is kept; the number and the second text that come with the call are dropped.
    void OpenRegistration(const QString &Mode, int, const QString &) override { registration = Mode; }
    void EnterSystem() override { ++entered; }
};

// The main window's side, recorded.
struct RecordingMain : halvex::test::MainFormPortStandIn
{
    // Indexed by the flag number the logic passes to SetFilter, so the ten entries cover flags 0
    // to 9. The tests read flags 3, 4, 5, 6, 8 and 9.
    std::array<bool, 10> filters{};
    QString hint;
    // Counts RefreshForm calls. The compact-login tests wait for this to rise above zero and note
    // its value when the ready message is delivered.
    int refreshes = 0;
    void SetFilter(int i, bool v) override { filters[i] = v; }
    void SetTrayIconHint(const QString &h) override { hint = h; }
    void RefreshForm() override { ++refreshes; }
};

// A login window hosted and shown by a main window, as the host program makes them.
struct HostedLogin
{
    // Members are built in declaration order, so both windows exist when the body runs. The login
    // window is hosted before the main window is shown.
    HostedLogin()
    {
        mainForm.HostLoginForm(&login);
        mainForm.ShowForm();
    }
    // Declared before `login`, so it is destroyed after it: the hosted login window goes first.
    THalvexMainForm mainForm;
    THalvexLoginForm login;
};

// How the login call ends.
enum class Call
{
    // The server answers with whatever reply the case scripted for loginCheck.
    Replies,
    Dropped,     // the connection closes: no reply at all
    Throws,      // the call itself raises
    NetworkDown, // the service's address does not answer the check the call makes
};

// What the database holds for the user before the login. None means no row. Plain is a row with
// RegInServ false, and Registered is a row with RegInServ true (see addUser).
enum class Local
{
    None,
    Plain,
    Registered
};

// Each test gets a fresh encrypted database, a fresh server on loopback, a scripted presenter that
// answers questions, and a new login logic wired to a recording view.
class LoginLogic : public ::testing::Test
{
protected:
    // Runs once for the whole suite, not once per test.
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }

    // The order matters. The database comes first, because the global config is loaded from it.
    // The server is keyed with the deployment's service key. The security URL is pointed at the
    // server only after it exists, so every online call in a test goes to loopback.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
        FakeServerOptions options;
        options.serviceKey = TestDatabase::deployment().ServiceKey.toStdString();
        server = std::make_unique<FakePlatformServer>(options);
        // An empty reply at the root, so a plain request to the server's address gets an answer;
        // cases that must find the service unreachable switch the URL to a refused one instead.
        server->serve("/", FakeHttpReply{});
        SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"),
                        QString::fromStdString(server->baseUrl()));
        presenter = std::make_unique<ScriptedPresenter>();
        // A fresh view resets every counter and the recorded registration mode.
        view = RecordingView{};
        logic = std::make_unique<THalvexLoginLogic>();
        logic->View = &view;
        logic->ApplicationTitle = QStringLiteral("税务助手");
        // Each test starts as the first login of the run with no remembered last user; the
        // handed-over start in HandedOverStartFillsTheBoxes reacts to LoginTimes.
        HalvexGlobals->LoginTimes = 0;
        HalvexGlobals->LastLoginUserName.clear();
    }
    // Teardown runs in reverse order of need. The logic logs out while the database and server
    // still exist. The kept connection is closed before the server goes, and the database is freed
    // last.
    void TearDown() override
    {
        logic->LogOut();
        logic.reset();
        presenter.reset();
        DelCookie(QString::fromStdString(server->baseUrl())); // closes the kept connection
        server.reset();
        db.reset();
    }
    // Creates an enabled local user with a fixed display name and returns the id CreateUser gives.
    // `registered` sets RegInServ, which decides how several reply codes are handled.
    int addUser(const QString &name, const QString &password, bool registered)
    {
        THalvexUserProfile p;
        p.userName = name;
        p.name = QStringLiteral("张三");
        p.password = password;
        p.enabled = true;
        p.RegInServ = registered;
        return HalvexUserHelper->CreateUser(p);
    }
    // Counts rows with exactly this user name. The tests use it to see whether a login created,
    // kept or replaced a user.
    int users(const QString &name) const
    {
        return db->scalar("SELECT count(*) FROM \"User\" WHERE UserName = ?", {name}).toInt();
    }
    // One online login through the login thread, as the window runs it.
    void onlineLogin(const QString &name, const QString &password, Call call = Call::Replies)
    {
        // The input is captured once, and the same value goes to both the thread and the
        // completion, so both see the same name and password.
        const TLoginInput input = logic->CaptureInput(name, password);
        // With InternetConnected false, TryLocalRoads takes the offline road and returns true (see
        // NetworkDownTakesTheLocalRoadWithoutAnyRequest). Setting it true keeps this helper on the
        // online road.
        logic->InternetConnected = true;
        // An ASSERT inside a void helper only returns from the helper. The calling test goes on,
        // so its later checks also fail if the online road was not taken.
        ASSERT_FALSE(logic->TryLocalRoads(input)) << "the online road follows";
        // The generation ties this thread's result to this attempt. CancelledLoginDeliversNothing
        // shows that results carrying an older generation are dropped.
        const quint64 generation = logic->BeginAttempt();
        bool done = false;
        // The Throws case raises before any request leaves. The third argument to LoginServer is
        // false only in the NetworkDown case.
        TLoginThread thread([&] {
            if (call == Call::Throws)
                throw EHalvexError(QStringLiteral("the security service's client failed"));
            return logic->LoginServer(input, generation, call != Call::NetworkDown);
        });
        thread.Generation = generation;
        // `done` is set first, and then the result goes to DoAfterLoginServer together with the
        // input captured above.
        thread.OnCompleted = [&](TLoginResult result) {
            done = true;
            logic->DoAfterLoginServer(input, std::move(result));
        };
        thread.start();
        // Fails this helper if the completion never arrives within processUntil's limit, for
        // example when the thread hangs.
        ASSERT_TRUE(processUntil([&] { return done; }));
    }
    // Builds a scripted reply carrying only a reply code and a message; the message defaults to
    // empty.
    static FakeReply reply(const char *code, const char *msg = "")
    {
        FakeReply r;
        r.replyCode = code;
        r.replyMsg = msg;
        return r;
    }

    // Declared before the objects that use it, so by default it would also be destroyed last.
    // TearDown frees everything explicitly in the order it needs.
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
    std::unique_ptr<ScriptedPresenter> presenter;
    RecordingView view;
    RecordingMain main;
    std::unique_ptr<THalvexLoginLogic> logic;
};

// One reply of the login check and what follows from it; each case starts from a fresh database.
struct ReplyCase
{
    // Used as the generated test name and by PrintTo, so a failure names the case.
    const char *name;
    // The loginCheck reply code, such as "0", "221", "222", "28" or "1". It is ignored when the
    // call never gets a reply.
    const char *code;
    const char *msg;
    Call call;
    Local local;
    const char *prompt; // "LOGIN.ISPROMPTREGISTERUSER"
    int boxAnswer;      // the presenter's answer to a question
    const char *text;   // the last box's text ("" = no box)
    int rows;           // users named zhangsan afterwards
    // When true, the test also checks that the view entered the system exactly once and that the
    // session holds the user name and the untrimmed password.
    bool loggedIn;
    const char *registration = ""; // the registration mode opened
    bool userInfoFails = false;    // the service's record of the user cannot be read
};

// Test names and failures show the case by its name, not by its bytes.
void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoginReplyCode : public LoginLogic, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(LoginReplyCode, DecidesTheLogin)
{
    // The service's record of the user. When no local row exists and loginCheck answers "0", the
    // new local user is made from this record, which gives rows 1 in
    // UnknownUserCode0IsMadeFromTheServicesRecord.
    static const char kUserInfo[] =
        "<response><items><item name=\"HalvexUser\"><prop name=\"userId\">12</prop>"
        "<prop name=\"userName\">zhangsan</prop><prop name=\"name\">张三</prop>"
        "<prop name=\"enabled\">true</prop></item></items></response>";
    const ReplyCase &c = GetParam();
    // Whether a missing or unregistered user is offered registration. Compare the 221 cases with
    // "true" and "false".
    SetGlobalConfig(ConfigKeyName("LOGIN.ISPROMPTREGISTERUSER"), QString::fromLatin1(c.prompt));
    // The local password is the same one typed below, so a local login with it succeeds.
    if (c.local != Local::None)
        addUser("zhangsan", "secret 1", c.local == Local::Registered);
    // The body is always present. Only the code "1" marks the record as unreadable, and then a
    // user the service knows but the database lacks is not created (rows 0, no login).
    FakeReply info = reply(c.userInfoFails ? "1" : "0");
    info.bodyXml = kUserInfo;
    server->script("halvex.securityService", "getUserInfo", info);
    FakeReply answer = reply(c.code, c.msg);
    // A dropped connection gives no reply at all. The scripted code is then irrelevant, and the
    // case expects kServerDown.
    if (c.call == Call::Dropped)
        answer.answer = FakeAnswer::Drop;
    server->script("halvex.securityService", "loginCheck", answer);
    // Switched after scripting, so the scripted replies are never reached. The login ends with
    // kNetworkDown rather than kServerDown.
    if (c.call == Call::NetworkDown)
        SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"),
                        QString::fromStdString(FakePlatformServer::refusedUrl()));
    // The answer to the next question the logic asks. Cases that ask nothing ignore it.
    presenter->answer(c.boxAnswer);
    // The trailing space in the name is typed on purpose. The checks below show that the name is
    // trimmed and the password is not.
    onlineLogin("zhangsan ", "secret 1", c.call);
    // An empty expected text means no box may appear. Otherwise only the last box shown is
    // compared, so earlier boxes in the same login are not checked.
    if (*c.text) {
        ASSERT_FALSE(presenter->shown().empty()) << "expected: " << c.text;
        EXPECT_EQ(presenter->last().Text, QString::fromUtf8(c.text));
    } else {
        EXPECT_TRUE(presenter->shown().empty()) << presenter->last().Text.toStdString();
    }
    EXPECT_EQ(users("zhangsan"), c.rows);
    EXPECT_EQ(logic->LoggedIn(), c.loggedIn);
    EXPECT_EQ(view.entered, c.loggedIn ? 1 : 0);
    EXPECT_EQ(view.registration, c.registration);
    if (c.loggedIn) {
        EXPECT_EQ(HalvexGlobals->CurrentUserName, "zhangsan");
        EXPECT_EQ(HalvexGlobals->CurrentUserDecPassword, "secret 1") << "the password is never trimmed";
    }
}

// The two failure texts: kServerDown is expected for code 1, a dropped connection and a raising
// call; kNetworkDown only when the service's address refuses.
const char kServerDown[] = "服务器连接失败，无法为您登录服务器，请稍候再试。";
const char kNetworkDown[] = "网络连接失败，无法为您登录服务器，请稍候再试。";
// Asked of a user whose local row is not registered with the service. The answer picks between
// local login, registration or nothing (the LocalOnlyUser cases).
const char kRegisterNow[] = "您还没有注册服务号码，这会导致您无法使用本系统的某些功能，需要马上注册？";
const char kNoSuchUser[] = "您输入的用户不存在，是否需要注册用户？";

// Reading the table: code 222 depends on the local row. A registered user gets the wrong-password
// text and stays logged out, while a Plain user is asked kRegisterNow and logs in locally on No.
// Code 28 uses the server's message when one is given. An unknown code shows a fixed prefix
// followed by the server's message.
INSTANTIATE_TEST_SUITE_P(
    Replies, LoginReplyCode,
    ::testing::Values(
        ReplyCase{"KnownUserCode0", "0", "", Call::Replies, Local::Registered, "true", mrNo, "", 1, true},
        ReplyCase{"UnknownUserCode0IsMadeFromTheServicesRecord", "0", "", Call::Replies, Local::None, "true",
                  mrNo, "", 1, true},
        ReplyCase{"UnknownUserCode0WithoutTheServicesRecord", "0", "", Call::Replies, Local::None, "true",
                  mrNo, "从服务器获取用户信息失败，请稍候再试。", 0, false, "", true},
        ReplyCase{"WrongPassword", "222", "x", Call::Replies, Local::Registered, "true", mrNo,
                  "登录密码错误，请重新输入密码!", 1, false},
        ReplyCase{"UnknownUserWrongPassword", "222", "x", Call::Replies, Local::None, "true", mrNo,
                  "登录密码错误，请重新输入密码!", 0, false},
        ReplyCase{"MobileNumberReusedNoText", "28", "", Call::Replies, Local::Registered, "true", mrNo,
                  "手机号码被重复使用,请使用其他方式登录!", 1, false},
        ReplyCase{"MobileNumberReusedServerText", "28", "换个方式", Call::Replies, Local::None, "true", mrNo,
                  "换个方式", 0, false},
        ReplyCase{"Code1", "1", "x", Call::Replies, Local::Registered, "true", mrNo, kServerDown, 1, false},
        ReplyCase{"NoReply", "0", "", Call::Dropped, Local::Registered, "true", mrNo, kServerDown, 1, false},
        ReplyCase{"CallThrows", "0", "", Call::Throws, Local::Registered, "true", mrNo, kServerDown, 1,
                  false},
        ReplyCase{"NetworkDownAtTheCall", "0", "", Call::NetworkDown, Local::Registered, "true", mrNo,
                  kNetworkDown, 1, false},
        ReplyCase{"UnknownCode", "500", "维护中", Call::Replies, Local::Registered, "true", mrNo,
                  "登录失败：维护中", 1, false},
        ReplyCase{"UnknownUserUnknownCode", "500", "维护中", Call::Replies, Local::None, "true", mrNo,
                  "登录失败：维护中", 0, false},
        ReplyCase{"UnknownUser221RegistrationDeclined", "221", "", Call::Replies, Local::None, "true", mrNo,
                  kNoSuchUser, 0, false},
        ReplyCase{"UnknownUser221RegistrationAccepted", "221", "", Call::Replies, Local::None, "true", mrYes,
                  kNoSuchUser, 0, false, "NewUserReg"},
        ReplyCase{"UnknownUser221NoRegistrationOffered", "221", "", Call::Replies, Local::None, "false", mrNo,
                  kNoSuchUser, 0, false},
        ReplyCase{"RegisteredUser221IsAskedToRegister", "221", "", Call::Replies, Local::Registered, "true",
                  mrCancel, kRegisterNow, 1, false},
        ReplyCase{"LocalOnlyUserServerRefusesNoLogsInLocally", "222", "", Call::Replies, Local::Plain, "true",
                  mrNo, kRegisterNow, 1, true},
        ReplyCase{"LocalOnlyUserServerRefusesYesRegisters", "222", "", Call::Replies, Local::Plain, "true",
                  mrYes, kRegisterNow, 1, false, "ExistsUserReg"},
        ReplyCase{"LocalOnlyUserServerRefusesCancel", "222", "", Call::Replies, Local::Plain, "true",
                  mrCancel, kRegisterNow, 1, false},
        ReplyCase{"LocalOnlyUserNoRegistrationOffered", "221", "", Call::Replies, Local::Plain, "false", mrNo,
                  "", 1, true}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

// A network check that raises, through the login window: the service was unreachable at the button (or
// the check there raised), so the login thread checks the network again, and that check raises. A check
// that fails is a network that is down, whose words the reply gives; a raising service call keeps the
// server's (the reply table's "CallThrows").
TEST_F(LoginLogic, ANetworkCheckThatThrowsGivesTheNetworksMessage)
{
    SetGlobalConfig(ConfigKeyName("SYSTEM.LOGINTYPELOCAL"), "-1");
    addUser("zhangsan", "pw", true);
    struct Case
    {
        const char *name;
        // InTheThread: the first probe, at the button, answers unreachable, and the second, in the
        // thread, raises. AtTheButtonAndInTheThread: both raise. Either way exactly two probes
        // run.
        int answersBeforeThrowing; // "unreachable" answers before the check raises
    } cases[] = {{"InTheThread", 1}, {"AtTheButtonAndInTheThread", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter->clear();
        HostedLogin hosted;
        THalvexLoginForm &login = hosted.login;
        // Atomic because the probe is called both at the button and from the login thread.
        std::atomic<int> probes{0};
        // Replaces the window logic's network check with a probe that counts its calls and then
        // raises.
        login.Logic().NetworkProbe = [&probes, &c]() -> bool {
            if (probes++ < c.answersBeforeThrowing)
                return false;
            throw EHalvexError(QStringLiteral("probe failed"));
        };
        bool ended = false;
        // The attempt's end is signalled by the window, so the wait below covers the thread and
        // its completion.
        QObject::connect(&login, &THalvexLoginForm::LoginAttemptEnded, [&] { ended = true; });
        Child<QLineEdit>(login, "edtUserName")->setText(QStringLiteral("zhangsan"));
        Child<QLineEdit>(login, "edtPassword")->setText(QStringLiteral("pw"));
        QTest::mouseClick(Child<QPushButton>(login, "imgLogin"), Qt::LeftButton);
        ASSERT_TRUE(processUntil([&] { return ended; }));
        // One probe at the button and one in the thread. A third would mean the raising check was
        // retried.
        EXPECT_EQ(probes.load(), 2);
        // Exactly one box: the raised error is reported once, as the network's message, not also
        // as the server's.
        ASSERT_EQ(presenter->shown().size(), 1u);
        EXPECT_EQ(presenter->last().Text, kNetworkDown);
        EXPECT_FALSE(login.Logic().LoggedIn());
        EXPECT_FALSE(login.LoginRunning());
        EXPECT_TRUE(Child<QPushButton>(login, "imgLogin")->isVisible()) << "ready for another attempt";
        // A failed attempt must also undo its busy state, so the override cursor stack is expected
        // to be empty.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor is gone";
    }
}

// The stored local password differs from the typed one, and the typed one has spaces at both ends.
// After an online login the local user takes the typed password verbatim, and remember-me keeps it
// too.
TEST_F(LoginLogic, SuccessfulLoginStoresTheTypedPasswordLocallyAndRemembersItProtected)
{
    const int id = addUser("zhangsan", "old password", true);
    server->script("halvex.securityService", "loginCheck", reply("0"));
    logic->RememberPassword = true;
    onlineLogin("zhangsan", " new password ");
    ASSERT_TRUE(logic->LoggedIn());
    EXPECT_TRUE(HalvexUserHelper->CheckPassword(id, " new password "));
    EXPECT_EQ(HalvexSystemConfig->LoginPassword(), " new password ");
    // Read straight from the table, bypassing the config object, so the test sees the stored form
    // and not the decoded one.
    const QString stored = db->scalar("SELECT Value FROM SystemConfig WHERE UserID = 0 AND Category = "
                                      "'LOGIN' AND Name = 'LOGINPASSWORD'")
                               .toString();
    EXPECT_FALSE(stored.contains("new password")) << "the remembered password is stored protected";
    // Only requests that name an action count. Exactly one loginCheck means a known user's login
    // asks for nothing else, such as getUserInfo.
    size_t logins = 0;
    for (const FakeRequest &r : server->requests())
        if (!r.action.empty()) {
            ++logins;
            EXPECT_EQ(r.action, "loginCheck");
        }
    EXPECT_EQ(logins, 1u) << "remember-me costs the login round trip only";
}

// A handed-over login: IMPass holds the encrypted local password and the box holds the
// deployment's placeholder password. The request must carry IMPass as the encrypted password, and
// the local password must not be overwritten with the placeholder.
TEST_F(LoginLogic, HandedOverLoginKeepsTheLocalPassword)
{
    const int id = addUser("zhangsan", "local secret", true);
    server->script("halvex.securityService", "loginCheck", reply("0"));
    logic->IMPass = TUserDM::EncryptPassword("local secret");
    onlineLogin("zhangsan", TestDatabase::deployment().PlaceholderPassword);
    ASSERT_TRUE(logic->LoggedIn());
    EXPECT_EQ(server->lastRequest().field("/root/head/user/encryptedPassword"), logic->IMPass.toStdString());
    EXPECT_TRUE(HalvexUserHelper->CheckPassword(id, "local secret"));
    EXPECT_FALSE(HalvexUserHelper->CheckPassword(id, TestDatabase::deployment().PlaceholderPassword));
}

// The refused URL makes CheckNetStatus fail. TryLocalRoads then handles the login itself, as the
// offline user with id -1, without touching the server.
TEST_F(LoginLogic, NetworkDownTakesTheLocalRoadWithoutAnyRequest)
{
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"),
                    QString::fromStdString(FakePlatformServer::refusedUrl()));
    logic->InternetConnected = logic->CheckNetStatus();
    EXPECT_FALSE(logic->InternetConnected);
    EXPECT_TRUE(logic->TryLocalRoads(logic->CaptureInput("zhangsan", "pw")));
    EXPECT_TRUE(logic->LoggedIn());
    EXPECT_EQ(logic->CurrentUser(), -1);
    EXPECT_EQ(HalvexUserHelper->GetCurrentUserProfile()->name, "离线用户");
    EXPECT_EQ(view.entered, 1);
    // After an offline login, the main window's filters 5, 6 and 9 are on and 3, 4 and 8 are off.
    logic->InitMainForm();
    for (int flag : {5, 6, 9})
        EXPECT_TRUE(main.filters[flag]) << flag;
    for (int flag : {3, 4, 8})
        EXPECT_FALSE(main.filters[flag]) << flag;
    // Not even the network check reaches this server, since the refused URL points elsewhere.
    EXPECT_TRUE(server->requests().empty());
    EXPECT_TRUE(presenter->shown().empty());
}

// Behind a configured proxy the network check goes through it, with its credentials; a failed probe
// makes the proxy authenticate again on its next use.
TEST_F(LoginLogic, NetworkCheckGoesThroughTheConfiguredProxy)
{
    // Three steps. A working proxy carries the check along with a Basic Proxy-Authorization
    // header. A proxy on an unused port fails the check and sets the first-authentication flag
    // again. Proxy setting "0" sends the check straight to the service.
    RecordingHttpProxy proxy;
    // Saves the proxy settings with the given port and fixed credentials, then reloads them so the
    // next network check uses them.
    const auto useProxy = [](int port) {
        HalvexProxy->SaveProxySetting(QStringLiteral("4"), QStringLiteral("127.0.0.1"), QString::number(port),
                                      QStringLiteral("alice"), QStringLiteral("secret"), true);
        HalvexProxy->GetProxySetting();
    };
    useProxy(proxy.port());
    EXPECT_TRUE(logic->CheckNetStatus());
    // Exactly one request reached the proxy: the network check itself.
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_NE(proxy.requests()[0].find("Proxy-Authorization: Basic YWxpY2U6c2VjcmV0"), std::string::npos);
    // A successful check through the proxy clears the first-authentication flag; the failed one
    // below sets it again.
    EXPECT_FALSE(HalvexProxy->IsFirstAuthenticated());

    useProxy(unusedLoopbackPort());
    EXPECT_FALSE(logic->CheckNetStatus()) << "the service is reached only through the proxy";
    EXPECT_TRUE(HalvexProxy->IsFirstAuthenticated());

    HalvexProxy->SaveProxySetting(QStringLiteral("0"), {}, {}, {}, {}, false);
    HalvexProxy->GetProxySetting();
    EXPECT_TRUE(logic->CheckNetStatus()) << "without a proxy the service is asked directly";
    // The direct check added no request at the proxy, which still holds the single one from the
    // first step.
    EXPECT_EQ(proxy.requests().size(), 1u);
}

// The click alone logs in: the offline road runs inside the click, so the checks follow without
// waiting for events.
TEST_F(LoginLogic, LoginButtonWithTheServiceUnreachableOpensTheMainWindowOffline)
{
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"),
                    QString::fromStdString(FakePlatformServer::refusedUrl()));
    SetGlobalConfig(ConfigKeyName("UI.MAINTITLE"), "主窗口");
    HostedLogin hosted;
    THalvexMainForm &mainForm = hosted.mainForm;
    THalvexLoginForm &login = hosted.login;
    QTest::mouseClick(Child<QPushButton>(login, "imgLogin"), Qt::LeftButton);
    EXPECT_TRUE(login.Logic().LoggedIn());
    EXPECT_EQ(HalvexGlobals->CurrentUser, -1);
    EXPECT_FALSE(login.isVisible());
    EXPECT_TRUE(mainForm.isVisible());
    EXPECT_EQ(mainForm.windowTitle(), "主窗口");
    EXPECT_EQ(Child<QToolButton>(mainForm, "btnNickName")->text(), "离线用户");
    // Filter() is one character per flag, counted from 1, so flag 5 is the character at position
    // 4. The mid(7, 1) check below is flag 8.
    for (int flag : {5, 6, 9})
        EXPECT_EQ(mainForm.Filter().mid(flag - 1, 1), "1") << flag;
    EXPECT_NE(mainForm.Filter().mid(7, 1), "1");
    EXPECT_TRUE(presenter->shown().empty());
    // Logging out through the window also clears the global logged-in flag.
    login.LogOut();
    EXPECT_FALSE(HalvexGlobals->LoggedIn);
}

TEST_F(LoginLogic, LoginWindowLoadsTypesAndTheRememberedLogin)
{
    // Entries are separated by ';' and fields by ','. The second entry's fourth field becomes the
    // name label with a full-width colon, and the 99 entry is the local type. Three entries give
    // three items.
    SetGlobalConfig(ConfigKeyName("LOGIN.LOGINTYPES"), "0,服务号码,1;2,手机号码,2,手机;99,本地登录");
    SetGlobalConfig(ConfigKeyName("LOGIN.REMENBERPASSWORD"), "1");
    SetGlobalConfig(ConfigKeyName("LOGIN.LOGINNAME"), "zhangsan");
    HalvexSystemConfig->SetLoginPassword(" pw ");
    // The remembered password keeps its spaces and is put in the box unchanged.
    addUser("zhangsan", " pw ", true);
    {
        THalvexLoginForm login;
        ASSERT_EQ(Child<QComboBox>(login, "icbLoginType")->count(), 3);
        EXPECT_EQ(Child<QComboBox>(login, "icbLoginType")->itemText(2), "本地登录");
        EXPECT_EQ(Child<QLineEdit>(login, "edtUserName")->text(), "zhangsan");
        EXPECT_EQ(Child<QLineEdit>(login, "edtPassword")->text(), " pw ");
        EXPECT_TRUE(Child<QCheckBox>(login, "chbRemberPwd")->isChecked());
        login.ChangeLoginType(2, false);
        EXPECT_EQ(Child<QLabel>(login, "lblLoginName")->text(), "手机：");
        // The local type disables the name box and empties both boxes, even though a name and
        // password were remembered.
        login.ChangeLoginType(kLocalLoginType, false);
        EXPECT_FALSE(Child<QLineEdit>(login, "edtUserName")->isEnabled());
        EXPECT_TRUE(Child<QLineEdit>(login, "edtUserName")->text().isEmpty());
        EXPECT_TRUE(Child<QLineEdit>(login, "edtPassword")->text().isEmpty());
    }
    // A remembered placeholder user is not filled in.
    addUser(kPlaceholderUserName, TestDatabase::deployment().PlaceholderPassword, false);
    SetGlobalConfig(ConfigKeyName("LOGIN.LOGINNAME"), kPlaceholderUserName);
    THalvexLoginForm login;
    // The placeholder user is remembered as the login name, yet the box does not show it.
    EXPECT_NE(Child<QLineEdit>(login, "edtUserName")->text(), "00000000");
}

// The login window's controls are made in the skin's font, not given it afterwards: a control's first
// text in Qt's default font loads a font engine that nothing shown uses.
TEST_F(LoginLogic, LoginWindowControlsAreMadeInTheSkinFont)
{
    // The window's font as each control joins it.
    struct FontsAtBirth : QObject
    {
        // Filters every object in the application. On each widget child added to a login window it
        // records the window's font at that moment, and it returns false so the event goes on
        // unchanged.
        QList<QFont> fonts;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::ChildAdded && qobject_cast<THalvexLoginForm *>(watched) &&
                static_cast<QChildEvent *>(event)->child()->isWidgetType())
                fonts << static_cast<QWidget *>(watched)->font();
            return false;
        }
    } born;
    // The skin's font globals are swapped for the creation only. They are restored before any
    // assertion, so a failing assertion cannot leave them changed for later tests.
    const QString previousName = COMMON_FONT_NAME, previousSize = COMMON_FONT_SIZE;
    COMMON_FONT_NAME = QStringLiteral("WenQuanYi Micro Hei");
    COMMON_FONT_SIZE = QStringLiteral("13");
    qApp->installEventFilter(&born);
    // Created by class name, as the host program creates it, so the construction path under test
    // is the one the host uses.
    std::unique_ptr<THalvexLoginForm> login(
        CreateHalvexObjectAs<THalvexLoginForm>(QStringLiteral("THalvexLoginForm")));
    qApp->removeEventFilter(&born);
    COMMON_FONT_NAME = previousName;
    COMMON_FONT_SIZE = previousSize;
    ASSERT_TRUE(login);
    // More than ten recorded fonts shows the filter saw the controls being built; each must
    // already be the skin's family and size.
    ASSERT_GT(born.fonts.size(), 10);
    for (const QFont &font : born.fonts) {
        ASSERT_EQ(font.family().toStdString(), "WenQuanYi Micro Hei");
        ASSERT_EQ(font.pointSize(), 13);
    }
    EXPECT_EQ(Child<QLineEdit>(*login, "edtUserName")->font().family(), "WenQuanYi Micro Hei");
}

// An offline login of a local user (the service unreachable, "SYSTEM.LOGINTYPELOCAL" 0). The password
// box keeps the password only when it is remembered; a remembered password that another tool stored in
// clear text is stored protected after the login.
TEST_F(LoginLogic, PasswordBoxAndRememberedPasswordAfterALogin)
{
    // Per case: whether the password is remembered, and what the password box holds after a
    // successful login.
    struct Case
    {
        const char *name;
        bool remember;
        const char *boxAfter;
    } cases[] = {
        {"not remembered", false, ""},
        {"remembered", true, "pw"},
    };
    addUser("zhangsan", "pw", false);
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"),
                    QString::fromStdString(FakePlatformServer::refusedUrl()));
    SetGlobalConfig(ConfigKeyName("SYSTEM.LOGINTYPELOCAL"), "0");
    const QString storedSql = QStringLiteral("SELECT Value FROM SystemConfig WHERE UserID = 0 AND Category = "
                                             "'LOGIN' AND Name = 'LOGINPASSWORD'");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the remembered password stored in clear text, written directly
        // into the table.
        db->exec("UPDATE SystemConfig SET Value = 'pw' WHERE UserID = 0 AND Category = 'LOGIN' AND "
                 "Name = 'LOGINPASSWORD'");
        // The window reads this setting when it is built, so it is set before HostedLogin.
        SetGlobalConfig(ConfigKeyName("LOGIN.REMENBERPASSWORD"), c.remember ? "1" : "0");
        HostedLogin hosted;
        THalvexLoginForm &login = hosted.login;
        Child<QLineEdit>(login, "edtUserName")->setText(QStringLiteral("zhangsan"));
        Child<QLineEdit>(login, "edtPassword")->setText(QStringLiteral("pw"));
        // The service is unreachable and the local type is 0, so the login completes inside the
        // click.
        QTest::mouseClick(Child<QPushButton>(login, "imgLogin"), Qt::LeftButton);
        ASSERT_TRUE(login.Logic().LoggedIn());
        EXPECT_EQ(HalvexGlobals->CurrentUserName, "zhangsan");
        EXPECT_EQ(Child<QLineEdit>(login, "edtPassword")->text(), c.boxAfter);
        const QString stored = db->scalar(storedSql).toString();
        if (c.remember) {
            // Remembered: the stored value is rewritten with the prefix expected of protected
            // values, and reloading the config still yields "pw".
            EXPECT_TRUE(stored.startsWith("HVXP1:")) << stored.toStdString();
            HalvexSystemConfig->LoadGlobalConfig();
            EXPECT_EQ(HalvexSystemConfig->LoginPassword(), "pw");
        } else {
            EXPECT_EQ(stored, "pw") << "nothing is written when the password is not remembered";
        }
        // Logged out so the next case starts from a logged-out session.
        login.LogOut();
    }
}

// Enter in the name box logs in once both boxes hold something; a click into the blank name box offers
// the last local user.
TEST_F(LoginLogic, NameBoxTakesEnterAndFillsOnAClick)
{
    addUser("zhangsan", "pw", false);
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"),
                    QString::fromStdString(FakePlatformServer::refusedUrl()));
    SetGlobalConfig(ConfigKeyName("SYSTEM.LOGINTYPELOCAL"), "0");
    HostedLogin hosted;
    THalvexLoginForm &login = hosted.login;
    ASSERT_TRUE(login.isVisible());

    // Clicking into the blank name box fills in the last local user, here the only one.
    Child<QLineEdit>(login, "edtUserName")->clear();
    QTest::mouseClick(Child<QLineEdit>(login, "edtUserName"), Qt::LeftButton);
    EXPECT_EQ(Child<QLineEdit>(login, "edtUserName")->text(), "zhangsan");

    Child<QLineEdit>(login, "edtPassword")->clear();
    // With the password box blank, Enter in the name box neither logs in nor shows a box.
    QTest::keyClick(Child<QLineEdit>(login, "edtUserName"), Qt::Key_Return);
    EXPECT_FALSE(login.Logic().LoggedIn()) << "a blank password waits for more input";
    EXPECT_TRUE(presenter->shown().empty());

    Child<QLineEdit>(login, "edtPassword")->setText(QStringLiteral("pw"));
    // With both boxes filled, the same Enter logs in, and the offline road completes within the
    // key press.
    QTest::keyClick(Child<QLineEdit>(login, "edtUserName"), Qt::Key_Return);
    ASSERT_TRUE(login.Logic().LoggedIn());
    EXPECT_EQ(HalvexGlobals->CurrentUserName, "zhangsan");
    login.LogOut();
}

// The start-up information shows once, in the sliding message window, and is then spent ("nil").
TEST_F(LoginLogic, StartupInformationShowsOnce)
{
    // The surrounding spaces are trimmed from the shown text (compare the expected list below).
    SetGlobalConfig(ConfigKeyName("UI.STARTUPINFORMATION"), "  系统将于今晚维护  ");
    const auto shownMessages = [] {
        QStringList texts;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<TMessageForm *>(w); m && m->isVisible())
                texts << m->lblMessage->text();
        return texts;
    };
    {
        // Building the window shows the message. The scope then destroys the window, which leaves
        // the sliding message window open.
        THalvexLoginForm login;
        EXPECT_EQ(shownMessages(), QStringList{"系统将于今晚维护"});
    }
    // The message windows are deleted so the second check sees only windows opened by the second
    // login window.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TMessageForm *>(w))
            delete w;
    // Once shown, the stored information is replaced by "nil", so it is not shown again.
    EXPECT_EQ(db->scalar("SELECT Value FROM SystemConfig WHERE UserID = 0 AND Category = 'UI' AND Name = "
                         "'STARTUPINFORMATION'")
                  .toString(),
              "nil");
    // Reloaded so the second window reads the spent value from the database.
    HalvexSystemConfig->LoadGlobalConfig();
    THalvexLoginForm again;
    EXPECT_TRUE(shownMessages().isEmpty());
}

// A login handed over by the instant-messaging client: the name before the at sign, the default password
// in the box, the handed-over digest kept for the request, and the service-number type. Only on the
// first login of the run.
TEST_F(LoginLogic, HandedOverStartFillsTheBoxes)
{
    // Each case passes a handed-over start with a JID and a digest. The name box takes the part
    // before '@'. A JID without '@' leaves the box empty, yet the login is still handed over. With
    // LoginTimes 1 nothing is taken over and the configured type 2 stays.
    struct Case
    {
        const char *name;
        const char *jid;
        int loginTimes;
        const char *nameBox;
        bool handedOver;
    } cases[] = {
        {"with a domain", "zhangsan@im.example.com", 0, "zhangsan", true},
        {"without an at sign", "zhangsan", 0, "", true},
        {"not the first login", "zhangsan@im.example.com", 1, "", false},
    };
    SetGlobalConfig(ConfigKeyName("LOGIN.LOGINTYPE"), "2");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The parameters are restored right after the window is built, so they affect only that
        // construction.
        const THalvexStartupParams previous = SetStartupParams([&] {
            return QStringList{"IMANLG=True", QStringLiteral("IMJID=") + c.jid, "IMPASS=0123456789abcdef"};
        });
        HalvexGlobals->LoginTimes = c.loginTimes;
        THalvexLoginForm login;
        SetStartupParams(previous);
        EXPECT_EQ(Child<QLineEdit>(login, "edtUserName")->text(), c.nameBox);
        EXPECT_EQ(login.Logic().IMPass, c.handedOver ? "0123456789abcdef" : "");
        EXPECT_EQ(Child<QLineEdit>(login, "edtPassword")->text(),
                  c.handedOver ? TestDatabase::deployment().PlaceholderPassword : QString());
        EXPECT_EQ(login.Logic().LoginType, c.handedOver ? 0 : 2);
    }
    // Reset so later tests again start as the first login of the run.
    HalvexGlobals->LoginTimes = 0;
}

// The placeholder user online asks first: register, log in offline, or neither.
TEST_F(LoginLogic, PlaceholderUserIsAskedToRegisterOrGoOffline)
{
    // Per case: the answer to the question, the registration mode it opens, and whether the user
    // ends logged in.
    struct Case
    {
        const char *name;
        int answer;
        const char *registration;
        bool loggedIn;
    } cases[] = {
        {"yes registers", mrYes, "NewUserReg", false},
        {"no logs in offline", mrNo, "", true},
        {"cancel does nothing", mrCancel, "", false},
    };
    addUser(kPlaceholderUserName, TestDatabase::deployment().PlaceholderPassword, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view = RecordingView{};
        presenter->clear();
        presenter->answer(c.answer);
        // Online and not an offline login, so the placeholder user's question is reached, not the
        // offline road.
        logic->InternetConnected = true;
        logic->OfflineLogin = false;
        const bool done = logic->TryLocalRoads(
            logic->CaptureInput(kPlaceholderUserName, TestDatabase::deployment().PlaceholderPassword));
        // True for all three answers: the placeholder user never reaches the online road, and the
        // server sees no request.
        EXPECT_TRUE(done) << "never the online road";
        ASSERT_EQ(presenter->shown().size(), 1u);
        EXPECT_TRUE(presenter->last().Text.startsWith("您尚未注册，请先注册或选择离线登录。"));
        EXPECT_EQ(view.registration, c.registration);
        EXPECT_EQ(logic->LoggedIn(), c.loggedIn);
        EXPECT_TRUE(server->requests().empty());
        // Logged out so the next answer starts from a logged-out session.
        logic->LogOut();
    }
}

// The offline road and the anonymous start log in as type 99, but what is saved is the type the list
// shows: the next start offers the boxes and the remembered login again.
TEST_F(LoginLogic, OfflineAndAnonymousLoginsSaveTheListedTypeForTheNextStart)
{
    // Two ways to the offline user with id -1: typing into the boxes while the service is refused,
    // and a start with HALVEXANLG=True and blank boxes. Both must leave type 2 saved.
    struct Case
    {
        const char *name;
        QStringList params;
    } cases[] = {
        {"service unreachable", {}},
        {"anonymous start", {"HALVEXANLG=True"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"),
                        QString::fromStdString(FakePlatformServer::refusedUrl()));
        SetGlobalConfig(ConfigKeyName("LOGIN.LOGINTYPE"), "2");
        const THalvexStartupParams previous = SetStartupParams([&] { return c.params; });
        // A first login of the run, which the automatic anonymous login needs.
        HalvexGlobals->LoginTimes = 0;
        {
            // Declared before the login window, so it is destroyed after it when the scope ends.
            THalvexMainForm mainForm;
            THalvexLoginForm login;
            mainForm.HostLoginForm(&login);
            if (c.params.isEmpty()) {
                mainForm.ShowForm();
                ASSERT_EQ(Child<QComboBox>(login, "icbLoginType")->currentData().toString(), "2");
                Child<QLineEdit>(login, "edtUserName")->setText(QStringLiteral("13800000000"));
                Child<QLineEdit>(login, "edtPassword")->setText(QStringLiteral("pw"));
                QTest::mouseClick(Child<QPushButton>(login, "imgLogin"), Qt::LeftButton);
            } else {
                mainForm.ShowForm(); // blank boxes: the automatic login takes the anonymous road
                // The anonymous login starts from showing the form and is not complete on return,
                // so the test waits for it.
                ASSERT_TRUE(processUntil([&] { return login.Logic().LoggedIn(); }));
            }
            ASSERT_TRUE(login.Logic().LoggedIn());
            EXPECT_EQ(HalvexGlobals->CurrentUser, -1) << "the offline user";
            // Saved as the listed type 2, not the 99 the login ran as.
            EXPECT_EQ(HalvexSystemConfig->LoginType(), 2);
            login.LogOut();
        }
        SetStartupParams(previous);
        HalvexGlobals->LoginTimes = 0;
        // A new window after the start parameters are restored reads the saved type, with the
        // boxes and the remember box enabled again.
        THalvexLoginForm next;
        EXPECT_EQ(next.Logic().LoginType, 2);
        EXPECT_TRUE(Child<QLineEdit>(next, "edtUserName")->isEnabled());
        EXPECT_TRUE(Child<QCheckBox>(next, "chbRemberPwd")->isEnabled());
    }
}

TEST_F(LoginLogic, CancelledLoginDeliversNothing)
{
    // The gate makes the server hold its loginCheck reply until the gate is released, which keeps
    // the thread waiting.
    FakeReply held = reply("0");
    held.gate = "hold";
    server->script("halvex.securityService", "loginCheck", held);
    FakeReply info = reply("0");
    info.bodyXml =
        "<response><items><item name=\"HalvexUser\"><prop name=\"userName\">lisi</prop></item></items>"
        "</response>";
    server->script("halvex.securityService", "getUserInfo", info);

    const TLoginInput input = logic->CaptureInput("lisi", "pw");
    const quint64 first = logic->BeginAttempt();
    int handled = 0;
    auto thread = std::make_unique<TLoginThread>([&] { return logic->LoginServer(input, first, true); });
    thread->OnCompleted = [&](TLoginResult result) {
        ++handled;
        logic->DoAfterLoginServer(input, std::move(result));
    };
    thread->start();
    // Waits until the request has reached the server, so the attempt is cancelled mid-flight.
    ASSERT_TRUE(processUntil([&] { return server->requestCount() > 0; }));
    // The order matters: the attempt is cancelled, the thread is told to end, and only then is the
    // gate released so the held call can return.
    logic->CancelAttempt();
    thread->Terminate();
    server->releaseGate("hold");
    // Up to ten seconds for the thread to finish. The processEvents call then delivers anything it
    // queued, and the completion must still not run.
    ASSERT_TRUE(thread->wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(users("lisi"), 0);
    EXPECT_FALSE(logic->LoggedIn());

    // A stale result that still reaches the logic (a newer attempt started) is dropped as well.
    TLoginResult stale = logic->LoginServer(input, first, true);
    logic->BeginAttempt();
    logic->DoAfterLoginServer(input, std::move(stale));
    EXPECT_EQ(users("lisi"), 0);
    EXPECT_TRUE(presenter->shown().empty());
}

TEST_F(LoginLogic, SingleUserReplacementAsksAndDeclineKeepsTheOldUser)
{
    // Single-user mode with a question before replacing: olduser exists and newuser logs in, so
    // the logic asks first.
    SetGlobalConfig(ConfigKeyName("SYSTEM.SINGLEUSER"), "1");
    SetGlobalConfig(ConfigKeyName("LOGIN.QUERYWHENREPLACEUSER"), "1");
    addUser("olduser", "pw", true);
    FakeReply info = reply("0");
    info.bodyXml =
        "<response><items><item name=\"HalvexUser\"><prop name=\"userName\">newuser</prop></item></items>"
        "</response>";
    server->script("halvex.securityService", "getUserInfo", info);
    server->script("halvex.securityService", "loginCheck", reply("0"));
    // No keeps the old user. The new user is neither created nor logged in, though the service
    // accepted the login.
    presenter->answer(mrNo);
    onlineLogin("newuser", "pw2");
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_TRUE(presenter->last().Text.startsWith("您的系统中已经存在用户数据"));
    EXPECT_EQ(users("olduser"), 1);
    EXPECT_EQ(users("newuser"), 0);
    EXPECT_FALSE(logic->LoggedIn());
}

TEST_F(LoginLogic, CompactLoginWaitsForTheInstantMessagingSide)
{
    using namespace halvex::msg;
    addUser("zhangsan", "pw", true);
    server->script("halvex.securityService", "loginCheck", reply("0"));
    // Records every posted message number. The previous hook is put back at the end of the test.
    std::vector<MessageNumber> posted;
    ApplicationMessageHook previous =
        SetApplicationMessageHook([&](THalvexMessage &m, bool &) { posted.push_back(m.Msg); });
    auto seen = [&](MessageNumber msg) {
        return std::find(posted.begin(), posted.end(), msg) != posted.end();
    };
    TMiniLoginForm form;
    // With this set, the compact login waits for the instant-messaging side after posting
    // WM_MINILOGINDONE.
    form.SynIMOnlineService = true;
    Child<QLineEdit>(form, "edtUserName")->setText("zhangsan");
    Child<QLineEdit>(form, "edtPassword")->setText("pw");
    // Once the task has told the bus, the instant-messaging side answers through the bus.
    int refreshedAtRelease = -1;
    // Every 20 ms it checks for WM_MINILOGINDONE. On the first sight it notes the refresh count at
    // that moment and then delivers WM_IMRENDERONLINESERVICER as that side would.
    QTimer ready;
    ready.setInterval(20);
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (refreshedAtRelease < 0 && seen(WM_MINILOGINDONE)) {
            refreshedAtRelease = main.refreshes;
            THalvexMessage m;
            m.Msg = WM_IMRENDERONLINESERVICER;
            bool handled = false;
            MessageEventHandler->AppMessage(m, handled);
        }
    });
    ready.start();
    form.LogIn();
    EXPECT_TRUE(processUntil([&] { return main.refreshes > 0; }));
    // A value of 0 means no refresh happened before the ready message. It stays -1 if the notice
    // never came.
    EXPECT_EQ(refreshedAtRelease, 0) << "the main window is refreshed only after the ready message";
    EXPECT_TRUE(seen(WM_MINILOGININIT));
    EXPECT_FALSE(seen(WM_LOGINHALVEX)) << "the compact window posts no login message";
    EXPECT_EQ(HalvexGlobals->CurrentUserName, "zhangsan");
    SetApplicationMessageHook(previous);
}

// The compact window through its bus event. A login ends the modal window, posts 6468 and shows the
// last floating control again; shown again, the window starts logged out, so closing it without a login
// posts nothing. It keeps its own settings: its login-type list and the remembered login only, and
// nothing at all without SaveConfig.
TEST_F(LoginLogic, CompactLoginShownAgainStartsLoggedOutAndKeepsItsOwnSettings)
{
    using namespace halvex::msg;
    addUser("zhangsan", "pw", true);
    addUser("lisi", "pw2", true);
    server->script("halvex.securityService", "loginCheck", reply("0"));
    // The compact window's own type list (three entries) and the main window's offline setting,
    // which a compact login must leave alone.
    SetGlobalConfig(ConfigKeyName("LOGIN.MINILOGINTYPES"), "0,服务号码;1,电子邮件;3,纳税人识别号");
    SetGlobalConfig(ConfigKeyName("LOGIN.OFFINELOGIN"), "1");
    std::vector<MessageNumber> posted;
    ApplicationMessageHook previous =
        SetApplicationMessageHook([&](THalvexMessage &m, bool &) { posted.push_back(m.Msg); });
    const auto count = [&](MessageNumber msg) { return std::count(posted.begin(), posted.end(), msg); };
    // Shown and hidden once so the floating control remembers `bar` as its last control, which a
    // compact login shows again.
    QWidget bar;
    THalvexFloatControlForm::ShowControl(&bar, 10, 10);
    THalvexFloatControlForm::HideControl();
    // The control currently shown by the floating window, or null when it is hidden or does not
    // exist.
    const auto floating = [] {
        THalvexFloatControlForm *f = THalvexFloatControlForm::Instance();
        return f && f->isVisible() ? f->CurrentControl() : nullptr;
    };
    // Shows the window modally; Act runs once its modal loop turns.
    const auto show = [&](std::function<void(TMiniLoginForm &)> Act) {
        posted.clear();
        QTimer::singleShot(0, qApp, [&] { Act(*MiniLoginForm); });
        TMiniLoginForm::OnShowMiniLoginForm();
        QCoreApplication::processEvents();
    };
    // Builds an Act that sets SaveConfig, ticks remember, types the name and password and logs in.
    const auto logIn = [](const char *Name, const char *Password, bool Save) {
        return [=](TMiniLoginForm &f) {
            f.SaveConfig = Save;
            Child<QCheckBox>(f, "chbRemberPwd")->setChecked(true);
            Child<QLineEdit>(f, "edtUserName")->setText(QString::fromUtf8(Name));
            Child<QLineEdit>(f, "edtPassword")->setText(QString::fromUtf8(Password));
            f.LogIn();
        };
    };

    show(logIn("zhangsan", "pw", true));
    ASSERT_TRUE(MiniLoginForm);
    EXPECT_EQ(Child<QComboBox>(*MiniLoginForm, "icbLoginType")->count(), 3);
    EXPECT_EQ(HalvexGlobals->CurrentUserName, "zhangsan");
    EXPECT_EQ(count(WM_MINILOGINDONE), 1);
    EXPECT_EQ(floating(), &bar);
    // Reloaded from the database, so the checks see what was saved, not what is in memory.
    HalvexSystemConfig->LoadGlobalConfig();
    EXPECT_EQ(HalvexSystemConfig->LoginName(), "zhangsan");
    EXPECT_EQ(HalvexSystemConfig->LoginPassword(), "pw");
    EXPECT_TRUE(HalvexSystemConfig->OffineLogin()) << "the main window's settings stay";
    THalvexFloatControlForm::HideControl();

    // Shown again and closed without a login: the window starts logged out, so no login notice is
    // posted and the floating control stays hidden.
    show([](TMiniLoginForm &f) { f.close(); });
    EXPECT_FALSE(MiniLoginForm->Logic().LoggedIn());
    EXPECT_EQ(count(WM_MINILOGINDONE), 0) << "no stale notice";
    EXPECT_EQ(floating(), nullptr);

    // A login without SaveConfig still becomes the session, but the saved login name stays
    // zhangsan.
    show(logIn("lisi", "pw2", false));
    EXPECT_EQ(HalvexGlobals->CurrentUserName, "lisi");
    EXPECT_EQ(count(WM_MINILOGINDONE), 1);
    HalvexSystemConfig->LoadGlobalConfig();
    EXPECT_EQ(HalvexSystemConfig->LoginName(), "zhangsan") << "nothing saved without SaveConfig";

    THalvexFloatControlForm::HideControl();
    // The compact window is deleted and the hook restored. The global flag is cleared because
    // these logins were never logged out.
    delete MiniLoginForm.data();
    SetApplicationMessageHook(previous);
    HalvexGlobals->LoggedIn = false;
}

// Every road from the reply to the main window through the real login thread and its completion. Each
// road opens an event loop of its own (the dynamic modules' wait, the first-login window, a question, the
// compact window's wait); the finished thread is freed inside it, and what follows still has the login's
// name, password and reply: the remembered name, the session and the main window show it.
// The thread messages posted while it lives.
struct PostedMessages
{
    // Installs a hook that records posted numbers and puts the previous hook back on destruction.
    // A test that returns early through an assertion still restores it.
    PostedMessages()
    {
        previous = halvex::msg::SetApplicationMessageHook(
            [this](halvex::msg::THalvexMessage &m, bool &) { posted.push_back(m.Msg); });
    }
    ~PostedMessages() { halvex::msg::SetApplicationMessageHook(previous); }
    // How many times a message number was posted while the hook was installed.
    long count(halvex::msg::MessageNumber msg) const { return std::count(posted.begin(), posted.end(), msg); }
    std::vector<halvex::msg::MessageNumber> posted;
    halvex::msg::ApplicationMessageHook previous;
};

// Each road opens its own event loop between the login reply and the main window. The test checks
// that the thread object is freed inside that loop.
enum class Road
{
    DynamicModules,
    FirstLoginWindow,
    SingleUserQuestion,
    RegistrationAnsweredNo,
    CompactWindow,
};

struct RoadCase
{
    const char *name;
    Road road;
    const char *user;
};

// Test names and failures show the case by its name: its bytes hold pointers, which differ between runs.
void PrintTo(const RoadCase &c, std::ostream *os)
{
    *os << c.name;
}

// The login window with its step for descendants recorded.
struct CustomStepLogin : THalvexLoginForm
{
    // customSteps counts calls to the override. catalogueHeldTheCategory notes whether the
    // catalogue already held category DC1 when the step ran.
    int customSteps = 0;
    bool catalogueHeldTheCategory = false;
    void UpdateClientCustomDynamicModule() override
    {
        ++customSteps;
        // Guards against a missing module helper. A false result here means the step ran before
        // the dynamic modules were written.
        catalogueHeldTheCategory = HalvexModuleHelper && HalvexModuleHelper->ReadCategoryByName("DC1");
    }
};

// Turns a nested event loop, as a modal box does, until the finished login thread is freed.
bool nestedLoopUntilGone(const QPointer<TLoginThread> &thread)
{
    // Polls every millisecond and quits once the guarded pointer is null, meaning the thread
    // object was deleted. A ten-second timer also quits. The result is true only if the thread is
    // gone.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!thread)
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return !thread;
}

class LoginRoad : public LoginLogic, public ::testing::WithParamInterface<RoadCase>
{
protected:
    // IniAppStarted is static, so it is saved and reset to let the task run in every case, and
    // restored in TearDown. Cases that need another loginCheck reply script it again in prepare.
    void SetUp() override
    {
        LoginLogic::SetUp();
        taskRanBefore = THalvexLoginLogic::IniAppStarted;
        THalvexLoginLogic::IniAppStarted = false;
        SetGlobalConfig(ConfigKeyName("LOGIN.REMENBERPASSWORD"), "1");
        server->script("halvex.securityService", "loginCheck", reply("0"));
    }
    void TearDown() override
    {
        THalvexLoginLogic::IniAppStarted = taskRanBefore;
        // Cleared before the base teardown, so no road's offline flag reaches the next test.
        HalvexGlobals->OfflineLogin = false;
        LoginLogic::TearDown();
    }
    // The road's own setting and its event loop; the loop waits for the thread to be freed.
    void prepare(Road road)
    {
        switch (road) {
        // The modules reply is held behind a gate. The timer releases the gate only once the
        // thread object is null, so the thread is freed while the task still waits for the
        // modules.
        case Road::DynamicModules: {
            SetGlobalConfig(ConfigKeyName("SYSTEM.ISDYNAMICMODULE"), "1");
            addUser("zhangsan", "pw", true);
            FakeReply modules = reply("0");
            modules.bodyXml =
                "<items><item name=\"category\"><items><item name=\"0\"><CategoryName>DC1</CategoryName>"
                "<CategoryType>1</CategoryType><Level>1</Level></item></items></item></items>";
            modules.gate = "modules";
            server->script("halvex.dynamicModule", "getDynamicModules", modules);
            // The modules arrive once the thread is gone: it goes in the task's own loop.
            QObject::connect(&releaseModules, &QTimer::timeout, [this] {
                if (!thread)
                    server->releaseGate("modules");
            });
            releaseModules.start(1);
            break;
        }
        case Road::FirstLoginWindow: {
            // The loginCheck reply says this is the customer's first login, which opens the
            // first-login window modally.
            SetGlobalConfig(ConfigKeyName("SYSTEM.USERFIRSTLOGINOKWINDOW"), "True");
            addUser("zhangsan", "pw", true);
            FakeReply first = reply("0");
            first.bodyXml = "<response><items><item name=\"Customer\"><prop name=\"isFirstLogin\">Y</prop>"
                            "</item></items></response>";
            server->script("halvex.securityService", "loginCheck", first);
            // Answered from its own modal loop once the thread has gone there.
            QObject::connect(&answerWindow, &QTimer::timeout, [this] {
                auto *window = qobject_cast<THalvexCustomForm *>(QApplication::activeModalWidget());
                if (!window || thread)
                    return;
                answerWindow.stop();
                freedInLoop = true;
                window->SetModalResult(mrCancel);
            });
            answerWindow.start(1);
            break;
        }
        case Road::SingleUserQuestion: {
            SetGlobalConfig(ConfigKeyName("SYSTEM.SINGLEUSER"), "1");
            SetGlobalConfig(ConfigKeyName("LOGIN.QUERYWHENREPLACEUSER"), "1");
            addUser("olduser", "pw", true);
            FakeReply info = reply("0");
            info.bodyXml = "<response><items><item name=\"HalvexUser\"><prop name=\"userName\">newuser</prop>"
                           "</item></items></response>";
            server->script("halvex.securityService", "getUserInfo", info);
            // Yes replaces olduser with newuser, so this road's session and remembered name are
            // newuser.
            answerInNestedLoop(mrYes);
            break;
        }
        case Road::RegistrationAnsweredNo:
            SetGlobalConfig(ConfigKeyName("LOGIN.ISPROMPTREGISTERUSER"), "true");
            // An unregistered local user with reply 222, answered No. As in the reply table, this
            // logs in locally.
            addUser("zhangsan", "pw", false);
            server->script("halvex.securityService", "loginCheck", reply("222"));
            answerInNestedLoop(mrNo);
            break;
        case Road::CompactWindow:
            addUser("zhangsan", "pw", true);
            break;
        }
    }
    // The answer goes to the scripted presenter. While the question is shown, a nested loop runs
    // until the thread is freed, and its result becomes freedInLoop.
    void answerInNestedLoop(int answer)
    {
        presenter->answer(answer);
        presenter->onShow([this](const TMessageRequest &) { freedInLoop = nestedLoopUntilGone(thread); });
    }
    // The compact window: its task tells the bus; once the thread has gone in the window's own wait, the
    // test answers for the instant-messaging side.
    void compactLogin(const char *user)
    {
        using namespace halvex::msg;
        // Scoped to this call, so the hook is removed when the compact road ends.
        PostedMessages messages;
        TMiniLoginForm form;
        form.SynIMOnlineService = true;
        Child<QCheckBox>(form, "chbRemberPwd")->setChecked(true);
        Child<QLineEdit>(form, "edtUserName")->setText(QString::fromUtf8(user));
        Child<QLineEdit>(form, "edtPassword")->setText(QStringLiteral("pw"));
        QTimer ready;
        QObject::connect(&ready, &QTimer::timeout, [&] {
            // It waits for both the task's notice and the freed thread before answering for the
            // instant-messaging side, so the thread goes inside the window's own wait.
            if (messages.count(WM_MINILOGINDONE) == 0 || thread)
                return;
            ready.stop();
            freedInLoop = true;
            THalvexMessage m;
            m.Msg = WM_IMRENDERONLINESERVICER;
            bool handled = false;
            MessageEventHandler->AppMessage(m, handled);
        });
        ready.start(1);
        form.LogIn();
        // Looked up right after LogIn, while the thread is still the window's child. The guarded
        // pointer then turns null when it is freed.
        thread = form.findChild<TLoginThread *>();
        EXPECT_TRUE(processUntil([&] { return main.refreshes > 0; }));
        EXPECT_FALSE(form.isVisible()) << "the compact window closes after its login";
        sessionUser = HalvexGlobals->CurrentUserName;
        // The compact road has no LogOut, so the global flag is cleared by hand after the
        // session's name is noted.
        HalvexGlobals->LoggedIn = false;
    }

    // Turns null when the thread object is deleted. The timers and the nested loop read it to tell
    // that the thread is gone.
    QPointer<TLoginThread> thread;
    QTimer releaseModules;
    QTimer answerWindow;
    bool freedInLoop = false;
    bool taskRanBefore = false;
    QString sessionUser; // the session's user name once the road ended
};

// Every road must end logged in, with the typed user as the session user and as the remembered
// name, and with "pw" as the remembered password.
TEST_P(LoginRoad, ReachesTheMainWindowWithTheLoginsOwnData)
{
    const RoadCase &c = GetParam();
    prepare(c.road);
    const QString user = QString::fromUtf8(c.user);
    if (c.road == Road::CompactWindow) {
        compactLogin(c.user);
    } else {
        THalvexMainForm mainForm;
        CustomStepLogin login;
        mainForm.HostLoginForm(&login);
        mainForm.ShowForm();
        bool ended = false;
        QObject::connect(&login, &THalvexLoginForm::LoginAttemptEnded, [&] { ended = true; });
        Child<QLineEdit>(login, "edtUserName")->setText(user);
        Child<QLineEdit>(login, "edtPassword")->setText(QStringLiteral("pw"));
        QTest::mouseClick(Child<QPushButton>(login, "imgLogin"), Qt::LeftButton);
        // Found right after the click. A missing thread means the click took a local road, which
        // is not what these roads test.
        thread = login.findChild<TLoginThread *>();
        ASSERT_TRUE(thread) << "an online login";
        // A longer limit, because each road passes through its own loop before the attempt ends.
        ASSERT_TRUE(processUntil([&] { return ended; }, 30000));
        if (c.road == Road::DynamicModules) {
            // The modules road marks no flag of its own. The thread counts as freed in the task's
            // loop if it is gone once the attempt ended, and the custom step must have run once,
            // after the category was written.
            freedInLoop = !thread;
            EXPECT_EQ(login.customSteps, 1) << "the step for descendants runs last in the task";
            EXPECT_TRUE(login.catalogueHeldTheCategory) << "after the modules are written";
            EXPECT_TRUE(HalvexModuleHelper->GetCategoryByName("DC1"));
        }
        EXPECT_TRUE(login.Logic().LoggedIn());
        EXPECT_TRUE(mainForm.isVisible());
        EXPECT_FALSE(login.isVisible());
        sessionUser = HalvexGlobals->CurrentUserName;
        login.LogOut();
    }
    EXPECT_TRUE(freedInLoop) << "the thread went inside the road's own loop";
    EXPECT_EQ(sessionUser, user);
    // Reloaded so the remembered name and password are read from the database.
    HalvexSystemConfig->LoadGlobalConfig();
    EXPECT_EQ(HalvexSystemConfig->LoginName(), user) << "the name the login remembered";
    EXPECT_EQ(HalvexSystemConfig->LoginPassword(), "pw");
}

INSTANTIATE_TEST_SUITE_P(
    Roads, LoginRoad,
    ::testing::Values(RoadCase{"DynamicModules", Road::DynamicModules, "zhangsan"},
                      RoadCase{"FirstLoginWindow", Road::FirstLoginWindow, "zhangsan"},
                      RoadCase{"SingleUserQuestion", Road::SingleUserQuestion, "newuser"},
                      RoadCase{"RegistrationAnsweredNo", Road::RegistrationAnsweredNo, "zhangsan"},
                      RoadCase{"CompactWindow", Road::CompactWindow, "zhangsan"}),
    [](const ::testing::TestParamInfo<RoadCase> &info) { return std::string(info.param.name); });

// The compact window's cancel button during its wait after a login ends that login: logged out, the wait
// left and the window kept for another attempt; closing it then tells nobody of a login.
TEST_F(LoginLogic, CompactCancelAfterALoginLogsOutSoClosingPostsNothing)
{
    using namespace halvex::msg;
    addUser("zhangsan", "pw", true);
    server->script("halvex.securityService", "loginCheck", reply("0"));
    PostedMessages messages;
    const auto count = [&](MessageNumber msg) { return messages.count(msg); };
    // `cancelled` and `closed` keep each step from running twice while the timer keeps firing
    // every millisecond.
    bool cancelled = false, closed = false;
    QTimer steps;
    // A step that misses a widget fails the test and closes the window, which ends its loop.
    const auto step = [](const std::function<void()> &body) {
        if (!failInPlace(body))
            MiniLoginForm->close();
    };
    QObject::connect(&steps, &QTimer::timeout, [&] {
        step([&] {
            TMiniLoginForm &f = *MiniLoginForm;
            // Clicks cancel only after the task's notice was posted once and the cancel button is
            // visible, that is, during the wait after the login.
            if (!cancelled && count(WM_MINILOGINDONE) == 1 &&
                Child<QPushButton>(f, "btnCancel")->isVisible()) {
                cancelled = true;
                QTest::mouseClick(Child<QPushButton>(f, "btnCancel"), Qt::LeftButton);
            } else if (cancelled && !closed && Child<QPushButton>(f, "imgLogin")->isEnabled()) {
                closed = true;
                EXPECT_FALSE(f.Logic().LoggedIn());
                EXPECT_FALSE(HalvexGlobals->LoggedIn);
                EXPECT_FALSE(Child<QPushButton>(f, "btnCancel")->isVisible());
                EXPECT_TRUE(f.isVisible()) << "ready for another attempt";
                f.close();
            }
        });
    });
    // Runs once the modal loop of OnShowMiniLoginForm turns: it types, logs in and starts the step
    // timer.
    QTimer::singleShot(0, qApp, [&] {
        step([&] {
            TMiniLoginForm &f = *MiniLoginForm;
            f.SynIMOnlineService = true;
            Child<QLineEdit>(f, "edtUserName")->setText(QStringLiteral("zhangsan"));
            Child<QLineEdit>(f, "edtPassword")->setText(QStringLiteral("pw"));
            f.LogIn();
            steps.start(1);
        });
    });
    TMiniLoginForm::OnShowMiniLoginForm();
    QCoreApplication::processEvents();
    EXPECT_TRUE(closed);
    // Exactly one notice, from the login itself. The cancel and the closing post none, and the
    // main window is never refreshed.
    EXPECT_EQ(count(WM_MINILOGINDONE), 1) << "only the task's own notice, none for the closing";
    EXPECT_EQ(main.refreshes, 0) << "the cancelled login leaves the main window alone";
    delete MiniLoginForm.data();
}

// The compact window's background: the root's "images/login/minilogin.jpg" when it reads, else the skin's.
TEST_F(LoginLogic, CompactWindowBackgroundFromTheRootElseTheSkin)
{
    const QString previousCommon = COMMON_IMAGE_PATH;
    // Redirected into the test root so the skin's Login.png is the green picture written here. It
    // is restored at the end.
    COMMON_IMAGE_PATH = db->rootPath() + QStringLiteral("images/skin/blue/common/");
    writePng((COMMON_IMAGE_PATH + QStringLiteral("Login.png")).toStdString(), Qt::green);
    // Builds a compact window by class name and samples the middle colour of its background
    // picture.
    const auto background = [] {
        std::unique_ptr<TMiniLoginForm> form(
            CreateHalvexObjectAs<TMiniLoginForm>(QStringLiteral("TMiniLoginForm")));
        return middleColour(Child<QLabel>(*form, "imgSkinLogin")->pixmap());
    };
    EXPECT_EQ(background(), QColor(Qt::green)) << "the skin's";
    const QString own = db->rootPath() + QStringLiteral("images/login/minilogin.jpg");
    QDir().mkpath(QFileInfo(own).path());
    // A file that does not decode as a picture leaves the skin's green.
    QFile broken(own);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    EXPECT_EQ(background(), QColor(Qt::green)) << "a file that does not read leaves the skin's";
    QFile::remove(own);
    // A readable picture at the root's path replaces the skin's. The colour is checked with
    // thresholds rather than exact equality.
    writePng(own.toStdString(), Qt::red);
    const QColor shown = background();
    EXPECT_GT(shown.red(), 200);
    EXPECT_LT(shown.green(), 60);
    COMMON_IMAGE_PATH = previousCommon;
}

TEST(DiskWatchdog, ReportsTheDiskGoneOnceAndStopsWhenDestroyed)
{
    std::atomic<int> checks{0};
    int gone = 0;
    {
        // The check returns true while the counter stays below 3. The first and second checks
        // pass, and the third fails, reports the disk gone once and ends the watch, every 1 ms.
        TRemovableDiskWatchdog watchdog([&] { return ++checks < 3; }, [&] { ++gone; }, 1);
        EXPECT_TRUE(processUntil([&] { return gone > 0; }));
        // Delivers anything still queued before the watchdog is destroyed, so a second report
        // would be counted.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(checks.load(), 3) << "the watch ends with the first failure";

    // A disk that stays: the long wait between checks does not hold up the owner's end.
    std::atomic<int> steady{0};
    // The check always passes and the interval is an hour. Destroying the watchdog after the first
    // check must not wait for the next one.
    auto watchdog =
        std::make_unique<TRemovableDiskWatchdog>([&] { return ++steady > 0; }, [&] { ++gone; }, 3600000);
    ASSERT_TRUE(processUntil([&] { return steady > 0; }));
    watchdog.reset();
    EXPECT_EQ(gone, 1);
}

TEST(LoginTypes, ParsedFromTheConfiguredList)
{
    // "bad" has a single field and is dropped, which leaves three items. "x" is not a number, so
    // its image index is -1, and "99,本地登录" has no image field, so its index is also -1.
    const TLoginTypeList list = TLoginTypeList::Parse("0,服务号码,1,号码;2,手机号码,x;bad;99,本地登录");
    ASSERT_EQ(list.Items.size(), 3u);
    EXPECT_EQ(list.Items[0].ImageIndex, 1);
    EXPECT_EQ(list.Items[1].ImageIndex, -1) << "an image index that is not a number";
    EXPECT_EQ(list.Items[2].Value, "99");
    EXPECT_EQ(list.Items[2].ImageIndex, -1);
    EXPECT_TRUE(list.HidesOfflineLogin);
    // Type 0's caption comes from its fourth field. Type 2 has none and type 3 is not listed, so
    // both fall back to the built-in caption.
    EXPECT_EQ(list.Caption(0), "号码");
    EXPECT_EQ(list.Caption(2), "手机号码") << "no caption field: the built-in one";
    EXPECT_EQ(list.Caption(3), "纳税人识别号");
}

TEST(TrayHint, StaysWithinSixtyFourBytesAndNeverSplitsACharacter)
{
    // The title, then CR LF, then the name with the user in parentheses.
    EXPECT_EQ(THalvexLoginLogic::TrayHint("T", "张三", "zs"), "T\r\n张三(zs)");
    // Forty characters of two GBK bytes each come to 80 bytes, which exceeds 64. The name must
    // therefore be cut and "..." put before "(user)".
    const QString name = QString(40, QChar(u'税'));
    const QString hint = THalvexLoginLogic::TrayHint("Title", name, "user");
    EXPECT_TRUE(hint.endsWith("...(user)"));
    // The hint starts with "Title\r\n" (7 bytes) and ends with "...(user)" (9 bytes). That leaves
    // at most 48 bytes, so at most 24 whole characters of the name fit, and none is cut in half.
    EXPECT_LE(GbkEncode(hint).size(), 64);
    EXPECT_TRUE(hint.startsWith("Title\r\n税"));
    EXPECT_FALSE(hint.contains(QChar::ReplacementCharacter));
}

} // namespace
