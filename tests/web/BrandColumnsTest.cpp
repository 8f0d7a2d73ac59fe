// The web columns of the service-brand main window on the real web engine: what they post, their
// height and their title rule.
#include "WebTestSupport.h"

#include "framework/core/dm/dmUser.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/window/formLudraMain.h"
#include "framework/web/frameBrowser.h"
#include "framework/web/frameBrowserPage.h"
#include "packages/halvex_web/HalvexWebPackage.h"
#include "support/ConfigFixture.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QUrl>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// Each test works on an emptied module catalogue with one COMMON category, a user logged in by the
// test, and a main window it creates itself.
class BrandColumns : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The web package is started once for the whole suite, not for each test.
        StartSuitePackages({{"halvex_web", halvex_web_initialize, halvex_web_finalize}});
    }
    static void TearDownTestSuite() { StopSuitePackages(); }

    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        // Emptying the three tables leaves only the columns each test inserts; the one category
        // row is the one column() rows refer to.
        for (const char *table : {"Module", "Category", "ModuleProps"})
            db->exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        db->exec("insert into Category (Category, CatType, Level, \"Index\", Label, ImageIndex2, MenuIndex) "
                 "values ('COMMON', 1, 1, 0, 'COMMON', -1, 0)");
        // A fresh helper reads this test's catalogue; the earlier one is put back in TearDown.
        previousHelper = HalvexModuleHelper;
        HalvexModuleHelper = helper.get();
        // The service lives on this loopback host; its https address is what the columns trust.
        const QUrl service(pages.url("/"));
        SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"),
                        QStringLiteral("https://%1:%2/services").arg(service.host()).arg(service.port()));
        // The region id goes into the login body form-encoded, "33 01" as "33+01".
        SetGlobalConfig(ConfigKeyName("SYSTEM.REGIONID"), "33 01");
        // The ad page's body is 40 pixels tall, which gives the 42-pixel column checked below.
        pages.page("/ad", "<html><head><title>广告</title></head><body style='margin:0'>"
                          "<div style='height:40px'>ad</div></body></html>");
        pages.page("/other", "<html><head><title>别的页面</title></head><body>x</body></html>");
    }
    void TearDown() override
    {
        // form is a QPointer, so a window already deleted by the test is null here and delete does
        // nothing.
        delete form.data();
        HalvexModuleHelper = previousHelper;
        helper.reset();
        HalvexGlobals->CurrentUser = -1;
        HalvexUserHelper->SetCurrentUserProfile(nullptr);
        db.reset();
        // The predicate never holds, so this only processes events until its limit, letting
        // deferred deletions run before the next test.
        processUntil([] { return false; }, 50);
    }
    void column(int id, const char *name, const QString &url, const QString &title)
    {
        // Every column is a ModuleType 1 module in COMMON whose Index equals its ID; the title is
        // the display name the column's page title is compared with.
        db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, URL) "
                 "values (?, 'COMMON', ?, ?, ?, 1, ?)",
                 {id, QString::fromLatin1(name), title, id, url});
    }
    void login(const QString &userName)
    {
        THalvexUserProfile p;
        p.userName = userName;
        p.name = QStringLiteral("张三");
        p.password = QStringLiteral("pw123456");
        p.enabled = true;
        p.RegInServ = true;
        // The created user becomes current; the form reads the login from this user when it is
        // created.
        HalvexGlobals->CurrentUser = HalvexUserHelper->CreateUser(p);
        HalvexUserHelper->SetCurrentUserProfile(nullptr);
    }
    TLudraMainForm &create()
    {
        // Built by class name through CreateHalvexObject, as the program does.
        form = qobject_cast<TLudraMainForm *>(CreateHalvexObject(QStringLiteral("TLudraMainForm")));
        form->resize(800, 600);
        form->show();
        return *form;
    }
    // An https address on the loopback server's host and port, so its origin matches the service
    // address set in SetUp.
    QString https(const char *path) const
    {
        const QUrl local(pages.url("/"));
        return QStringLiteral("https://%1:%2%3").arg(local.host()).arg(local.port()).arg(QLatin1String(path));
    }

    WebPages pages;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<THalvexModuleHelper> helper = std::make_unique<THalvexModuleHelper>();
    THalvexModuleHelper *previousHelper = nullptr;
    QPointer<TLudraMainForm> form;
};

TEST_F(BrandColumns, LoginIsPostedOnlyOverHttpsToTheServiceHost)
{
    // The password goes in the body as TUserDM::EncryptPassword gives it, never as typed.
    const QByteArray digest = TUserDM::EncryptPassword(QStringLiteral("pw123456")).toLatin1();
    struct Case
    {
        QString userName;
        QByteArray body;
    } cases[] = {
        {QStringLiteral("88000001"), "loginName=88000001&loginPassword=" + digest + "&regionId=33+01"},
        // The name goes as the service's GBK bytes, form-encoded.
        {QStringLiteral("张三"), "loginName=%D5%C5%C8%FD&loginPassword=" + digest + "&regionId=33+01"},
    };
    column(1, "COMMON_SEARCH", https("/search"), QStringLiteral("搜索"));
    column(2, "COMMON_ADCOLUMN", pages.url("/ad"), QStringLiteral("广告"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userName.toStdString());
        // Each case starts with no users, so login creates exactly one.
        db->exec("delete from \"User\"");
        login(c.userName);
        TLudraMainForm &w = create();
        ASSERT_NE(w.findChild<THalvexBrowserFrame *>(QStringLiteral("wbSearch")), nullptr);
        w.RefreshForm();
        // The form's own parameters, encoded, must match what the https column would post.
        EXPECT_EQ(EncodePostParameters(TLudraMainForm::PostParameters()), c.body);
        EXPECT_EQ(Child<THalvexBrowserFrame>(w, "wbSearch")->GeneratePostData(), c.body)
            << "https to the service's host";
        EXPECT_TRUE(Child<THalvexBrowserFrame>(w, "wbAdcolumn")->GeneratePostData().isEmpty())
            << "an http column gets no login";
        // The http column still loads, but with a plain GET and no body.
        const auto request = pages.waitForRequest("/ad");
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, "GET");
        EXPECT_TRUE(request->body.empty());
        // Deleted now so the next case builds a window for its own user.
        delete form.data();
    }
    // Another host over https gets nothing either.
    EXPECT_FALSE(TLudraMainForm::MayPostLogin(QStringLiteral("https://other.example/search")));
    EXPECT_TRUE(TLudraMainForm::MayPostLogin(https("/x")));
    EXPECT_FALSE(TLudraMainForm::MayPostLogin(pages.url("/x")));
}

TEST_F(BrandColumns, ColumnTakesThePageHeightWhileItsTitleMatches)
{
    login(QStringLiteral("88000001"));
    column(2, "COMMON_ADCOLUMN", pages.url("/ad"), QStringLiteral("广告"));
    TLudraMainForm &w = create();
    w.RefreshForm();
    EXPECT_FALSE(Child<QWidget>(w, "pnlSearch")->isVisible()) << "no search module";
    // Waits until the page has reported its height, since the panel starts at 2 or less.
    ASSERT_TRUE(processUntil([&] { return Child<QWidget>(w, "pnlAdcolumn")->height() > 2; }));
    // 40 pixels of body plus 2 gives 42.
    EXPECT_EQ(Child<QWidget>(w, "pnlAdcolumn")->height(), 42) << "the body's scroll height + 2";
    EXPECT_TRUE(Child<QWidget>(w, "pnlAdcolumn")->isVisible())
        << "the page's title is the module's display name";

    // A refresh of some filter flags leaves the columns alone.
    const int loads = pages.count("/ad");
    w.RefreshForm(std::vector<int>{5});
    // The predicate never holds, so this gives a reload time to happen before the count is
    // compared.
    processUntil([] { return false; }, 200);
    EXPECT_EQ(pages.count("/ad"), loads);

    // Another page in the column hides it.
    Child<THalvexBrowserFrame>(w, "wbAdcolumn")->SetURL(pages.url("/other"));
    Child<THalvexBrowserFrame>(w, "wbAdcolumn")->DoRefresh();
    EXPECT_TRUE(processUntil([&] { return !Child<QWidget>(w, "pnlAdcolumn")->isVisible(); }));
}

} // namespace
