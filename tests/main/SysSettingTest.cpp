/*
 * Exercises the system settings dialog THalvexSysSettingDlg, the configuration form
 * THalvexSystemConfigForm and its grid THalvexConfigGrid, the proxy connection test and the
 * address test. Every test runs against a fresh database and scripted message boxes. The
 * SysSetting fixture starts the core and main-shell packages once per suite. Then, for each test,
 * it builds a database, points XDG_CONFIG_HOME at a folder under its root and reloads the global
 * config before making the presenter. Tests drive widgets found by object name, then read back the
 * rows stored in SystemConfig, the values HalvexSystemConfig now reports and the texts of the
 * boxes shown. Modal windows are handled by callbacks registered with whenModal before the call
 * that opens them.
 */
#include "framework/core/service/unitHalvexBaseService.h"
#include "framework/core/ui/HalvexPropertyGrid.h"
#include "framework/core/ui/formPerndConsole.h"
#include "framework/core/ui/unitPernd.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/settings/dlgSysSetting.h"
#include "framework/main/settings/formSystemConfig.h"
#include "framework/main/window/formMain.h"
#include "packages/halvex_main/HalvexMainPackage.h"
#include "products/tresk/ui/treskImage.h"
#include "support/ConfigFixture.h"
#include "support/Guards.h"
#include "support/LoopbackServers.h"
#include "support/QtPrinters.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// The core and main-shell packages, a real root and database, a scripted presenter and a private
// configuration folder (the run-at-start-up entry goes there).
class SysSetting : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StartSuitePackages({{"halvex_main", halvex_main_initialize, halvex_main_finalize}});
    }
    static void TearDownTestSuite() { StopSuitePackages(); }

    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        // Entries written under XDG_CONFIG_HOME go to a folder inside this test's root.
        config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (db->rootPath() + "config").toStdString());
        // Loads the global values from the new database before any test reads them.
        HalvexSystemConfig->LoadGlobalConfig();
        presenter = std::make_unique<ScriptedPresenter>();
    }
    void TearDown() override
    {
        // The dialog goes first, then the presenter, the environment and the database, the reverse
        // of their creation. Deleting a null pointer does nothing, so tests that made no dialog
        // pass through.
        delete HalvexSysSettingDlg.data();
        presenter.reset();
        config.reset();
        db.reset();
    }
    // The value as the table holds it (protected values in their stored form).
    QString stored(const QString &category, const QString &name) const
    {
        return db
            ->scalar("select Value from SystemConfig where UserID = 0 and Category = ? and Name = ?",
                     {category, name})
            .toString();
    }
    std::vector<QString> boxes() const
    {
        std::vector<QString> texts;
        for (const TMessageRequest &request : presenter->shown())
            texts.push_back(request.Text);
        return texts;
    }
    // The dialog as the main window makes it, shown (loaded) but not modal.
    THalvexSysSettingDlg &dialog()
    {
        // The dialog is stored in the global that the rest of the program reads and TearDown
        // deletes. afterConstruction runs before show, and showing is what loads the values.
        HalvexSysSettingDlg = new THalvexSysSettingDlg;
        HalvexSysSettingDlg->afterConstruction();
        HalvexSysSettingDlg->show();
        return *HalvexSysSettingDlg;
    }
    static QStringList lines(TPerndConsoleForm *console)
    {
        // The console's text split into lines; a blank line between entries appears as an empty
        // string.
        return console->memoInfo->toPlainText().split(QLatin1Char('\n'));
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ScopedEnv> config;
    std::unique_ptr<ScriptedPresenter> presenter;
};

TEST_F(SysSetting, ConfigurationGridShowsDefaultsSkipsInternalRowsAndSavesByTheRowsOwnKey)
{
    // Category rows in CodeTable give the captions the grid groups its rows under, here 测试A and
    // 测试B.
    db->exec("insert into CodeTable (Name, Code, Description) values ('SYSCAT.TESTA', 'TESTA', '测试A')");
    db->exec("insert into CodeTable (Name, Code, Description) values ('SYSCAT.TESTB', 'TESTB', '测试B')");
    const auto row = [&](const char *category, const char *name, const char *dflt, const char *value,
                         bool internal) {
        db->exec("insert into SystemConfig (UserID, Category, Name, Label, Description, DefaultValue, Value, "
                 "Internal) values (0, ?, ?, ?, 'hint', ?, ?, ?)",
                 {category, name, QStringLiteral("L-") + name, dflt, value, internal ? 1 : 0});
    };
    // Grid rows are named category_name, so this one becomes TESTA_URL_MAIN, with an empty value
    // and a default.
    row("TESTA", "URL_MAIN", "http://default/", "", false);
    row("TESTA", "PLAIN", "", "v1", false);
    row("TESTA", "SECRET", "", "s", true);
    row("TESTB", "HIDDEN", "", "h", true);

    THalvexPropertyGrid grid;
    THalvexConfigGrid rows(&grid);
    rows.LoadSystemConfig();
    EXPECT_EQ(grid.Value("TESTA_URL_MAIN"), "http://default/") << "the default stands in for an empty value";
    EXPECT_EQ(grid.Value("TESTA_PLAIN"), "v1");
    // Internal rows get no grid row at all.
    EXPECT_FALSE(grid.HasRow("TESTA_SECRET"));
    EXPECT_FALSE(grid.findItems(QStringLiteral("测试A"), Qt::MatchExactly).isEmpty());
    EXPECT_TRUE(grid.findItems(QStringLiteral("测试B"), Qt::MatchExactly).isEmpty())
        << "a category with internal rows only is left out";

    grid.SetValue("TESTA_PLAIN", QString());
    rows.SaveSystemConfig();
    EXPECT_EQ(stored("TESTA", "URL_MAIN"), "http://default/") << "saved under its own category and name";
    // TESTA_URL_MAIN could split at either underscore. This checks that no row was written under
    // the split TESTA_URL / MAIN.
    EXPECT_EQ(
        db->scalar("select count(*) from SystemConfig where Category = 'TESTA_URL' or Name = 'MAIN'").toInt(),
        0);
    EXPECT_EQ(stored("TESTA", "PLAIN"), "") << "a cleared value is stored";
    // The internal row, never shown, keeps its value through the save.
    EXPECT_EQ(stored("TESTA", "SECRET"), "s");

    rows.LoadSystemConfig();
    EXPECT_EQ(grid.RowNames().count(QStringLiteral("TESTA_PLAIN")), 1) << "reloading replaces the rows";
}

// The proxy checks of both windows: the box shown (none: saved) and what the store then holds.
TEST_F(SysSetting, ProxyValidationOfBothWindows)
{
    // One row per check. type is the combo and grid index, where 2 is SOCKS4a, 3 SOCKS5 and 4
    // HTTP, as the proxy test below lists them.
    struct Case
    {
        const char *name;
        bool form; // the configuration form, else the settings dialog
        int type;
        const char *host, *port;
        bool auth;
        const char *user, *password;
        const char *box; // nullptr: saved
    };
    // A blank host and a blank user count as missing, as the " " values show. The dialog saves
    // without a password, while the form demands one when authentication is on.
    const Case cases[] = {
        {"dialog: HTTP without port", false, 4, "127.0.0.1", "", false, "", "", "请输入端口"},
        {"dialog: SOCKS5 without address", false, 3, " ", "1080", false, "", "", "请输入地址"},
        {"dialog: authentication without user", false, 3, "h", "1080", true, " ", "p", "请输入用户名"},
        {"dialog: no password asked", false, 3, "h", "1080", true, "u", "", nullptr},
        {"form: HTTP without port", true, 4, "127.0.0.1", "", false, "", "", "请输入端口"},
        {"form: SOCKS5 without password", true, 3, "h", "1080", true, "u", "", "请输入密码"},
        {"form: SOCKS4a complete", true, 2, "h", "1080", true, "u", "p", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // PROXYTYPE is reset to 0 before each case, so the final check can tell a saved type from
        // a refused one.
        SetGlobalConfig(ConfigKeyName("PROXY.PROXYTYPE"), "0");
        presenter->clear();
        if (c.form) {
            THalvexSystemConfigForm form;
            form.afterConstruction();
            form.show();
            form.cxPageControlSysConfig->setCurrentIndex(THalvexSystemConfigForm::pgProxy);
            THalvexPropertyGrid &grid = *form.cxVerticalGridProxy;
            grid.SetValue(THalvexSystemConfigForm::RowConnType, QString::number(c.type));
            grid.SetValue(THalvexSystemConfigForm::RowHost, c.host);
            grid.SetValue(THalvexSystemConfigForm::RowPort, c.port);
            grid.SetValue(THalvexSystemConfigForm::RowNeedPwd, c.auth ? "1" : "0");
            grid.SetValue(THalvexSystemConfigForm::RowUserName, c.user);
            grid.SetValue(THalvexSystemConfigForm::RowPassword, c.password);
            form.btnApplyClick();
            ASSERT_FALSE(presenter->shown().empty());
            // The form shows a box either way: the first missing field under the prompt caption,
            // or the success note under 系统配置 when saved.
            EXPECT_EQ(presenter->last().Text, c.box ? c.box : "系统配置保存成功。");
            EXPECT_EQ(presenter->last().Caption, c.box ? "系统提示" : "系统配置");
        } else {
            THalvexSysSettingDlg &dlg = dialog();
            Child<QTabWidget>(dlg, "PageControl")->setCurrentIndex(THalvexSysSettingDlg::pgGeneral);
            Child<QComboBox>(dlg, "cbConnectType")->setCurrentIndex(c.type);
            Child<QLineEdit>(dlg, "edtConnectAddr")->setText(c.host);
            Child<QLineEdit>(dlg, "edtConnectPort")->setText(c.port);
            Child<QCheckBox>(dlg, "cbNeedPsw")->setChecked(c.auth);
            Child<QLineEdit>(dlg, "edtConnectUser")->setText(c.user);
            Child<QLineEdit>(dlg, "edtConnectPsw")->setText(c.password);
            dlg.btnConfirmClick();
            if (c.box) {
                EXPECT_EQ(boxes(), std::vector<QString>{c.box});
                // After a refused save the dialog switches to the network page whatever page was
                // current, here pgGeneral.
                EXPECT_EQ(Child<QTabWidget>(dlg, "PageControl")->currentIndex(),
                          THalvexSysSettingDlg::pgNetwork);
            } else {
                EXPECT_TRUE(presenter->shown().empty());
            }
            // Deleted per case so the next call to dialog() builds a fresh one.
            delete HalvexSysSettingDlg.data();
        }
        EXPECT_EQ(stored("PROXY", "PROXYTYPE"), c.box ? "0" : QString::number(c.type));
    }
}

TEST_F(SysSetting, DialogSavesBrowserProxyAutoLoginAndEmptyVpnFields)
{
    // With this flag at "2" the dialog opens on the VPN page, as the first check shows.
    SetGlobalConfig(ConfigKeyName("SYSTEM.TRESKVERFLAG"), "2");
    SetGlobalConfig(ConfigKeyName("VPN.TRESKVPNNUM"), "acc");
    THalvexSysSettingDlg &dlg = dialog();
    EXPECT_EQ(Child<QTabWidget>(dlg, "PageControl")->currentIndex(), THalvexSysSettingDlg::pgVPN);
    EXPECT_EQ(Child<QLineEdit>(dlg, "edtVPNNum")->text(), "acc");
    // HTTP is chosen first with address, port, authentication and user filled in, then the type is
    // switched to 5.
    Child<QComboBox>(dlg, "cbConnectType")->setCurrentIndex(4);
    Child<QLineEdit>(dlg, "edtConnectAddr")->setText("proxy.example");
    Child<QLineEdit>(dlg, "edtConnectPort")->setText("8080");
    Child<QCheckBox>(dlg, "cbNeedPsw")->setChecked(true);
    Child<QLineEdit>(dlg, "edtConnectUser")->setText("u");
    // Type 5 disables every proxy field and clears the address, the user and the authentication
    // box, so nothing of the HTTP setup is saved.
    Child<QComboBox>(dlg, "cbConnectType")->setCurrentIndex(5);
    for (QWidget *w : std::initializer_list<QWidget *>{
             Child<QLineEdit>(dlg, "edtConnectAddr"), Child<QLineEdit>(dlg, "edtConnectPort"),
             Child<QCheckBox>(dlg, "cbNeedPsw"), Child<QLineEdit>(dlg, "edtConnectUser"),
             Child<QLineEdit>(dlg, "edtConnectPsw")})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(Child<QLineEdit>(dlg, "edtConnectAddr")->text(), "");
    EXPECT_EQ(Child<QLineEdit>(dlg, "edtConnectUser")->text(), "");
    EXPECT_FALSE(Child<QCheckBox>(dlg, "cbNeedPsw")->isChecked());

    // Remember-password is off here, yet turning auto-login on makes the stored value true.
    Child<QCheckBox>(dlg, "chbRemberPwd")->setChecked(false);
    Child<QCheckBox>(dlg, "chbAutoLogin")->setChecked(true);
    // An empty VPN number is stored as "nil", and a stored "nil" shows empty again after
    // reopening.
    Child<QLineEdit>(dlg, "edtVPNNum")->clear();
    Child<QLineEdit>(dlg, "edtVPNPassword")->setText("vpn-secret");
    ASSERT_TRUE(dlg.Applay());
    EXPECT_EQ(stored("PROXY", "PROXYTYPE"), "5");
    EXPECT_EQ(HalvexSystemConfig->ProxyHost(), "");
    EXPECT_EQ(HalvexSystemConfig->ProxyUserName(), "");
    EXPECT_TRUE(HalvexSystemConfig->RemenberPassword()) << "auto-login remembers the password";
    EXPECT_TRUE(HalvexSystemConfig->AutoLogin());
    EXPECT_EQ(stored("VPN", "TRESKVPNNUM"), "nil");
    EXPECT_NE(stored("VPN", "TRESKVPNPASSWORD"), "vpn-secret") << "kept in the protected form";
    EXPECT_EQ(HalvexSystemConfig->GetTreskVPNPassword(), "vpn-secret");
    EXPECT_EQ(stored("VPN", "ISFIRSTLOGIN"), "1");
    EXPECT_EQ(HalvexProxy->ProxyType(), "5") << "the proxy object re-read its settings";

    // Hiding and showing reloads from the store. With nothing changed since, Apply is off.
    dlg.hide();
    dlg.show();
    EXPECT_EQ(Child<QLineEdit>(dlg, "edtVPNNum")->text(), "") << "a stored nil shows empty";
    EXPECT_FALSE(Child<ttreskImage>(dlg, "btnApplay")->isEnabled());
}

// The window at its size (pages scroll rather than grow it), every caption whole, Apply visibly off
// while there is nothing to apply, the sound page's note once.
TEST_F(SysSetting, WindowKeepsItsSizeAndShowsItsCaptionsWhole)
{
    SetGlobalConfig(ConfigKeyName("SYSTEM.TRESKVERFLAG"), "2");
    THalvexSysSettingDlg &dlg = dialog();
    EXPECT_EQ(dlg.size(), QSize(500, 433));
    for (int page : {THalvexSysSettingDlg::pgVPN, THalvexSysSettingDlg::pgService,
                     THalvexSysSettingDlg::pgNetwork, THalvexSysSettingDlg::pgGeneral}) {
        Child<QTabWidget>(dlg, "PageControl")->setCurrentIndex(page);
        // Lets the layout of the newly shown page settle before widths are compared.
        QApplication::processEvents();
        for (QAbstractButton *button :
             Child<QTabWidget>(dlg, "PageControl")->widget(page)->findChildren<QAbstractButton *>())
            if (button->isVisible()) {
                // A visible button narrower than its size hint would cut its caption.
                EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
            }
    }
    // The image buttons must start inside the window.
    for (ttreskImage *button : {Child<ttreskImage>(dlg, "btnConfirm"), Child<ttreskImage>(dlg, "btncancel_"),
                                Child<ttreskImage>(dlg, "btnApplay")})
        EXPECT_GE(button->GetPosX(), 0) << button->Caption().toStdString();

    ASSERT_FALSE(Child<ttreskImage>(dlg, "btnApplay")->isEnabled());
    // Snapshot of the disabled look, compared with the enabled one after SetAppayBtnStatus(true).
    const QImage off = Child<ttreskImage>(dlg, "btnApplay")->grab().toImage();
    dlg.SetAppayBtnStatus(true);
    EXPECT_NE(Child<ttreskImage>(dlg, "btnApplay")->grab().toImage(), off)
        << "a disabled Apply looks disabled";

    int notes = 0;
    // Counts the labels on the sound page that carry the note and are visible there; exactly one
    // must.
    for (QLabel *label : Child<QWidget>(dlg, "TabSheetSound")->findChildren<QLabel *>())
        notes += label->text().contains(QStringLiteral("您可以设置不同类型的声音提示")) &&
                 label->isVisibleTo(Child<QWidget>(dlg, "TabSheetSound"));
    EXPECT_EQ(notes, 1);
}

// A change the user makes on any page turns Apply on and names that page among the changed ones; the
// radios of the layout keep their orientation groups in step as they do so.
TEST_F(SysSetting, EveryPagesChangesTurnApplyOn)
{
    SetGlobalConfig(ConfigKeyName("SYSTEM.TRESKVERFLAG"), "2");
    // A non-internal TESTA row gives the service page a grid row, TESTA_PLAIN, to type into.
    db->exec("insert into CodeTable (Name, Code, Description) values ('SYSCAT.TESTA', 'TESTA', '测试A')");
    db->exec("insert into SystemConfig (UserID, Category, Name, Label, Value, Internal) "
             "values (0, 'TESTA', 'PLAIN', 'L', 'v1', 0)");
    THalvexSysSettingDlg &dlg = dialog();
    auto *grid = Child<THalvexPropertyGrid>(dlg, "vgPrefs");
    struct Case
    {
        int page;
        const char *pageName;
        std::function<void()> change;
    };
    // Each change is real input (typed keys, a key press in the combo or a click), so the dialog's
    // own change tracking is what is tested.
    const Case cases[] = {
        {THalvexSysSettingDlg::pgVPN, "TabSheetVPNSetting",
         [&] { QTest::keyClicks(Child<QLineEdit>(dlg, "edtUserPhone"), "1"); }},
        {THalvexSysSettingDlg::pgService, "TabSheetService",
         [&] { QTest::keyClicks(qobject_cast<QLineEdit *>(grid->Editor("TESTA_PLAIN")), "2"); }},
        {THalvexSysSettingDlg::pgNetwork, "TabSheetNetwork",
         [&] { QTest::keyClick(Child<QComboBox>(dlg, "cbConnectType"), Qt::Key_Down); }},
        {THalvexSysSettingDlg::pgGeneral, "TabSheetGeneral",
         [&] { Child<QRadioButton>(dlg, "rbDeskTopTop")->click(); }},
        {THalvexSysSettingDlg::pgGeneral, "TabSheetGeneral",
         [&] { Child<QCheckBox>(dlg, "cbOpenMax")->click(); }},
        {THalvexSysSettingDlg::pgSound, "TabSheetSound",
         [&] { Child<QCheckBox>(dlg, "chkSoundActive")->click(); }},
    };
    for (const Case &c : cases) {
        // Turning Apply off also clears the changed-page list. Each case expects only its own page
        // even though earlier cases changed others.
        dlg.SetAppayBtnStatus(false);
        Child<QTabWidget>(dlg, "PageControl")->setCurrentIndex(c.page);
        c.change();
        EXPECT_TRUE(Child<ttreskImage>(dlg, "btnApplay")->isEnabled()) << c.pageName;
        EXPECT_EQ(dlg.ChangedPages(), QStringList{QString::fromLatin1(c.pageName)});
    }
    // Set by the rbDeskTopTop click of the fourth case: choosing an orientation switches the
    // layout to the desktop one and unchecks the other desktop orientations.
    EXPECT_TRUE(Child<QRadioButton>(dlg, "rbDesktop")->isChecked()) << "an orientation chooses its layout";
    EXPECT_FALSE(Child<QRadioButton>(dlg, "rbDeskTopLeft")->isChecked());
    // The typed "2" follows the stored "v1".
    EXPECT_EQ(grid->Value("TESTA_PLAIN"), "v12");
}

// A start-up entry that cannot be written, or cannot be removed, shows the box; the rest is saved.
TEST_F(SysSetting, FailedStartupEntryShowsItsBoxAndTheRestIsSaved)
{
    struct Case
    {
        const char *name;
        bool autoRun;
    } cases[] = {{"on: a file where the autostart folder should be", true},
                 {"off: the entry cannot be removed", false}};
    // The configuration folder set by the fixture. It is removed before each case so the two
    // setups do not mix.
    const std::string config = (db->rootPath() + "config").toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(config);
        if (c.autoRun) {
            // A plain file named autostart blocks creating that folder, so writing the entry
            // fails.
            writeFile(config + "/autostart", "");
        } else {
            // The entry is turned on first, so the dialog shows the box checked and the test can
            // turn it off.
            HalvexSystemConfig->SetRunOnOSStartup(true);
            // A directory with a file in it where the entry is: removing it fails.
            writeFile(AutostartEntryPath().toStdString() + "/keep", "");
        }
        presenter->clear();
        THalvexSysSettingDlg &dlg = dialog();
        // The box starts opposite to the target state, so setting it is a real change.
        ASSERT_EQ(Child<QCheckBox>(dlg, "checkboxAutoRun")->isChecked(), !c.autoRun);
        Child<QCheckBox>(dlg, "checkboxAutoRun")->setChecked(c.autoRun);
        // Clicking the tool bar layout with no orientation chosen picks the left edge. The next
        // click, on a desktop orientation, moves the layout to the desktop and clears the tool-bar
        // orientation.
        Child<QRadioButton>(dlg, "rbToolBar")->click();
        EXPECT_TRUE(Child<QRadioButton>(dlg, "rbToobarLeft")->isChecked())
            << "the tool bar takes the left edge when none is chosen";
        Child<QRadioButton>(dlg, "rbDeskTopRight")->click();
        EXPECT_TRUE(Child<QRadioButton>(dlg, "rbDesktop")->isChecked());
        EXPECT_FALSE(Child<QRadioButton>(dlg, "rbToobarLeft")->isChecked());
        // Apply still succeeds; the failed entry only adds its box.
        ASSERT_TRUE(dlg.Applay());
        EXPECT_EQ(boxes(), std::vector<QString>{
                               "修改“开机自动运行程序”选项失败，可能是您的系统安全软件禁止了此操作。"});
        // The stored switch follows the checkbox even though the entry itself failed. The layout
        // chosen above is saved as type 1, orientation 2.
        EXPECT_EQ(HalvexSystemConfig->RunOnOSStartup(), c.autoRun);
        EXPECT_EQ(HalvexSystemConfig->HalvexLayoutType(), 1);
        EXPECT_EQ(HalvexSystemConfig->HalvexLayoutOrientation(), 2);
        delete HalvexSysSettingDlg.data();
    }
}

// Apply writes every row in one transaction: a write that fails takes back those before it, and
// the window's values are still there for another try.
TEST_F(SysSetting, ApplyStoresAllRowsOrNone)
{
    // The stored values and the value in use are captured first, for comparison after the failed
    // apply.
    const QString typeBefore = stored("PROXY", "PROXYTYPE");
    const QString hostBefore = stored("PROXY", "HOST");
    const QString typeInUse = HalvexSystemConfig->ProxyType();
    ASSERT_FALSE(HalvexSystemConfig->AutoLogin());
    // The trigger aborts the AUTOLOGIN update, which comes after the PROXY rows in the same apply.
    db->exec(
        "create trigger refuse_autologin before update on SystemConfig "
        "when new.Category = 'LOGIN' and new.Name = 'AUTOLOGIN' begin select raise(abort, 'refused'); end");
    THalvexSysSettingDlg &dlg = dialog();
    Child<QComboBox>(dlg, "cbConnectType")->setCurrentIndex(3);
    Child<QLineEdit>(dlg, "edtConnectAddr")->setText("proxy.example");
    Child<QLineEdit>(dlg, "edtConnectPort")->setText("1080");
    Child<QCheckBox>(dlg, "chbAutoLogin")->setChecked(true);
    // The failure comes out as an exception from Applay, not as a false return.
    EXPECT_THROW(dlg.Applay(), std::exception);
    EXPECT_EQ(stored("PROXY", "PROXYTYPE"), typeBefore) << "the rows written before were taken back";
    EXPECT_EQ(stored("PROXY", "HOST"), hostBefore);
    EXPECT_EQ(HalvexSystemConfig->ProxyType(), typeInUse) << "and the values in use follow the store";
    EXPECT_FALSE(HalvexSystemConfig->AutoLogin());

    db->exec("drop trigger refuse_autologin");
    // Same window, same values: once the trigger is gone the retry stores them all.
    ASSERT_TRUE(dlg.Applay());
    EXPECT_EQ(stored("PROXY", "PROXYTYPE"), "3");
    EXPECT_EQ(stored("PROXY", "HOST"), "proxy.example");
    EXPECT_TRUE(HalvexSystemConfig->AutoLogin());
}

namespace {

// How the proxy under test answers. Grants accepts; Refuses turns the request down; WrongPassword
// runs the normal proxy while the test supplies wrong credentials. Silent listens but never
// answers, and Closed has nothing listening.
enum TProxyBehaviour
{
    Grants,
    Refuses,
    WrongPassword,
    Silent,
    Closed
};

// A proxy of one settings type (1 to 4) on loopback that behaves one way; "alice"/"wonder" are the
// credentials it takes (SOCKS4 knows the user id only).
struct ProxyUnderTest
{
    ProxyUnderTest(int type, TProxyBehaviour behaviour)
    {
        // Silent and Closed involve no protocol, so they are set up the same way for every type.
        if (behaviour == Silent) {
            silent = makeSilentServer();
            port = silent->port();
        } else if (behaviour == Closed) {
            // A port with nothing listening, so the connection is refused.
            port = unusedLoopbackPort();
        } else if (type == 4) {
            http = std::make_unique<RecordingHttpProxy>();
            http->requiredBasicCredentials = "YWzlR9N8j67vXIFl"; // alice:wonder
            // Refuses swaps the reply to CONNECT for a 403. WrongPassword needs nothing here,
            // since the required credentials are what the wrong ones fail against.
            if (behaviour == Refuses)
                http->connectReply = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
            port = http->port();
        } else {
            // Type 3 is SOCKS5 with user and password. Types 1 and 2 get a SOCKS4 server that
            // knows the user id only.
            socks = type == 3 ? std::make_unique<FakeSocksProxy>(5, "alice", "wonder")
                              : std::make_unique<FakeSocksProxy>(4, "alice");
            socks->refuse = behaviour == Refuses;
            port = socks->port();
        }
    }
    // Whether the proxy granted a connection to 127.0.0.1 at the given port.
    bool grantedTo(int target) const
    {
        if (http) {
            const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(target) + " ";
            return !http->requests().empty() && http->requests().front().rfind(connect, 0) == 0;
        }
        // Any granted record for the target counts. The test below calls this only for Grants,
        // where http or socks is set.
        for (const FakeSocksProxy::Record &r : socks->records())
            if (r.granted && r.host == "127.0.0.1" && r.port == target)
                return true;
        return false;
    }

    // At most one of the three servers exists. For Closed none does and only port is set.
    std::unique_ptr<RecordingHttpProxy> http;
    std::unique_ptr<FakeSocksProxy> socks;
    std::unique_ptr<RawSocketServer> silent;
    int port = 0;
};

} // namespace

// The connection test asks the chosen proxy for a connection to the page's address and port: only
// a connection the proxy granted is a success; a refusal, wrong credentials, a port that never
// answers and a closed one are the proxy's failure.
TEST_F(SysSetting, ProxyTestSucceedsOnlyWhenTheProxyGrantsTheConnection)
{
    // 4 types by 5 behaviours make 20 cases, each with its own proxy and dialog.
    const std::pair<const char *, int> types[] = {{"HTTP", 4}, {"SOCKS4", 1}, {"SOCKS4a", 2}, {"SOCKS5", 3}};
    const std::pair<const char *, TProxyBehaviour> behaviours[] = {{"grants", Grants},
                                                                   {"refuses", Refuses},
                                                                   {"wrong password", WrongPassword},
                                                                   {"silent", Silent},
                                                                   {"closed", Closed}};
    for (const auto &[typeName, type] : types) {
        for (const auto &[behaviourName, behaviour] : behaviours) {
            SCOPED_TRACE(std::string(typeName) + " proxy that " + behaviourName);
            const ProxyUnderTest proxy(type, behaviour);
            THalvexSysSettingDlg &dlg = dialog();
            // The default wait is 5000 ms. A silent proxy would hold each case that long, so for
            // it the wait is cut to 300 ms.
            ASSERT_EQ(dlg.ProxyTestTimeoutMs, 5000);
            if (behaviour == Silent)
                dlg.ProxyTestTimeoutMs = 300;
            Child<QComboBox>(dlg, "cbConnectType")->setCurrentIndex(type);
            Child<QLineEdit>(dlg, "edtConnectAddr")->setText("127.0.0.1");
            Child<QLineEdit>(dlg, "edtConnectPort")->setText(QString::number(proxy.port));
            Child<QCheckBox>(dlg, "cbNeedPsw")->setChecked(true);
            // SOCKS4 and SOCKS4a check no password, so their wrong-credentials case sends a wrong
            // user, mallory, instead.
            const bool userIdOnly = type == 1 || type == 2;
            Child<QLineEdit>(dlg, "edtConnectUser")
                ->setText(behaviour == WrongPassword && userIdOnly ? "mallory" : "alice");
            Child<QLineEdit>(dlg, "edtConnectPsw")->setText(behaviour == WrongPassword ? "wrong" : "wonder");
            QStringList shown;
            int status = osInit;
            // Registered before the click that opens the console modally. It waits until the
            // console can close, copies its lines and status, and closes it.
            whenModal([&](QWidget *modal) {
                auto *console = qobject_cast<TPerndConsoleForm *>(modal);
                ASSERT_NE(console, nullptr);
                EXPECT_EQ(console->windowTitle(), "测试系统配置");
                EXPECT_TRUE(processUntil([&] { return console->CanClose(); }));
                shown = lines(console);
                status = console->Status();
                console->Close();
            });
            ASSERT_TRUE(Child<QPushButton>(dlg, "btnTestProxy")->isEnabled());
            Child<QPushButton>(dlg, "btnTestProxy")->click();

            const bool ok = behaviour == Grants;
            // Six lines whatever the outcome: address, type, user, the connecting note, the result
            // and the status row.
            EXPECT_EQ(
                shown,
                (QStringList{
                    QStringLiteral("代理服务器地址 [ 127.0.0.1:%1 ]").arg(proxy.port),
                    QStringLiteral("代理服务器类型 [ %1 ]")
                        .arg(Child<QComboBox>(dlg, "cbConnectType")->itemText(type)),
                    QStringLiteral("用户名 [ %1 ]").arg(Child<QLineEdit>(dlg, "edtConnectUser")->text()),
                    QStringLiteral("正在连接代理服务器...."),
                    ok ? QStringLiteral("代理服务连接成功！") : QStringLiteral("代理服务器连接失败！"),
                    QString::fromUtf8(TPerndConsoleForm::StatusRow(ok ? osSuccess : osFailure).Line)}));
            EXPECT_EQ(status, ok ? osSuccess : osFailure);
            if (ok) {
                // The page's address and port are the proxy's own, so the target it was asked for
                // is proxy.port.
                EXPECT_TRUE(proxy.grantedTo(proxy.port))
                    << "the proxy was asked for the page's address and port";
            }
            delete HalvexSysSettingDlg.data();
        }
    }
}

TEST_F(SysSetting, AddressTestChecksServiceRowsAndNamesEmptyOnes)
{
    LoopbackHttpServer server;
    // Only /ok answers. The refused address uses a loopback port with nothing listening.
    server.server().Get(
        "/ok", [](const httplib::Request &, httplib::Response &res) { res.set_content("x", "text/plain"); });
    server.start();
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(unusedLoopbackPort());
    THalvexServiceCommonUI console;
    console.CreateConsole(nullptr, true);
    const int failures =
        TestAllURLs({{"SYSTEM_HALVEXSERVICEURLTAX", "税务服务", QString::fromStdString(server.url("/ok"))},
                     {"OTHER_LINK", "其他地址", refused},
                     {"OTHER_NAME", "名称", "not an address"},
                     {"OTHER_EMPTY", "空项", ""}},
                    TUrlTestProxy{}, console);
    // Four rows. The text that is no address is skipped without a line, and the empty one is named
    // but not tested, so 2 are tested and 1 fails.
    EXPECT_EQ(failures, 1);
    const QStringList expected{QStringLiteral("正在测试[税务服务]："),
                               QString::fromStdString(server.url("/ok")),
                               QStringLiteral("测试成功。"),
                               QString(),
                               QStringLiteral("正在测试[其他地址]："),
                               refused,
                               QStringLiteral("测试失败，无法连接地址！"),
                               QString(),
                               QStringLiteral("配置项[空项]不能为空，请输入！"),
                               QStringLiteral("测试完成，共测试2项。"),
                               QStringLiteral("有1项测试失败，请仔细检查是否填写有误！")};
    EXPECT_EQ(lines(console.Console()), expected);
    // The console can be closed once all tests are done.
    EXPECT_TRUE(console.Console()->CanClose());
}

TEST_F(SysSetting, ConfigurationFormWithoutRowsOpensOnTheProxyPageAndResetReloads)
{
    // With every row internal the configuration page is empty, so the form hides it and opens on
    // the proxy page.
    db->exec("update SystemConfig set Internal = 1");
    SetGlobalConfig(ConfigKeyName("PROXY.PROXYTYPE"), "3");
    SetGlobalConfig(ConfigKeyName("PROXY.HOST"), "saved.host");
    // Made by its registered class name, as a host package would.
    THalvexCustomForm *made = nullptr;
    // Made through its registered class name. The returned pointer is owned here and freed at the
    // end of the test.
    THalvexCustomForm::CreateInstance(made, QStringLiteral("THalvexSystemConfigForm"));
    std::unique_ptr<THalvexCustomForm> owned(made);
    ASSERT_NE(qobject_cast<THalvexSystemConfigForm *>(made), nullptr);
    THalvexSystemConfigForm &form = *qobject_cast<THalvexSystemConfigForm *>(made);
    form.show();
    EXPECT_FALSE(form.cxPageControlSysConfig->isTabVisible(THalvexSystemConfigForm::pgSysconfig));
    EXPECT_EQ(form.cxPageControlSysConfig->currentIndex(), THalvexSystemConfigForm::pgProxy);
    EXPECT_FALSE(form.btnTest->isVisible());
    THalvexPropertyGrid &grid = *form.cxVerticalGridProxy;
    EXPECT_EQ(grid.Value(THalvexSystemConfigForm::RowHost), "saved.host");

    grid.SetValue(THalvexSystemConfigForm::RowHost, "edited");
    form.btnResetClick(); // answered no
    EXPECT_EQ(grid.Value(THalvexSystemConfigForm::RowHost), "edited");
    // The next question is answered yes, so the reset reloads the saved host and adds the restored
    // note.
    presenter->answer(mrYes);
    form.btnResetClick();
    EXPECT_EQ(grid.Value(THalvexSystemConfigForm::RowHost), "saved.host");
    EXPECT_EQ(boxes(), (std::vector<QString>{"放弃所有未保存的修改？", "放弃所有未保存的修改？",
                                             "系统配置已恢复为上次保存的状态。"}));

    // Shown without a modal loop, as a host may show it: "退出" closes it all the same.
    ASSERT_FALSE(form.IsModal());
    form.btnExit->click();
    EXPECT_FALSE(form.isVisible());
}

// The modal dialog as the user meets it: opened from the main window and the login window, its
// restart notice and its question on cancel.
TEST_F(SysSetting, CallersOpenTheDialogOnTheirPage)
{
    SetGlobalConfig(ConfigKeyName("SYSTEM.TRESKVERFLAG"), "2");
    THalvexMainForm mainForm;
    THalvexLoginForm login;
    // The main window hosts the login window, whose network label is one of the three ways in.
    mainForm.HostLoginForm(&login);
    mainForm.ShowForm();
    // Opens the dialog modally, records the page it opened on and cancels it unchanged. Returns -1
    // if no dialog appeared.
    const auto pageOnOpen = [](const std::function<void()> &open) {
        int page = -1;
        whenModal([&](QWidget *modal) {
            auto *dlg = qobject_cast<THalvexSysSettingDlg *>(modal);
            ASSERT_NE(dlg, nullptr);
            page = Child<QTabWidget>(*dlg, "PageControl")->currentIndex();
            dlg->btncancel_Click();
        });
        open();
        return page;
    };
    auto *systemSetting = mainForm.findChild<QAction *>("actSystemSetting");
    auto *networkSetting = mainForm.findChild<QAction *>("actNetworkSetting");
    ASSERT_TRUE(systemSetting && networkSetting);
    EXPECT_EQ(pageOnOpen([&] { systemSetting->trigger(); }), THalvexSysSettingDlg::pgVPN);
    EXPECT_EQ(pageOnOpen([&] { networkSetting->trigger(); }), THalvexSysSettingDlg::pgService);
    EXPECT_EQ(pageOnOpen([&] { QTest::mouseClick(Child<QLabel>(login, "lblNetSet"), Qt::LeftButton); }),
              THalvexSysSettingDlg::pgService);
    // Cancelling with no change asks nothing.
    EXPECT_TRUE(presenter->shown().empty());
    login.LogOut();
}

TEST_F(SysSetting, RestartNoticeFollowsASuccessfulApplyAndCancelAsksToSave)
{
    int result = mrNone;
    // OK after Apply: the notice, then closed with OK.
    whenModal([&](QWidget *modal) {
        auto *dlg = qobject_cast<THalvexSysSettingDlg *>(modal);
        ASSERT_NE(dlg, nullptr);
        // Apply saves and turns Apply off. OK after it shows the restart notice once and closes
        // with mrOk.
        dlg->btnApplayClick();
        EXPECT_FALSE(Child<ttreskImage>(*dlg, "btnApplay")->isEnabled());
        dlg->btnConfirmClick();
    });
    ShowHalvexSysSettingDlg(THalvexSysSettingDlg::pgNetwork);
    result = HalvexSysSettingDlg->ModalResult();
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(boxes(), std::vector<QString>{"系统设置已经修改,重启程序之后生效！"});

    // A change, then OK with a bad proxy (stays open, no notice), Cancel answered yes (stays open),
    // then Cancel answered no: nothing saved.
    presenter->clear();
    const QString typeBefore = stored("PROXY", "PROXYTYPE");
    bool stayedOpen = false;
    whenModal([&](QWidget *modal) {
        auto *dlg = qobject_cast<THalvexSysSettingDlg *>(modal);
        ASSERT_NE(dlg, nullptr);
        // HTTP with an address and no port. OK and the save offered by Cancel both refuse it with
        // the port prompt.
        Child<QComboBox>(*dlg, "cbConnectType")->setCurrentIndex(4);
        Child<QLineEdit>(*dlg, "edtConnectAddr")->setText("h");
        // Typed, so the dialog registers a user change and Cancel asks about saving.
        QTest::keyClicks(Child<QLineEdit>(*dlg, "edtConnectAddr"), "x");
        EXPECT_TRUE(dlg->Changed());
        dlg->btnConfirmClick();
        presenter->answer(mrYes);
        dlg->btncancel_Click();
        // Taken after the yes answer: the failed save kept the dialog open.
        stayedOpen = dlg->IsModal();
        presenter->answer(mrNo);
        dlg->btncancel_Click();
    });
    ShowHalvexSysSettingDlg(THalvexSysSettingDlg::pgNetwork);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(HalvexSysSettingDlg->ModalResult(), mrCancel);
    EXPECT_EQ(boxes(), (std::vector<QString>{"请输入端口", "系统设置已经修改,是否保存?", "请输入端口",
                                             "系统设置已经修改,是否保存?"}));
    // Nothing was saved, neither in the store nor in the value in use.
    EXPECT_EQ(stored("PROXY", "PROXYTYPE"), typeBefore);
    EXPECT_EQ(HalvexSystemConfig->ProxyType(), "0");
}

} // namespace
