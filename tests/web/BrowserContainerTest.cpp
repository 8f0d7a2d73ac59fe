/*
 * Checks the containers that hand a page a host object as window.external: a page of a trusted
 * origin gets it and can call it with text, other origins get neither it nor the Qt channel
 * transport, the base container and a destroyed one leave nothing behind, a null browser raises
 * EHalvexError, and the trusted origins come from a setting or else from the service addresses.
 * NoteTaker records each text a page passes to note(), so a test can tell that a call arrived and
 * what it carried; each fixture test has its own view and loopback page.
 */
#include "WebTestSupport.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/web/unitWebBrowserContainer.h"
#include "support/ConfigFixture.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// What a module package hands its pages.
class NoteTaker : public QObject
{
    Q_OBJECT
public:
    QStringList notes;
    // Q_INVOKABLE makes the method callable from the page through the container's channel.
    Q_INVOKABLE void note(const QString &text) { notes << text; }
};

class BrowserContainer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pages.page("/p", "<html><body>page</body></html>");
        view.resize(300, 200);
    }
    bool load(const std::string &host) { return loadAndWait(view.page(), QUrl(pages.url("/p", host))); }
    QString typeOf(const QString &expr) { return evalJs(view.page(), "typeof " + expr).toString(); }

    WebPages pages;
    QWebEngineView view;
    NoteTaker external;
};

TEST_F(BrowserContainer, TrustedOriginGetsTheExternalObject)
{
    TWebBrowserExternalContainer container(&view, &external, {pages.origin()});
    ASSERT_TRUE(load("127.0.0.1"));
    // The object is set up after the page loads, so the test waits for it.
    ASSERT_TRUE(processUntil([&] { return typeOf("window.external.note") == "function"; }));
    // Quotes and CJK text must reach note() unchanged.
    evalJs(view.page(), "window.external.note('纳税 \"人\"')");
    ASSERT_TRUE(processUntil([&] { return !external.notes.isEmpty(); }));
    EXPECT_EQ(external.notes, QStringList{QStringLiteral("纳税 \"人\"")});
}

TEST_F(BrowserContainer, UntrustedOriginGetsNothing)
{
    TWebBrowserExternalContainer container(&view, &external, {pages.origin()});
    ASSERT_TRUE(load("localhost"));
    EXPECT_EQ(typeOf("window.external.note"), "undefined");
    EXPECT_EQ(typeOf("qt"), "undefined");
    // A page that built its own channel client would find no transport either.
    EXPECT_EQ(evalJs(view.page(), "String(window.qt && window.qt.webChannelTransport)").toString(),
              "undefined");
}

TEST_F(BrowserContainer, BaseContainerAndFreedContainerOfferNothing)
{
    {
        TWebBrowserContainer base(&view);
        // The base container installs itself but offers no external object.
        EXPECT_TRUE(base.Installed());
        EXPECT_EQ(base.GetExternal(), nullptr);
        ASSERT_TRUE(load("127.0.0.1"));
        EXPECT_EQ(typeOf("window.external.note"), "undefined");
    }
    {
        // The container is destroyed at the end of this scope; its injected "HalvexExternal"
        // script must leave the page with it.
        TWebBrowserExternalContainer container(&view, &external, {pages.origin()});
    }
    EXPECT_TRUE(view.page()->scripts().find("HalvexExternal").isEmpty());
    ASSERT_TRUE(load("127.0.0.1"));
    EXPECT_EQ(typeOf("window.external.note"), "undefined");
}

TEST(BrowserContainerSetup, NilBrowserFailsItsAssertion)
{
    EXPECT_THROW(TWebBrowserContainer(nullptr), EHalvexError);
}

TEST(BrowserContainerSetup, TrustedOriginsComeFromTheSettingElseFromTheServiceAddresses)
{
    halvex::test::CorePackage core;
    {
        TestDatabase db;
        // Entries may be split by ";", "," or spaces; each is reduced to its origin with the
        // scheme and host lower-cased, the default port 443 and the path dropped, file and ftp
        // entries dropped, and the repeated http entry kept once, giving the two origins expected
        // below.
        HalvexSystemConfig->SetGlobalValue(
            ConfigKeyName("SYSTEM.WEBEXTERNALTRUSTEDORIGINS"),
            "HTTPS://Tax.Example:443/path; http://127.0.0.1:8080,file:///etc ftp://x "
            "http://127.0.0.1:8080");
        QWebEngineView view;
        NoteTaker external;
        TWebBrowserExternalContainer container(&view, &external);
        EXPECT_EQ(container.Origins(), (QStringList{"https://tax.example", "http://127.0.0.1:8080"}));

        // Without the setting: the service addresses' origins, those of a ";" list too.
        SetGlobalConfig(ConfigKeyName("SYSTEM.WEBEXTERNALTRUSTEDORIGINS"), " ");
        SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"),
                        "https://Svc.Example:8443/services");
        // An address without a scheme yields no origin, and in the ";" list the file entry is
        // dropped and TAX.example:80 is the same origin as tax.example, so it appears once.
        SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLDATA"), "svc.example/data");
        SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLTAX"),
                        "http://tax.example/a;file:///etc/x;http://TAX.example:80/b");
        QWebEngineView other;
        TWebBrowserExternalContainer byService(&other, &external);
        EXPECT_EQ(byService.Origins(), (QStringList{"https://svc.example:8443", "http://tax.example"}));
        // The service addresses are cleared so later tests do not inherit these origins.
        for (THalvexCheckedKey key :
             {ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"), ConfigKeyName("SYSTEM.HALVEXSERVICEURLDATA"),
              ConfigKeyName("SYSTEM.HALVEXSERVICEURLTAX")})
            SetGlobalConfig(key, QString());
    }
}

} // namespace

#include "BrowserContainerTest.moc"
