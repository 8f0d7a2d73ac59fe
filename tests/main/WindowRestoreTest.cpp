// Windows that prepare themselves when opened keep what was typed across a minimise: the restore's
// show (spontaneous) is not an opening, and the login windows do not log in again. Real windows under the
// offscreen platform, a real database and the fake platform server.
#include "framework/core/service/unitHalvexAccount.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/accounts/formHalvexAccountManager.h"
#include "framework/main/login/dlgChangePassword.h"
#include "framework/main/login/dlgFetchPwd.h"
#include "framework/main/login/dlgNewUser.h"
#include "framework/main/login/formHalvexUserRegister.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/login/formMiniLogin.h"
#include "framework/main/profile/formHalvexUserInfo.h"
#include "framework/main/window/formMain.h"
#include "packages/halvex_main/HalvexMainPackage.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/MainFormPortStandIn.h"
#include "support/QtPrinters.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace halvex::test;

namespace {

// Each test gets a fresh test database, a fake platform server that answers the region lookup, and
// a current user 88000001 linked to a single account; the halvex_main package is started once for
// the whole suite rather than per test.
class WindowRestore : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once before the first SetUp of the suite and is undone by StopSuitePackages in
        // TearDownTestSuite.
        StartSuitePackages({{"halvex_main", halvex_main_initialize, halvex_main_finalize}});
    }
    static void TearDownTestSuite() { StopSuitePackages(); }

    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        // The fake server answers under the security service setting, so the windows' calls to
        // halvex.securityService get the replies scripted with server->script.
        server = StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"));
        SetGlobalConfig(ConfigKeyName("SYSTEM.REGIONID"), "33");
        FakeReply regions;
        regions.replyCode = "0";
        // Two regions, 33 and its child 3301, so the registration window's region box fills with
        // exactly two entries, as the region test checks.
        regions.bodyXml = "<response><items><item><ID>33</ID><CODE>33</CODE><NAME>浙江</NAME></item>"
                          "<item><ID>3301</ID><CODE>330101</CODE><NAME>杭州</NAME></item></items></response>";
        server->script("halvex.securityService", "getRegion", regions);
        HalvexGlobals->OfflineLogin = false;
        THalvexUserProfile user;
        user.userName = QStringLiteral("88000001");
        user.name = QStringLiteral("张三");
        user.password = QStringLiteral("oldpass1");
        user.email = QStringLiteral("zs@example.com");
        user.enabled = true;
        user.RegInServ = true;
        // The created user becomes the current one; its name 张三 is what the profile window shows
        // again after it is hidden and reopened.
        HalvexGlobals->CurrentUser = HalvexUserHelper->CreateUser(user);
        // Cleared here and again in TearDown so that no test starts with a profile cached by an
        // earlier one.
        HalvexUserHelper->SetCurrentUserProfile(nullptr);
        // One account, so the manager opens on its card.
        const int account = HalvexAccountHelper->InsertAccount(QStringLiteral("企业A1"), QStringLiteral("A1"),
                                                               QString(), QString(), QStringLiteral("0"));
        // With the user linked to just this account, the manager opens on its card, and 企业A1 is
        // the full name it shows when opened again.
        HalvexAccountHelper->LinkUserAccount(HalvexGlobals->CurrentUser, account);
    }
    void TearDown() override
    {
        // Puts back the globals SetUp changed, then drops the fake server and the database made
        // for this test.
        HalvexGlobals->CurrentUser = -1;
        HalvexUserHelper->SetCurrentUserProfile(nullptr);
        server.reset();
        db.reset();
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
    ScriptedPresenter presenter;
};

// Factory for windows built by their default constructor; each call makes a new window, owned by
// the caller.
template <class W> std::function<QWidget *()> make()
{
    return [] { return new W; };
}

// Yields null when the manager has no active account card, so the test's ASSERT_NE stops the case
// instead of dereferencing it.
QLineEdit *managerFullName(QWidget &w)
{
    auto &manager = static_cast<THalvexAccountManagerForm &>(w);
    return manager.ActiveAccountEditor() ? manager.ActiveAccountEditor()->edtFullName : nullptr;
}

TEST_F(WindowRestore, TypedDataSurvivesAMinimiseAndTheNextOpeningPreparesTheWindow)
{
    // whenOpenedAgain is the text expected after a hide and show: empty for windows that clear
    // their boxes, a stored value for windows that reload theirs from the data.
    struct Case
    {
        const char *name;
        std::function<QWidget *()> make;
        // The box typed into (as the window holds it now).
        std::function<QLineEdit *(QWidget &)> box;
        QString whenOpenedAgain;
    } cases[] = {
        {"registration",
         [] {
             auto *w = new THalvexUserRegisterForm;
             // The registration window is set to its new-user mode before it is shown.
             w->OperateType = QStringLiteral("NewUserReg");
             return w;
         },
         [](QWidget &w) { return Child<QLineEdit>(w, "edtEName"); }, QString()},
        {"profile", make<THalvexUserInfoForm>(),
         [](QWidget &w) { return w.findChild<QLineEdit *>(QStringLiteral("edtName")); },
         QStringLiteral("张三")},
        {"password recovery", make<TFetchPwdDialog>(),
         [](QWidget &w) { return static_cast<TFetchPwdDialog &>(w).edtEmail; }, QString()},
        {"account manager", make<THalvexAccountManagerForm>(), managerFullName, QStringLiteral("企业A1")},
        {"password change", make<TChangePasswordDialog>(),
         [](QWidget &w) { return static_cast<TChangePasswordDialog &>(w).edtOldPassword; }, QString()},
        {"new local user", make<TNewUserDialog>(),
         [](QWidget &w) { return static_cast<TNewUserDialog &>(w).edtUserName; }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The window is deleted at the end of each pass, so every case starts from a newly built
        // window.
        std::unique_ptr<QWidget> w(c.make());
        w->show();
        ASSERT_NE(c.box(*w), nullptr);
        // keyClicks adds to what the box already holds; for the profile box, which opens holding
        // 张三, typed is 张三typed 1, and the next check confirms the keys landed that way.
        const QString typed = c.box(*w)->text() + QStringLiteral("typed 1");
        QTest::keyClicks(c.box(*w), QStringLiteral("typed 1"));
        ASSERT_EQ(c.box(*w)->text(), typed);

        // The restore's show is spontaneous, so the window must not treat it as an opening and
        // reset its boxes.
        w->showMinimized();
        ASSERT_TRUE(w->isMinimized());
        w->showNormal();
        ASSERT_FALSE(w->isMinimized());
        ASSERT_TRUE(w->isVisible());
        EXPECT_EQ(c.box(*w)->text(), typed) << "a restore keeps what was typed";

        // A hide followed by a show is a real opening, after which the window prepares itself and
        // the typed text is gone.
        w->hide();
        w->show();
        // The box is fetched again rather than kept, since preparing the window may change which
        // box the lookup returns.
        ASSERT_NE(c.box(*w), nullptr);
        EXPECT_EQ(c.box(*w)->text(), c.whenOpenedAgain) << "opened again, the window prepares itself";
    }
}

// The registration's region: a restore keeps the one chosen; opened again, the first is chosen.
TEST_F(WindowRestore, RegistrationKeepsTheChosenRegionUntilOpenedAgain)
{
    THalvexUserRegisterForm form;
    form.OperateType = QStringLiteral("NewUserReg");
    form.show();
    ASSERT_EQ(Child<QComboBox>(form, "cmbRegionNsr")->count(), 2);
    Child<QComboBox>(form, "cmbRegionNsr")->setCurrentIndex(1);
    // Switches the window to its protocol page, which a restore must leave in place.
    form.lblReadLicenceClick();
    form.showMinimized();
    form.showNormal();
    EXPECT_EQ(Child<QComboBox>(form, "cmbRegionNsr")->currentIndex(), 1);
    EXPECT_EQ(form.pagesMain->currentIndex(), THalvexUserRegisterForm::kProtocolPage)
        << "the page being read stays";
    form.hide();
    form.show();
    // Opened again, the region box goes back to its first entry and the window to its data page.
    EXPECT_EQ(Child<QComboBox>(form, "cmbRegionNsr")->currentIndex(), 0);
    EXPECT_EQ(form.pagesMain->currentIndex(), THalvexUserRegisterForm::kDataPage);
}

// The thread messages posted while it lives.
struct PostedMessages
{
    // Swaps in a hook that records the number of every message passed to it and restores the
    // earlier hook on destruction; the hook captures this, so the object must not be copied or
    // moved while it lives.
    PostedMessages()
    {
        previous = halvex::msg::SetApplicationMessageHook(
            [this](halvex::msg::THalvexMessage &m, bool &) { posted.push_back(m.Msg); });
    }
    ~PostedMessages() { halvex::msg::SetApplicationMessageHook(previous); }
    long count(halvex::msg::MessageNumber msg) const { return std::count(posted.begin(), posted.end(), msg); }
    std::vector<halvex::msg::MessageNumber> posted;
    halvex::msg::ApplicationMessageHook previous;
};

// A restore from a minimise is no showing of a login window: an automatic login that came back does not
// start again (alone or embedded in the main window), and the compact window waiting after its login stays
// logged in, so it tells of the login once it closes.
TEST_F(WindowRestore, ARestoreIsNoShowingOfTheLoginWindows)
{
    using namespace halvex::msg;
    // A main-window port that reports it is not yet set up, for the login window shown on its own.
    struct NotInitializedMain : MainFormPortStandIn
    {
        bool Inited() const override { return false; }
    };
    const auto restore = [](QWidget &w) {
        w.showMinimized();
        EXPECT_TRUE(w.isMinimized());
        w.showNormal();
        EXPECT_FALSE(w.isMinimized());
    };
    // Makes the startup parameters ask for an automatic login and returns the earlier ones, which
    // each case puts back at its end.
    const auto automaticStart = [] {
        return SetStartupParams([] { return QStringList{"HALVEXANLG=True"}; });
    };
    struct Case
    {
        const char *name;
        std::function<void()> run;
    } cases[] = {
        {"automatic login came back",
         [&] {
             const THalvexStartupParams previous = automaticStart();
             NotInitializedMain port;
             THalvexLoginForm login;
             login.show();
             // An active tmrAutoLogin after show is how the test sees that an automatic login was
             // scheduled.
             QTimer *timer = Child<QTimer>(login, "tmrAutoLogin");
             ASSERT_TRUE(timer->isActive()) << "shown for an automatic login";
             timer->stop(); // it fired, and the login came back
             restore(login);
             EXPECT_FALSE(timer->isActive()) << "no second automatic login";
             login.hide();
             login.show();
             EXPECT_TRUE(timer->isActive()) << "shown again, the window is shown";
             // Stopped so the automatic login does not fire after this case ends.
             timer->stop();
             SetStartupParams(previous);
         }},
        {"embedded in the main window",
         [&] {
             const THalvexStartupParams previous = automaticStart();
             THalvexMainForm mainForm;
             THalvexLoginForm login;
             // The login window lives inside the main window, so the minimise and restore go to
             // the main window, and the login inside must stay shown without scheduling another
             // login.
             mainForm.HostLoginForm(&login);
             mainForm.ShowForm();
             QTimer *timer = Child<QTimer>(login, "tmrAutoLogin");
             ASSERT_TRUE(timer->isActive()) << "shown for an automatic login";
             timer->stop();
             restore(mainForm);
             EXPECT_TRUE(login.isVisible());
             EXPECT_FALSE(timer->isActive()) << "no second automatic login";
             SetStartupParams(previous);
         }},
        {"compact window waiting after its login",
         [&] {
             FakeReply accepted;
             accepted.replyCode = "0";
             // Reply code 0 accepts the login check, so the compact window's login succeeds.
             server->script("halvex.securityService", "loginCheck", accepted);
             MainFormPortStandIn port;
             PostedMessages messages;
             bool restored = false;
             QTimer steps;
             // Polled every millisecond once the login has started; it acts only once, at the
             // first tick that finds one WM_MINILOGINDONE posted and the cancel button visible,
             // which is the window waiting after its login.
             QObject::connect(&steps, &QTimer::timeout, [&] {
                 TMiniLoginForm &f = *MiniLoginForm;
                 if (restored || messages.count(WM_MINILOGINDONE) != 1 ||
                     !Child<QPushButton>(f, "btnCancel")->isVisible())
                     return;
                 restored = true;
                 restore(f);
                 EXPECT_TRUE(f.Logic().LoggedIn());
                 EXPECT_TRUE(Child<QPushButton>(f, "btnCancel")->isVisible()) << "still waiting";
                 THalvexMessage ready;
                 // Sent through the message handler as the online service's notice that the window
                 // is waiting for, since SynIMOnlineService was set before the login.
                 ready.Msg = WM_IMRENDERONLINESERVICER;
                 bool handled = false;
                 MessageEventHandler->AppMessage(ready, handled);
             });
             // Queued before the window is shown, so it runs from event processing once
             // MiniLoginForm exists, and fills in and submits the login.
             QTimer::singleShot(0, qApp, [&] {
                 TMiniLoginForm &f = *MiniLoginForm;
                 f.SynIMOnlineService = true;
                 Child<QLineEdit>(f, "edtUserName")->setText(QStringLiteral("88000001"));
                 Child<QLineEdit>(f, "edtPassword")->setText(QStringLiteral("oldpass1"));
                 f.LogIn();
                 steps.start(1);
             });
             TMiniLoginForm::OnShowMiniLoginForm();
             QCoreApplication::processEvents();
             EXPECT_TRUE(restored);
             // Two notices: the one counted before the restore, and the one the window posts when
             // it closes.
             EXPECT_EQ(messages.count(WM_MINILOGINDONE), 2) << "the task's notice, and the one after closing";
             // The window is deleted through its guarded pointer, and LoggedIn is cleared so the
             // next case does not start logged in.
             delete MiniLoginForm.data();
             HalvexGlobals->LoggedIn = false;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before every case and once after the last, so login counts from one case do not
        // reach the next case or test.
        HalvexGlobals->LoginTimes = 0;
        c.run();
    }
    HalvexGlobals->LoginTimes = 0;
}

} // namespace
