/*
 * Tests the browser page code at two levels. Pure text helpers are checked by tables: the POST
 * body encoding, the child-window properties read from a module's ExtProps, and the JavaScript
 * call text. The cases that need a live page use the BrowserPage fixture, which gives each case
 * its own WebPages server with a blank page and a fresh, shown TWebBrowser. Each live case loads a
 * page with loadAndWait, runs script in it with evalJs, and then checks what reached the server,
 * the presenter or the view's callbacks.
 */
#include "WebTestSupport.h"

#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/web/frameBrowserPage.h"
#include "support/ScriptedPresenter.h"
#include "support/WidgetTestSupport.h"

#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <memory>

using namespace halvex::test;

namespace {

// Each pair becomes name=value, joined by '&'. Values are escaped and names are not, so "a b"
// stays as it is. A blank in a value becomes '+', and "x&y" becomes "x%26y" so the '&' cannot
// split the pair. No pairs gives an empty body.
TEST(BrowserPostData, EncodesValuesAsGbkFormText)
{
    struct Case
    {
        const char *what;
        QList<QPair<QString, QString>> params;
        QByteArray expected;
    };
    const Case cases[] = {
        {"no parameters: a GET", {}, ""},
        {"blank and ampersand", {{"a", "1 2"}, {"b", "x&y"}}, "a=1+2&b=x%26y"},
        {"the characters that stay", {{"k", "*@._-$!'()"}}, "k=*@._-$!'()"},
        {"reserved characters", {{"k", "=+/%~?#"}}, "k=%3D%2B%2F%25%7E%3F%23"},
        {"Chinese as GBK bytes", {{"n", QStringLiteral("税")}}, "n=%CB%B0"},
        {"names as they are", {{"a b", "1"}}, "a b=1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EncodePostParameters(c.params), c.expected) << c.what;
}

// ExtProps is read as comma-separated fields: the first is skipped, then flags, width, height,
// left, top and title. A missing, non-numeric or zero size falls back to 630x530, and a missing
// place falls back to the point passed in. "bits" gives flags 0.
TEST(BrowserChildWindow, ExtPropsTable)
{
    const QRect screen(0, 0, 1024, 768);
    struct Case
    {
        const char *extProps;
        int flags;
        QSize size;
        QPoint place; // from (5, 7)
        const char *title;
    };
    // A negative place counts from the screen's far edge. For example, left -10 with width 800 on
    // a 1024-wide screen gives 1024 - 810 = 214, and top -20 with height 600 on a 768-high screen
    // gives 768 - 620 = 148.
    const Case cases[] = {
        {"x,8,800,600,-10,-20,Query", 8, {800, 600}, {1024 - 810, 768 - 620}, "Query"},
        {"x,9,800,600,-10,-20,Query", 9, {800, 600}, {1024 - 810, 768 - 620}, "Query"},
        {"x,8,800,600,30,40", 8, {800, 600}, {30, 40}, ""},
        {"x,8,wide,600", 8, {630, 600}, {5, 7}, ""},
        {"x,8,0,0", 8, {630, 530}, {5, 7}, ""},
        {"x,bits,800", 0, {800, 530}, {5, 7}, ""},
        {"", 0, {630, 530}, {5, 7}, ""},
    };
    for (const Case &c : cases) {
        THalvexModule module;
        module.ExtProps = QString::fromLatin1(c.extProps);
        const auto props = TBrowserChildWindowProps::FromModule(&module);
        EXPECT_EQ(props.Flags, c.flags) << c.extProps;
        EXPECT_EQ(props.WindowSize(), c.size) << c.extProps;
        // The default point (5, 7) is what the cases with no left or top expect back.
        EXPECT_EQ(props.WindowPlace({5, 7}, props.WindowSize(), screen), c.place) << c.extProps;
        EXPECT_EQ(props.Title, QString::fromLatin1(c.title)) << c.extProps;
    }
}

// An empty function name gives no call text at all. Each argument becomes a double-quoted string,
// and an embedded quote is escaped with a backslash.
TEST(BrowserScript, CallTextTable)
{
    EXPECT_EQ(JavaScriptCall("", {"x"}), "");
    EXPECT_EQ(JavaScriptCall("f", {}), "f()");
    EXPECT_EQ(JavaScriptCall("f", {"a", "b"}), "f(\"a\",\"b\")");
    EXPECT_EQ(JavaScriptCall("f", {"a\"b"}), "f(\"a\\\"b\")");
}

// The pages of one server, shared by the cases that need a live page.
class BrowserPage : public ::testing::Test
{
protected:
    // The blank page is registered before the view exists, so any load in a case finds it.
    void SetUp() override
    {
        pages.page("/blank", "<html><body>blank</body></html>");
        view = std::make_unique<TWebBrowser>();
        view->resize(400, 300);
        view->show();
    }

    WebPages pages;
    std::unique_ptr<TWebBrowser> view;
};

// The arguments cover quotes, a backslash, CR/LF, a string that would end the literal, a closing
// script tag, the U+2028/U+2029 separators and non-ASCII text. The array read back must equal them
// one for one.
TEST_F(BrowserPage, ScriptArgumentsArriveIntact)
{
    ASSERT_TRUE(loadAndWait(view->page(), QUrl(pages.url("/blank"))));
    const QStringList args = {QStringLiteral("say \"hi\""),
                              QStringLiteral("back\\slash"),
                              QStringLiteral("two\nlines\r\n"),
                              QStringLiteral("');alert(1);//"),
                              QStringLiteral("</script>\u2028\u2029"),
                              QStringLiteral("纳税人")};
    // f stores its arguments as a plain array, so the third evaluation can return them as a string
    // list.
    evalJs(view->page(), "window.got=null;function f(){window.got=Array.prototype.slice.call(arguments);}");
    evalJs(view->page(), JavaScriptCall("f", args));
    EXPECT_EQ(evalJs(view->page(), "window.got").toStringList(), args);
}

TEST_F(BrowserPage, WindowCloseOfThePageClosesTheBrowser)
{
    int closes = 0;
    // The counter checks that a single window.close() fires the callback exactly once.
    view->OnWebBrowserClose = [&] { ++closes; };
    ASSERT_TRUE(loadAndWait(view->page(), QUrl(pages.url("/blank"))));
    evalJs(view->page(), "window.close()");
    EXPECT_TRUE(processUntil([&] { return closes > 0; }));
    EXPECT_EQ(closes, 1);
}

// The presenter takes the page's alert and confirm boxes. A confirm is true only when mrOk has
// been queued, so the second confirm, with nothing queued, is false.
TEST_F(BrowserPage, MessageBoxesOfThePageGoToThePresenter)
{
    ScriptedPresenter presenter;
    ASSERT_TRUE(loadAndWait(view->page(), QUrl(pages.url("/blank"))));
    evalJs(view->page(), "alert('注意')");
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("注意"));

    presenter.answer(mrOk);
    EXPECT_TRUE(evalJs(view->page(), "confirm('ok?')").toBool());
    EXPECT_FALSE(evalJs(view->page(), "confirm('ok?')").toBool()) << "no answer queued: Cancel";

    // Once the view has its own handler, the third confirm is answered there. The presenter's
    // count stays at 3: the alert plus the two earlier confirms.
    view->SetOnShowMessage(
        [](const QString &Text, const QString &, int) { return Text == "yes" ? mrOk : mrCancel; });
    EXPECT_TRUE(evalJs(view->page(), "confirm('yes')").toBool());
    EXPECT_EQ(presenter.shown().size(), 3u) << "the view's handler answers instead of the presenter";
}

TEST_F(BrowserPage, ServiceCookiesReachPagesOfTheSameServer)
{
    // The cookie store takes the cookie asynchronously: wait until it has it before the page asks.
    bool added = false;
    // The connection is made before the cookie is set, so the cookieAdded signal cannot be missed.
    // It is dropped afterwards, before the local flag it writes to goes out of scope.
    const QMetaObject::Connection seen = QObject::connect(
        QWebEngineProfile::defaultProfile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
        [&added](const QNetworkCookie &c) { added = added || c.name() == "HVXSESSION"; });
    SetBrowserCookie(pages.origin(), "HVXSESSION=s1");
    const bool stored = processUntil([&added] { return added; });
    QObject::disconnect(seen);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(loadAndWait(view->page(), QUrl(pages.url("/blank"))));
    const auto own = pages.waitForRequest("/blank");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->cookie, "HVXSESSION=s1");
    // Same server and port, but the host is "localhost" rather than the cookie's origin, so the
    // request carries no cookie.
    ASSERT_TRUE(loadAndWait(view->page(), QUrl(pages.url("/blank", "localhost"))));
    const auto other = pages.waitForRequest("/blank", "localhost");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->cookie, "") << "another origin gets none";
}

// The server uses a certificate made on the spot. The load must fail, and the element the server
// serves must never appear in the page.
TEST(BrowserCertificate, AnUnverifiedCertificateIsNeverAccepted)
{
    QTemporaryDir dir;
    LoopbackHttpServer tls(LoopbackCertificate::create(dir.path().toStdString()));
    tls.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><body id='served'>secret</body></html>", "text/html");
    });
    tls.start();
    TWebBrowser view;
    EXPECT_FALSE(loadAndWait(view.page(), QUrl(QString::fromStdString(tls.url("/")))));
    EXPECT_FALSE(evalJs(view.page(), "!!document.getElementById('served')").toBool());
}

} // namespace
