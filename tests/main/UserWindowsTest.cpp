// Registration, the profile windows and the post-login task against the fake platform server over
// loopback and a real encrypted database.
#include "framework/core/dm/dmUser.h"
#include "framework/core/service/unitHalvexDynamicModule.h"
#include "framework/core/service/unitHalvexHTTPServiceInvoker.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/login/dlgChangePassword.h"
#include "framework/main/login/dlgFetchPwd.h"
#include "framework/main/login/formHalvexUserRegister.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/login/unitLoginLogic.h"
#include "framework/main/profile/formHalvexReLoginOrdRegisterEntry.h"
#include "framework/main/profile/formHalvexUserInfo.h"
#include "framework/main/unitMainFormPort.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/MainFormPortStandIn.h"
#include "support/QtPrinters.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// The login window's side of the hand-overs, recorded.
struct RecordingLoginView : IHalvexLoginView
{
    // Installs this recorder as the login view and keeps whatever view was installed before. The
    // fixture holds one as a member, so it is in place for the whole of each test.
    RecordingLoginView() { previous = SetHalvexLoginView(this); }
    // Puts the earlier view back, so nothing registered later still reaches this recorder after it
    // is destroyed.
    ~RecordingLoginView() override { SetHalvexLoginView(previous); }
    IHalvexLoginView *previous = nullptr;
    // serviceNo and password keep only the last TakeRegisteredUser call, and passwordBox the last
    // SetPasswordText text. The recorder lives for a whole test, so looping tests clear these
    // fields between cases.
    QString serviceNo, password, passwordBox;
    // One entry per SetIniAppStatus call, in call order. Each started post-login task is expected
    // to add a true and then a false.
    std::vector<bool> iniAppStates;
    void TakeRegisteredUser(const QString &ServiceNo, const QString &Password) override
    {
        // The registration test expects the typed password here, not its digest.
        serviceNo = ServiceNo;
        password = Password;
    }
    // Only the last text is kept. The password-change test expects the new password after a
    // successful change, and an empty string otherwise.
    void SetPasswordText(const QString &Password) override { passwordBox = Password; }
    void SetIniAppStatus(bool Initing) override { iniAppStates.push_back(Initing); }
};

// A widget of a window by its object name.
template <class W> W *Widget(QObject &Window, const char *Name)
{
    // findChild searches the whole subtree by object name. When nothing matches, the EXPECT fails
    // the current test, names the missing widget, and the null pointer is still returned.
    W *widget = Window.findChild<W *>(QString::fromLatin1(Name));
    EXPECT_TRUE(widget) << Name;
    return widget;
}

// The main window's side of the profile windows, recorded.
struct RecordingMainPort : halvex::test::MainFormPortStandIn
{
    // Every Show passed to OnPresenceChanged, in order. After a refused save this must stay empty,
    // and after the accepted one it must hold exactly "away".
    QStringList presences;
    // Counts Logout calls. One ReLoginClick on the re-login entry window must bring it to 1.
    int logouts = 0;
    void Logout() override { ++logouts; }
    void OnPresenceChanged(const QString &Show) override { presences << Show; }
};

// Builds the XPath of one prop of a named item in the request body. For example,
// prop("HalvexUser", "password") gives
// "/root/body/request/items/item[@name='HalvexUser']/prop[@name='password']", which
// FakeRequest::field reads.
std::string prop(const char *group, const char *name)
{
    return std::string("/root/body/request/items/item[@name='") + group + "']/prop[@name='" + name + "']";
}

// Builds a scripted answer from a reply code, with an optional message and body XML that default
// to empty. So reply("0") is a bare success, while every other FakeReply field keeps its default.
FakeReply reply(const char *code, const std::string &message = {}, const std::string &body = {})
{
    FakeReply r;
    r.replyCode = code;
    r.replyMsg = message;
    r.bodyXml = body;
    return r;
}

// Each test gets a fresh database and a fresh fake service, plus the region setting and the user
// globals reset. It also gets a message recorder and a login-view recorder for its whole run.
class UserWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Held by pointer so TearDown can release it explicitly, after the server.
        db = std::make_unique<TestDatabase>();
        // Scripts getRegion on the new server, so every registration form built afterwards can
        // fill its region box.
        startServer();
        // The same value as the ID of the first item in the scripted getRegion reply.
        SetGlobalConfig(ConfigKeyName("SYSTEM.REGIONID"), "33");
        // Each test starts online with no current user (-1). Tests that need a user call login().
        HalvexGlobals->OfflineLogin = false;
        HalvexGlobals->CurrentUser = -1;
    }
    // A fresh server: no requests, nothing queued.
    void startServer()
    {
        // Deletes the cookies kept for the old server's base URL before that server is replaced,
        // so none of them outlives it.
        if (server)
            DelCookie(QString::fromStdString(server->baseUrl()));
        // Assigning to the unique_ptr destroys the previous server only after the new one has
        // started.
        server = StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"));
        // Two regions, where the second has a six-character CODE. The registration test expects
        // them in the combo box as "浙江" and "---杭州".
        server->script("halvex.securityService", "getRegion",
                       reply("0", {},
                             "<response><items><item><ID>33</ID><CODE>33</CODE><NAME>浙江</NAME></item>"
                             "<item><ID>3301</ID><CODE>330101</CODE><NAME>杭州</NAME></item></items>"
                             "</response>"));
    }
    void TearDown() override
    {
        // Undoes what login() and the tests set, so the next test starts with no current user,
        // online, and no cached profile.
        HalvexGlobals->CurrentUser = -1;
        HalvexGlobals->OfflineLogin = false;
        HalvexUserHelper->SetCurrentUserProfile(nullptr);
        // Cookies are removed while the server's base URL is still available, then the server goes
        // before the database.
        DelCookie(QString::fromStdString(server->baseUrl()));
        server.reset();
        db.reset();
    }
    // A logged-in user with password "oldpass1".
    int login(bool registered)
    {
        // Every call creates the same user: name 88000001, password "oldpass1", and an enabled
        // account. Only RegInServ varies, and false makes a user the service does not know.
        THalvexUserProfile p;
        p.userName = QStringLiteral("88000001");
        p.name = QStringLiteral("张三");
        p.password = QStringLiteral("oldpass1");
        p.email = QStringLiteral("zs@example.com");
        p.company = QStringLiteral("某公司");
        p.enabled = true;
        p.RegInServ = registered;
        // CreateUser returns the new row's ID, which then becomes the current user.
        const int id = HalvexUserHelper->CreateUser(p);
        HalvexGlobals->CurrentUser = id;
        HalvexUserHelper->SetCurrentUserProfile(nullptr);
        return id;
    }
    QString storedDigest(int id) const
    {
        // Reads the stored Password column. The password-change test compares it with
        // EncryptPassword digests, never with the typed text.
        return db->scalar("select Password from \"User\" where ID = ?", {id}).toString();
    }
    size_t requestsOf(const char *action) const
    {
        // Counts the received requests whose action equals the given name. For example, after one
        // post-login task run online, requestsOf("getDynamicModules") is 1.
        size_t n = 0;
        for (const FakeRequest &r : server->requests())
            n += r.action == action;
        return n;
    }

    // The packages are started once for the whole suite, not per test.
    static void SetUpTestSuite() { StartSuitePackages(); }
    static void TearDownTestSuite() { StopSuitePackages(); }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
    // Collects the message boxes the windows show. Tests read shown() and last(), and clear it
    // where a case must see only its own boxes.
    ScriptedPresenter presenter;
    RecordingLoginView view;
};

TEST_F(UserWindows, RegistrationSendsTheDigestAndHandsTheNewNumberToTheLoginWindow)
{
    // Success carrying the new service number 88000123, which must reach the login view and the
    // success message.
    server->script("halvex.securityService", "registerUserKestrinV1",
                   reply("0", {},
                         "<response><items><item name=\"HalvexUser\"><prop name=\"userName\">88000123</prop>"
                         "</item></items></response>"));
    THalvexUserRegisterForm form;
    // The same OperateType the login window's register link is expected to set.
    form.OperateType = QStringLiteral("NewUserReg");
    QStringList regions;
    bool disabledWhenUnchecked = false;
    // The callback runs while ShowRegForm is modal and drives the form as a user would.
    whenModal([&](QWidget *) {
        for (int i = 0; i < Child<QComboBox>(form, "cmbRegionNsr")->count(); ++i)
            regions << Child<QComboBox>(form, "cmbRegionNsr")->itemText(i);
        // Unticking the licence box must disable Submit. Ticking it again restores the state the
        // submit below needs.
        Child<QCheckBox>(form, "chkRegisterLicence")->click();
        disabledWhenUnchecked = !Child<QPushButton>(form, "btnSubmit")->isEnabled();
        Child<QCheckBox>(form, "chkRegisterLicence")->click();
        Child<QLineEdit>(form, "edtUserNameNsr")->setText(QStringLiteral("李四"));
        // Surrounding spaces check trimming: the request must carry "某某公司".
        Child<QLineEdit>(form, "edtEName")->setText(QStringLiteral(" 某某公司 "));
        Child<QLineEdit>(form, "edtLoginPwsNsr")->setText(QStringLiteral("secret12"));
        Child<QLineEdit>(form, "edtConfirmPwsNsr")->setText(QStringLiteral("secret12"));
        Child<QLineEdit>(form, "edtEmailNsr")->setText(QStringLiteral("ls@example.com"));
        // Index 1 is the 杭州 item, whose ID 3301 must be sent as the region.
        Child<QComboBox>(form, "cmbRegionNsr")->setCurrentIndex(1);
        Child<QPushButton>(form, "btnSubmit")->click();
        // When the submit did not succeed, the form is closed with cancel so ShowRegForm returns
        // instead of waiting. The assertion below then prints the last message.
        if (form.ModalResult() != mrOk)
            form.SetModalResult(mrCancel);
    });
    EXPECT_EQ(form.ShowRegForm(), mrOk) << presenter.last().Text.toStdString();

    EXPECT_EQ(regions, (QStringList{QStringLiteral("浙江"), QStringLiteral("---杭州")}))
        << "a six-character code gives three dashes";
    EXPECT_TRUE(disabledWhenUnchecked);
    const FakeRequest sent = server->lastRequest();
    ASSERT_EQ(sent.action, "registerUserKestrinV1");
    // The password prop must equal EncryptPassword's digest of what was typed.
    EXPECT_EQ(QString::fromStdString(sent.field(prop("HalvexUser", "password"))),
              TUserDM::EncryptPassword(QStringLiteral("secret12")));
    EXPECT_EQ(sent.xml.find("secret12"), std::string::npos) << "the password itself never leaves";
    EXPECT_EQ(sent.field(prop("HalvexUser", "company")), "某某公司");
    EXPECT_EQ(sent.field(prop("HalvexUser", "region")), "3301");
    EXPECT_EQ(view.serviceNo, QStringLiteral("88000123"));
    EXPECT_EQ(view.password, QStringLiteral("secret12")) << "the login window gets the typed password";
    EXPECT_TRUE(presenter.last().Text.startsWith(QStringLiteral("您已经成功注册服务号码：88000123，")));
}

TEST_F(UserWindows, RegistrationReplyTexts)
{
    // A success body with a service number. The failure case with a message reuses it, to show
    // that a non-zero code wins over a present number.
    const std::string withNumber = "<response><items><item name=\"HalvexUser\"><prop "
                                   "name=\"userName\">88000123</prop></item></items></response>";
    struct Case
    {
        const char *name;
        FakeReply answer;
        bool registered;
        QString error;
    } cases[] = {
        {"success", reply("0", {}, withNumber), true, {}},
        {"success without a number", reply("0"), false, QStringLiteral("注册失败，请稍后再试")},
        {"failure with a message", reply("9", "邮箱已被使用", withNumber), false,
         QStringLiteral("邮箱已被使用")},
        {"failure without a message", reply("9"), false, QStringLiteral("注册失败，请稍后再试")},
        {"no answer",
         [] {
             // Drop makes the server send no answer, which takes the connection-failure path.
             FakeReply r;
             r.answer = FakeAnswer::Drop;
             return r;
         }(),
         false, QStringLiteral("注册失败，连接服务器失败，请稍后再试")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case scripts its own answer for the action before building its form.
        server->script("halvex.securityService", "registerUserKestrinV1", c.answer);
        presenter.clear();
        view.serviceNo.clear();
        THalvexUserRegisterForm form;
        // Called directly because the form is never shown modally here. It fills the region box
        // from the scripted getRegion reply.
        ASSERT_TRUE(form.getRegion());
        Child<QComboBox>(form, "cmbRegionNsr")->setCurrentIndex(0);
        Child<QLineEdit>(form, "edtUserNameNsr")->setText(QStringLiteral("李四"));
        Child<QLineEdit>(form, "edtEName")->setText(QStringLiteral("某某公司"));
        Child<QLineEdit>(form, "edtLoginPwsNsr")->setText(QStringLiteral("secret12"));
        Child<QLineEdit>(form, "edtConfirmPwsNsr")->setText(QStringLiteral("secret12"));
        Child<QLineEdit>(form, "edtEmailNsr")->setText(QStringLiteral("ls@example.com"));
        Child<QLineEdit>(form, "edtMobileNsr")->setText(QStringLiteral("13800000000"));
        // The handler is called directly, so a failure leaves ModalResult at mrNone and only a
        // success sets mrOk.
        form.btnSubmitClick();
        EXPECT_EQ(form.ModalResult(), c.registered ? mrOk : mrNone);
        ASSERT_FALSE(presenter.shown().empty());
        if (c.registered) {
            // The success text must end with the mobile number typed into edtMobileNsr.
            EXPECT_TRUE(presenter.last().Text.endsWith(QStringLiteral("、手机号码(13800000000)登录系统。")));
            EXPECT_EQ(view.serviceNo, QStringLiteral("88000123"));
        } else {
            EXPECT_EQ(presenter.last().Text, c.error);
            EXPECT_EQ(presenter.last().Caption, QStringLiteral("用户注册"));
            EXPECT_TRUE(view.serviceNo.isEmpty());
        }
    }
}

// The test program's folder has no "RegProtocol.txt": one box says which file is missing and where, with or
// without a debugger, and the registration goes on with an empty agreement page.
TEST_F(UserWindows, MissingAgreementIsNamedInOneBoxAndTheRegistrationGoesOn)
{
    // absolutePath normalises the folder as the message is expected to show it.
    const QString folder = QFileInfo(ProgramFolder() + QStringLiteral("RegProtocol.txt")).absolutePath();
    ASSERT_FALSE(QFile::exists(folder + QStringLiteral("/RegProtocol.txt")));
    // The same single box is expected whether or not a debugger is reported.
    for (const bool debugger : {true, false}) {
        SCOPED_TRACE(debugger ? "debugger" : "no debugger");
        // Replaces the debugger query so the form sees the chosen state. It is reset to nullptr
        // after the loop.
        TCatchersMit::SetDebuggerQuery([debugger] { return debugger; });
        presenter.clear();
        THalvexUserRegisterForm form;
        EXPECT_TRUE(Child<QPlainTextEdit>(form, "mmProtocol")->toPlainText().isEmpty());
        // Exactly one box per construction: the missing agreement is never reported twice.
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.last().Kind, TMessageKind::Warning);
        EXPECT_EQ(presenter.last().Caption, QStringLiteral("用户注册"));
        EXPECT_TRUE(presenter.last().Text.contains(QStringLiteral("RegProtocol.txt")));
        EXPECT_TRUE(presenter.last().Text.contains(folder)) << presenter.last().Text.toStdString();
        EXPECT_TRUE(Child<QPushButton>(form, "btnSubmit")->isEnabled());
    }
    TCatchersMit::SetDebuggerQuery(nullptr);
}

// Without a remembered login, the installer's preset credentials of the machine-wide key fill the boxes:
// the password only beside a name. The password is never logged.
TEST_F(UserWindows, PresetCredentialsFillTheLoginBoxes)
{
    TempDir registry;
    // ScopedEnv points HALVEX_REGISTRY_DIR at the temporary folder until the test ends.
    ScopedEnv registryDir("HALVEX_REGISTRY_DIR", registry.str());
    // The edition name set here is part of the key path below.
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXMAINVERSIONNAME"), "StdEdition");
    // Turns remember-password off, so no remembered login competes with the preset values.
    SetGlobalConfig(ConfigKeyName("LOGIN.REMENBERPASSWORD"), "0");
    // Cases: a blank "  " password leaves the box empty, and a password without a name fills
    // neither box.
    const QString key = QStringLiteral("Software\\Halvex\\StdEdition\\user");
    struct Case
    {
        const char *name;
        const char *username;
        const char *password;
        const char *nameBox;
        const char *passwordBox;
    } cases[] = {
        {"name and password", "preset01", "Preset-Secret-9", "preset01", "Preset-Secret-9"},
        {"name only", "preset01", "", "preset01", ""},
        {"blank password", "preset01", "  ", "preset01", ""},
        {"password without a name", "", "Preset-Secret-9", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are written in every case, overwriting the previous case's values.
        WriteRegKeyValue(QStringLiteral("HKEY_LOCAL_MACHINE"), key, QStringLiteral("username"),
                         QString::fromLatin1(c.username));
        WriteRegKeyValue(QStringLiteral("HKEY_LOCAL_MACHINE"), key, QStringLiteral("password"),
                         QString::fromLatin1(c.password));
        // The capture covers the form's construction, and no case's log may contain the preset
        // password, even where the box stays empty.
        ScopedLogCapture log;
        THalvexLoginForm login;
        EXPECT_EQ(Child<QLineEdit>(login, "edtUserName")->text(), c.nameBox);
        EXPECT_EQ(Child<QLineEdit>(login, "edtPassword")->text(), c.passwordBox);
        EXPECT_EQ(log.text().find("Preset-Secret-9"), std::string::npos);
    }
}

TEST_F(UserWindows, LoginWindowLinksOpenTheRecoveryDialogAndTheWizard)
{
    THalvexLoginForm login;
    // Shown so that mouse clicks reach the labels.
    login.show();
    QStringList opened;
    for (QLabel *link :
         {Child<QLabel>(login, "lblFetchPassword"), Child<QLabel>(login, "lblRegisterNotice4")}) {
        // Each dialog is recorded by class name and cancelled, so the click returns and the loop
        // goes on.
        whenModal([&](QWidget *modal) {
            opened << QString::fromLatin1(modal->metaObject()->className());
            static_cast<THalvexCustomForm *>(modal)->SetModalResult(mrCancel);
        });
        QTest::mouseClick(link, Qt::LeftButton);
    }
    EXPECT_EQ(opened,
              (QStringList{QStringLiteral("TFetchPwdDialog"), QStringLiteral("THalvexUserRegisterForm")}));
    // The register link leaves its form in the global HalvexUserRegisterForm, which outlives the
    // test and so is deleted here.
    EXPECT_EQ(HalvexUserRegisterForm->OperateType, QStringLiteral("NewUserReg"));
    delete HalvexUserRegisterForm.data();
}

TEST_F(UserWindows, AnonymousOfflineUserClosesAtOnce)
{
    // No login() here, so CurrentUser is still -1 from SetUp.
    THalvexUserInfoForm form;
    // ShowModal returns after the message without opening the window or sending any request.
    form.ShowModal();
    ASSERT_FALSE(presenter.shown().empty());
    EXPECT_EQ(presenter.last().Text, QStringLiteral("非注册用户无法查看基本资料！"));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(UserWindows, OfflineSessionShowsTheProfileReadOnlyAndCallsNothing)
{
    // A registered user, but offline: the profile comes from the local database only.
    login(true);
    HalvexGlobals->OfflineLogin = true;
    THalvexUserInfoForm form;
    form.show();
    EXPECT_EQ(presenter.last().Text, QStringLiteral("离线登录状态下只能查看基本资料！"));
    EXPECT_FALSE(Widget<QPushButton>(form, "btnOK")->isEnabled());
    EXPECT_FALSE(Widget<QPushButton>(form, "btnApply")->isEnabled());
    EXPECT_FALSE(Widget<QPushButton>(form, "btnCodeButton")->isEnabled());
    // The password button is hidden, not just disabled.
    EXPECT_FALSE(Widget<QPushButton>(form, "btnPassword")->isVisible());
    EXPECT_EQ(Widget<QLineEdit>(form, "edtCompanyName")->text(), QStringLiteral("某公司"))
        << "the local profile is shown";
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(UserWindows, ProfileOfAUserTheServiceDoesNotKnowIsNotSaved)
{
    // RegInServ is false, so the service does not know this user.
    const int id = login(false);
    THalvexUserInfoForm form;
    form.show();
    Widget<QLineEdit>(form, "edtName")->setText(QStringLiteral("王五"));
    presenter.clear();
    // OK must neither send modifyUser nor change the local name, and the window stays open.
    Widget<QPushButton>(form, "btnOK")->click();
    EXPECT_EQ(requestsOf("modifyUser"), 0u);
    EXPECT_EQ(HalvexUserHelper->GetUserProfile(id)->name, QStringLiteral("张三"));
    EXPECT_TRUE(presenter.shown().empty()) << "no success message";
    EXPECT_TRUE(form.isVisible());
}

// What a save sends for the birthday and the industry: no invented birthday for a user who never set
// one, and the service's industry kept when the code table does not list it.
TEST_F(UserWindows, ProfileSaveSendsNoInventedBirthdayAndKeepsAnUnlistedIndustry)
{
    // Only I01 is listed, so X99 in the first case is an unlisted industry.
    db->exec("insert into CodeTable (Name, Code, Description) values ('HALVEX.INDUSTRY', 'I01', '制造业')");
    struct Case
    {
        const char *name;
        const char *serviceBirthday; // "" none
        const char *serviceIndustry;
        const char *pickedBirthday; // set by the user; nullptr: untouched
        const char *sentBirthday, *sentIndustry;
    } cases[] = {
        {"never set, unlisted industry", "", "X99", nullptr, "", "X99"},
        {"never set, picked now", "", "I01", "1990-05-06", "1990-05-06", "I01"},
        {"stored by the service", "1985-01-02", "", nullptr, "1985-01-02", ""},
    };
    // One user for all cases. Each case builds its own window over its own scripted getUserInfo
    // reply.
    login(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The birthday and industry props are filled from the case, so an empty string gives an
        // empty element.
        FakeReply info = reply("0", {},
                               std::string("<response><items><item name=\"HalvexUser\">"
                                           "<prop name=\"userName\">88000001</prop>"
                                           "<prop name=\"company\">某公司</prop>"
                                           "<prop name=\"email\">zs@example.com</prop>"
                                           "<prop name=\"name\">张三</prop>"
                                           "<prop name=\"birthday\">") +
                                   c.serviceBirthday + "</prop><prop name=\"industry\">" + c.serviceIndustry +
                                   "</prop></item></items></response>");
        server->script("halvex.securityService", "getUserInfo", info);
        server->script("halvex.securityService", "modifyUser", reply("0"));
        THalvexUserInfoForm form;
        form.show();
        // Only a case with pickedBirthday touches the date box; the others save what the service
        // sent.
        if (c.pickedBirthday)
            Widget<QDateEdit>(form, "edtBirthday")
                ->setDate(QDate::fromString(QString::fromLatin1(c.pickedBirthday), Qt::ISODate));
        Widget<QPushButton>(form, "btnApply")->click();
        ASSERT_EQ(server->lastRequest().action, "modifyUser") << presenter.last().Text.toStdString();
        const FakeRequest sent = server->lastRequest();
        // The expected value goes through DateToStr. For example, "1990-05-06" becomes DateToStr
        // of that date, while "" gives an invalid QDate and so an empty string.
        EXPECT_EQ(QString::fromStdString(sent.field(prop("HalvexUser", "birthday"))),
                  QDate::fromString(QString::fromLatin1(c.sentBirthday), Qt::ISODate).isValid()
                      ? DateToStr(QDate::fromString(QString::fromLatin1(c.sentBirthday), Qt::ISODate))
                      : QString());
        EXPECT_EQ(sent.field(prop("HalvexUser", "industry")), c.sentIndustry);
    }
}

// The main window hears of a saved profile (to show the presence again) and of the re-login window's
// logout through its port; a profile that is not saved tells it nothing.
TEST_F(UserWindows, ProfileWindowsReachTheMainWindowThroughItsPort)
{
    // Created before the windows so that every port call they make is recorded.
    RecordingMainPort main;
    // The presence an accepted save must report. It is cleared at the end so later tests do not
    // see it.
    HalvexGlobals->LoginState = QStringLiteral("away");
    // The first Apply is refused with code 3, and the message "refused" must be shown as it is.
    server->script("halvex.securityService", "modifyUser", reply("3", "refused"));
    login(true);
    THalvexUserInfoForm form;
    form.show();
    Widget<QPushButton>(form, "btnApply")->click();
    EXPECT_EQ(presenter.last().Text, QStringLiteral("refused"));
    EXPECT_TRUE(main.presences.isEmpty()) << "a refused save changes no presence";

    // Rescripting to success makes the second Apply on the same window count as a saved profile.
    server->script("halvex.securityService", "modifyUser", reply("0"));
    Widget<QPushButton>(form, "btnApply")->click();
    EXPECT_EQ(main.presences, QStringList{QStringLiteral("away")});

    THalvexReLoginOrdRegisterEntryForm entry;
    entry.show();
    // Re-login must log out through the port exactly once and hide the entry window.
    entry.ReLoginClick();
    EXPECT_EQ(main.logouts, 1);
    EXPECT_FALSE(entry.isVisible());
    HalvexGlobals->LoginState.clear();
}

// A profile window whose hook refuses the local change.
class TRefusingUserInfoForm : public THalvexUserInfoForm
{
public:
    // Refusing after the service has accepted forces the window to set the service password back.
    bool DoBeforeChangePassword(const QString &, const QString &, const QString &) override { return false; }
};

TEST_F(UserWindows, PasswordChangeOfTheProfileWindow)
{
    // Remember-password on, so a successful change stores the new password in the configuration.
    SetGlobalConfig(ConfigKeyName("LOGIN.REMENBERPASSWORD"), "1");
    const QString oldDigest = TUserDM::EncryptPassword(QStringLiteral("oldpass1"));
    const QString newDigest = TUserDM::EncryptPassword(QStringLiteral("newpass1"));
    struct Case
    {
        const char *name;
        // Answers are queued in call order: the second one answers the set-back call.
        std::vector<FakeReply> answers; // modifyPassword, in order
        bool refuse;
        bool changed;
        size_t calls;
        QString lastText;
    } cases[] = {
        {"the service refuses", {reply("3", "旧密码错误")}, false, false, 1, QStringLiteral("旧密码错误")},
        {"the service changes it",
         {reply("0")},
         false,
         true,
         1,
         QStringLiteral("密码修改成功，请小心保管新密码！")},
        {"the hook refuses: set back", {reply("0"), reply("0")}, true, false, 2, {}},
        {"the hook refuses and the set-back fails",
         {reply("0"), reply("5")},
         true,
         false,
         2,
         QStringLiteral("修改用户密码出错!")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the user table lets login() create the user fresh for each case.
        db->exec("delete from \"User\"");
        // A new server per case, so requests().front() is this case's first modifyPassword.
        startServer();
        for (const FakeReply &answer : c.answers)
            server->enqueue("halvex.securityService", "modifyPassword", answer);
        // Cleared so only a successful change can leave a stored login password.
        SetGlobalConfig(ConfigKeyName("LOGIN.LOGINPASSWORD"), "");
        view.passwordBox.clear();
        presenter.clear();
        const int id = login(true);
        // The refusing subclass is chosen only for the cases where the hook says no.
        std::unique_ptr<THalvexUserInfoForm> form =
            c.refuse ? std::make_unique<TRefusingUserInfoForm>() : std::make_unique<THalvexUserInfoForm>();
        Widget<QLineEdit>(*form, "edtOldPassword")->setText(QStringLiteral("oldpass1"));
        Widget<QLineEdit>(*form, "edtPassword1")->setText(QStringLiteral("newpass1"));
        Widget<QLineEdit>(*form, "edtPassword2")->setText(QStringLiteral("newpass1"));
        ScopedLogCapture log;
        // Called directly, without showing the window.
        form->btnCodeButtonClick();

        ASSERT_EQ(requestsOf("modifyPassword"), c.calls);
        // The first call always carries the old and new digests. The typed passwords must never be
        // sent.
        const FakeRequest first = server->requests().front();
        EXPECT_EQ(QString::fromStdString(first.field("/root/body/request/encryptedOldLoginPassword")),
                  oldDigest);
        EXPECT_EQ(QString::fromStdString(first.field("/root/body/request/encryptedNewLoginPassword")),
                  newDigest);
        if (c.calls == 2) {
            EXPECT_EQ(QString::fromStdString(
                          server->lastRequest().field("/root/body/request/encryptedNewLoginPassword")),
                      oldDigest)
                << "the set-back swaps the digests";
        }
        // The local digest changes only when the service changed the password and the hook agreed.
        EXPECT_EQ(storedDigest(id), c.changed ? newDigest : oldDigest);
        EXPECT_EQ(HalvexSystemConfig->LoginPassword(), c.changed ? QStringLiteral("newpass1") : QString());
        EXPECT_EQ(view.passwordBox, c.changed ? QStringLiteral("newpass1") : QString());
        if (!c.lastText.isEmpty()) {
            EXPECT_EQ(presenter.last().Text, c.lastText);
        } else {
            EXPECT_TRUE(presenter.shown().empty());
        }
        // The log names the failed set-back only in the case where the second call fails.
        EXPECT_EQ(log.text().find("could not be set back") != std::string::npos,
                  c.lastText == QStringLiteral("修改用户密码出错!"));
        EXPECT_EQ(log.text().find("newpass1"), std::string::npos) << "no password is logged";
    }
}

TEST_F(UserWindows, PasswordDialogReportsARefusedChangeAsAFailure)
{
    // A user unknown to the service, so the dialog's outcome depends only on the old password and
    // the hook.
    login(false);
    struct Case
    {
        const char *name;
        const char *old;
        int result;
    } cases[] = {{"wrong old password: stays open", "wrong", mrNone}, {"changed", "oldpass1", mrOk}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built without being shown; btnOK->click() runs its handler directly.
        TChangePasswordDialog dialog;
        dialog.edtOldPassword->setText(QString::fromUtf8(c.old));
        dialog.edtPassword1->setText(QStringLiteral("newpass2"));
        dialog.edtPassword2->setText(QStringLiteral("newpass2"));
        dialog.btnOK->click();
        EXPECT_EQ(dialog.ModalResult(), c.result);
    }
    // A hook that refuses leaves the password as it was, and the caller learns it.
    struct TRefusing : TChangePasswordDialog
    {
        bool DoBeforeChangePassword(const QString &, const QString &, const QString &) override
        {
            return false;
        }
    } refusing;
    // "newpass2" is the password after the second case, so the old password is right here and only
    // the hook refuses.
    refusing.edtOldPassword->setText(QStringLiteral("newpass2"));
    refusing.edtPassword1->setText(QStringLiteral("newpass3"));
    refusing.edtPassword2->setText(QStringLiteral("newpass3"));
    refusing.btnOK->click();
    // mrCancel, not mrOk, tells the caller that nothing was changed.
    EXPECT_EQ(refusing.ModalResult(), mrCancel);
    // The password is still the one from before the refused change.
    EXPECT_TRUE(HalvexUserHelper->CheckPassword(HalvexGlobals->CurrentUser, QStringLiteral("newpass2")));
}

TEST_F(UserWindows, PasswordRecovery)
{
    struct Case
    {
        const char *name;
        QString email;
        FakeReply answer;
        int result;
        QString text;
        size_t calls;
    } cases[] = {
        {"both boxes empty", QString(), reply("0"), mrNone, QStringLiteral("电子邮箱地址不能为空，请填写。"),
         0},
        {"failure", QStringLiteral(" a@b.cn "), reply("7"), mrNone, QStringLiteral("取回密码失败！"), 1},
        {"failure with a message", QStringLiteral("a@b.cn"), reply("7", "邮箱不存在"), mrNone,
         QStringLiteral("邮箱不存在"), 1},
        {"success", QStringLiteral("a@b.cn"), reply("0"), mrOk,
         QStringLiteral("新的密码已经发送到您的电子邮箱，请注意查收邮件。"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so the request count and lastRequest belong to this case only.
        server->clearRequests();
        server->script("halvex.securityService", "fetchPassword", c.answer);
        TFetchPwdDialog dialog;
        dialog.edtEmail->setText(c.email);
        // An empty email stops at the check, before any request is sent.
        dialog.btnOK->click();
        EXPECT_EQ(dialog.ModalResult(), c.result);
        EXPECT_EQ(presenter.last().Text, c.text);
        EXPECT_EQ(presenter.last().Caption, QStringLiteral("取回密码"));
        ASSERT_EQ(requestsOf("fetchPassword"), c.calls);
        if (c.calls) {
            EXPECT_EQ(server->lastRequest().field("/root/body/request/userEmail"), "a@b.cn");
        }
    }
}

TEST_F(UserWindows, PostLoginTaskFetchesTheDynamicModulesOnceAndNotOffline)
{
    // Turns dynamic modules on, so an online post-login task may fetch them.
    SetGlobalConfig(ConfigKeyName("SYSTEM.ISDYNAMICMODULE"), "1");
    THalvexLoginLogic logic;
    // The status reports go to the recorder, which gets a true and then a false for each run that
    // starts.
    logic.View = &view;
    // Resets the static flag, because it is what limits the fetch to once in a run.
    THalvexLoginLogic::IniAppStarted = false;
    HalvexGlobals->OfflineLogin = true;
    logic.StartIniAppThread();
    EXPECT_EQ(requestsOf("getDynamicModules"), 0u) << "an offline session fetches nothing";

    THalvexLoginLogic::IniAppStarted = false;
    HalvexGlobals->OfflineLogin = false;
    login(true);
    logic.StartIniAppThread();
    EXPECT_EQ(requestsOf("getDynamicModules"), 1u);
    // A second call without resetting the flag neither fetches nor reports a status.
    logic.StartIniAppThread();
    EXPECT_EQ(requestsOf("getDynamicModules"), 1u) << "once in a run";
    // Two pairs: the offline run reports too, even though it fetches nothing.
    EXPECT_EQ(view.iniAppStates, (std::vector<bool>{true, false, true, false}));
}

TEST_F(UserWindows, FirstLoginWindowShowsOnlyWhenTheServiceAndTheSettingAgree)
{
    login(true);
    const QString note = QStringLiteral("尊敬的用户，为了确保您获得更好的服务");
    struct Case
    {
        bool firstLogin;
        const char *setting;
        bool shown;
    } cases[] = {{true, "True", true}, {true, "False", false}, {false, "True", false}, {true, "true", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.firstLogin ? " first" : " later"));
        SetGlobalConfig(ConfigKeyName("SYSTEM.USERFIRSTLOGINOKWINDOW"), QString::fromLatin1(c.setting));
        THalvexLoginLogic logic;
        logic.IsFirstLogin = c.firstLogin;
        THalvexLoginLogic::IniAppStarted = false;
        presenter.clear();
        // A cancelling handler is set only where the window is expected, so the modal loop
        // returns.
        if (c.shown)
            whenModal(
                [](QWidget *modal) { static_cast<THalvexCustomForm *>(modal)->SetModalResult(mrCancel); });
        logic.StartIniAppThread();
        // Counts as shown when any recorded message starts with the note's opening words.
        const bool shown = std::any_of(presenter.shown().begin(), presenter.shown().end(),
                                       [&](const TMessageRequest &r) { return r.Text.startsWith(note); });
        EXPECT_EQ(shown, c.shown);
    }
}

} // namespace
