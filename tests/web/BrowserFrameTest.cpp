/*
 * Exercises the browser frame end to end against loopback pages. The tests cover how it posts
 * parameters and decides to reload, runs scripts and reads fields, and which pop-ups it opens for
 * window.open according to the module's ExtProps. They also cover which pages may open a catalogue
 * module by a named field, how loads end, the right-button and keyboard paths through the message
 * bus, the browser, notice and module windows, and the package's browser hook. Most tests build a
 * frame with newFrame, load it with openAndLoad, drive the page with evalJs and wait with
 * processUntil, since the engine answers asynchronously.
 */
#include "BrowserFrameFixture.h"
#include "WebTestSupport.h"

#include "framework/core/ui/HalvexBusyAnimation.h"
#include "framework/core/ui/formHalvexModule.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/app/unitWindowInput.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/web/formBrowserPopup.h"
#include "framework/web/formHalvexBrowser.h"
#include "framework/web/formHalvexPopNotice.h"
#include "framework/web/frameBrowser.h"
#include "framework/web/frameBrowserCommon.h"
#include "packages/halvex_web/HalvexWebPackage.h"
#include "support/ConfigFixture.h"
#include "support/Guards.h"
#include "support/MessageHookRecorder.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace halvex::test;
using namespace halvex::msg;

namespace {

// Windows free themselves with deleteLater, which a test's event processing does not run by itself.
template <class T> bool gone(const QPointer<T> &w)
{
    // Runs the pending deferred deletions now, so the QPointer is null once the window has freed
    // itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w.isNull();
}

// Both packages started, a main window that records the modules it is asked to open, and pages
// that open new windows.
class BrowserFrame : public BrowserFrameFixture
{
protected:
    void SetUp() override
    {
        BrowserFrameFixture::SetUp();
        // /p holds a field whose value decodes to a"b; /P differs only in letter case; the last
        // three pages each carry one of the fields the frame reads: HalvexModuleName,
        // OpenModuleName and HalvexWindowTitle.
        pages.page("/p", "<html><body><input id='v' value='a&quot;b'></body></html>");
        pages.page("/P", "<html><body>upper</body></html>");
        pages.page("/child", "<html><head><title>child</title></head><body>child</body></html>");
        pages.page("/child2", "<html><body>child2</body></html>");
        pages.page("/opener", "<html><body>opener</body></html>");
        pages.page("/named", "<html><body><input id='HalvexModuleName' value='BG_TAX'></body></html>");
        pages.page("/opennamed", "<html><body><input id='OpenModuleName' value='BG_OTHER'></body></html>");
        pages.page("/titled", "<html><body><input id='HalvexWindowTitle' value='申报'></body></html>");
    }
    // The visible pop-up whose frame shows url, if any.
    static TPopupBrowserForm *popupShowing(const QUrl &url)
    {
        for (TPopupBrowserForm *p : popups())
            if (THalvexBrowserFrame *f = p->BrowserPopupFrame(); f && f->wbMain->url() == url)
                return p;
        return nullptr;
    }
    // The page opens path in a new window; waits until a pop-up has loaded it.
    bool openChild(THalvexBrowserFrame *frame, const std::string &path)
    {
        // The relative path resolves against the page's own host, while target uses the default
        // host, so this helper only matches frames loaded from 127.0.0.1.
        evalJs(frame->wbMain->page(), QStringLiteral("window.open('%1')").arg(QString::fromStdString(path)));
        const QUrl target(pages.url(path));
        return processUntil([&] {
            for (TPopupBrowserForm *p : popups())
                if (THalvexBrowserFrame *f = p->BrowserPopupFrame();
                    f && f->wbMain->url() == target && f->DocumentCompleted())
                    return true;
            return false;
        });
    }
};

TEST_F(BrowserFrame, PostParametersArriveEncoded)
{
    THalvexBrowserFrame *frame = newFrame();
    // Parameters are posted form-encoded: the space becomes "+", "&" becomes "%26", and the one
    // CJK character goes as two encoded bytes rather than its three UTF-8 bytes.
    frame->AddPostParameter("a", "1 2");
    frame->AddPostParameter("b", "x&y");
    frame->AddPostParameter("n", QStringLiteral("税"));
    ASSERT_TRUE(openAndLoad(frame, "/p"));
    const auto requests = pages.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().method, "POST");
    EXPECT_EQ(requests.front().contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(requests.front().body, "a=1+2&b=x%26y&n=%CB%B0");

    // With the parameters cleared, going home fetches /p again as a GET, so the two /p requests
    // are POST then GET.
    frame->ClearParameters();
    frame->DoHome();
    ASSERT_TRUE(processUntil([&] { return pages.count("/p") == 2; }));
    std::vector<std::string> methods;
    for (const WebPages::Request &r : pages.requests())
        if (r.path == "/p")
            methods.push_back(r.method);
    EXPECT_EQ(methods, (std::vector<std::string>{"POST", "GET"}));
}

TEST_F(BrowserFrame, SetUrlReloadsOnlyForAnotherAddress)
{
    THalvexBrowserFrame *frame = newFrame();
    ASSERT_TRUE(openAndLoad(frame, "/p"));
    // The same address again causes no reload, so /p is fetched only once.
    frame->SetURL(pages.url("/p"));
    ASSERT_TRUE(openAndLoad(frame, "/P")) << "letter case makes another address";
    EXPECT_EQ(pages.count("/p"), 1);
    EXPECT_EQ(pages.count("/P"), 1);
}

TEST_F(BrowserFrame, ScriptsAndElementValues)
{
    THalvexBrowserFrame *frame = newFrame();
    ASSERT_TRUE(openAndLoad(frame, "/p"));
    evalJs(frame->wbMain->page(), "function f(){window.got=Array.prototype.slice.call(arguments);}");

    std::optional<bool> done;
    // Quotes, a backslash and a newline must reach f as one unchanged argument.
    frame->ExecuteJavaScript("f", QStringLiteral("it's \"quoted\"\\\n"), [&](bool ok) { done = ok; });
    ASSERT_TRUE(processUntil([&] { return done.has_value(); }));
    EXPECT_TRUE(*done);
    EXPECT_EQ(evalJs(frame->wbMain->page(), "window.got").toStringList(), QStringList{"it's \"quoted\"\\\n"});

    done.reset();
    // An empty parameter passes no arguments at all.
    frame->ExecuteJavaScript("f", QString(), [&](bool ok) { done = ok; });
    ASSERT_TRUE(processUntil([&] { return done.has_value(); }));
    EXPECT_EQ(evalJs(frame->wbMain->page(), "window.got.length").toInt(), 0)
        << "an empty parameter calls f()";

    done.reset();
    // The page's error comes back as false in the callback rather than as no answer.
    frame->ExecuteJavaScript("noSuchFunction", QStringList{"x"}, [&](bool ok) { done = ok; });
    ASSERT_TRUE(processUntil([&] { return done.has_value(); }));
    EXPECT_FALSE(*done) << "the page's error is caught and reported";

    QStringList values;
    frame->GetElementValueById("v", [&](const QString &v) { values << v; });
    // A missing element yields an empty string, and the callbacks arrive in the order the reads
    // were asked.
    frame->GetElementValueById("missing", [&](const QString &v) { values << v; });
    ASSERT_TRUE(processUntil([&] { return values.size() == 2; }));
    EXPECT_EQ(values, (QStringList{"a\"b", ""}));
}

TEST_F(BrowserFrame, SinglePopupIsReusedWithItsSizePlaceAndCaption)
{
    // Fields after the flags are width, height, x and y offsets and the caption; negative offsets
    // count from the right and bottom, so x = screen width − 400 − 10 and y = screen height − 300
    // − 20.
    THalvexBrowserFrame *frame = newFrame("x,8,400,300,-10,-20,Query");
    ASSERT_TRUE(openAndLoad(frame, "/opener"));
    ASSERT_TRUE(openChild(frame, "/child"));
    ASSERT_EQ(popups().size(), 1);
    TPopupBrowserForm *popup = popups().front();
    EXPECT_EQ(popup, frame->PopupBrowserForm());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(popup->size(), QSize(400, 300));
    EXPECT_EQ(popup->pos(), QPoint(screen.width() - 410, screen.height() - 320));
    EXPECT_EQ(popup->windowTitle(), "Query");
    EXPECT_FALSE(popup->isMaximized());
    EXPECT_EQ(popup->BrowserPopupFrame()->GetRootBrowserFrame(), frame);

    // With these flags the second window.open reuses the same pop-up instead of adding one.
    ASSERT_TRUE(openChild(frame, "/child2"));
    EXPECT_EQ(popups(), QList<TPopupBrowserForm *>{popup}) << "the one pop-up shows the second page";
}

TEST_F(BrowserFrame, ChainedPopupsBelongToTheRootFrameAndGoWithIt)
{
    THalvexBrowserFrame *frame = newFrame("x,0,400,300");
    ASSERT_TRUE(openAndLoad(frame, "/opener"));
    ASSERT_TRUE(openChild(frame, "/child"));
    THalvexBrowserFrame *first = popups().front()->BrowserPopupFrame();
    // The second pop-up is opened from the first pop-up's page, not from the frame.
    ASSERT_TRUE(openChild(first, "/child2"));
    ASSERT_EQ(popups().size(), 2);
    QList<QPointer<TPopupBrowserForm>> chain;
    for (TPopupBrowserForm *p : popups()) {
        EXPECT_EQ(p->parent(), frame);
        EXPECT_EQ(p->BrowserPopupFrame()->GetRootBrowserFrame(), frame);
        chain << p;
    }
    // Deleting the root frame deletes every pop-up of the chain with it, since each one is
    // parented to the root.
    delete frame;
    for (const auto &p : chain)
        EXPECT_TRUE(p.isNull());
}

TEST_F(BrowserFrame, PopupMaximisedAndTitledByThePage)
{
    // With these flags the pop-up is maximised in spite of the size, and the page's
    // HalvexWindowTitle field replaces the configured caption.
    THalvexBrowserFrame *frame = newFrame("x,9,800,600,-10,-20,Query");
    ASSERT_TRUE(openAndLoad(frame, "/titled"));
    ASSERT_TRUE(openChild(frame, "/child"));
    TPopupBrowserForm *popup = popups().front();
    EXPECT_TRUE(popup->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("申报"));
}

TEST_F(BrowserFrame, ModuleFieldsOpenTheModuleAndNoPopup)
{
    struct Case
    {
        const char *page;
        const char *extProps;
        QStringList opened;
    };
    const Case cases[] = {
        {"/named", "", {"BG_TAX"}},
        {"/opennamed", "", {"BG_OTHER"}},
        {"/named", "x,32", {}}, // forbidden: nothing at all
        {"/opener", "x,32", {}},
    };
    TestDatabase db;
    // Trusting the loopback origin makes the module fields count, so each case is decided by its
    // ExtProps and page alone.
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.WEBEXTERNALTRUSTEDORIGINS"), pages.origin());
    for (const Case &c : cases) {
        openedModules.clear();
        THalvexBrowserFrame *frame = newFrame(QString::fromLatin1(c.extProps));
        ASSERT_TRUE(openAndLoad(frame, c.page)) << c.page;
        const int childLoads = pages.count("/child");
        // The window handle is kept in window.w so the page can tell whether its new window was
        // closed again.
        evalJs(frame->wbMain->page(), "window.w=window.open('/child')");
        // A refused or redirected window is closed again.
        const bool closed = processUntil(
            [&] { return evalJs(frame->wbMain->page(), "!window.w||window.w.closed").toBool(); });
        ASSERT_TRUE(closed) << c.page << " " << c.extProps;
        if (c.opened.isEmpty()) {
            EXPECT_EQ(pages.count("/child"), childLoads) << "a forbidden window loads nothing";
        }
        EXPECT_EQ(openedModules, c.opened) << c.page << " " << c.extProps;
        // No case leaves a pop-up: the window either opened a module or was refused.
        EXPECT_TRUE(popups().isEmpty()) << c.page << " " << c.extProps;
        delete frame;
    }
}

// A page of any other origin than the trusted ones cannot open a module by its field: its new window
// is an ordinary pop-up. The origin is the engine's, so pages that make their own script report the
// trusted origin (a replaced String, redefined location getters) change nothing, and the trusted
// origin's pages still open their modules.
TEST_F(BrowserFrame, OnlyTrustedPagesOpenModulesByTheirFields)
{
    TestDatabase db;
    const std::string trusted = pages.origin().toStdString();
    // This page replaces String so that converting its own origin returns the trusted origin.
    pages.page(
        "/fakestring",
        "<html><head><script>var S=String;window.String=function(v){return v===location.origin?'" + trusted +
            "':S(v)};</script></head><body><input id='HalvexModuleName' value='BG_TAX'></body></html>");
    // This page redefines every location getter it can, on the prototype, on location and on
    // document, to report the trusted origin.
    pages.page("/fakelocation", "<html><head><script>var T='" + trusted + R"(';
function fake(o,n){try{Object.defineProperty(o,n,{get:function(){return T;},configurable:true});}catch(e){}}
['origin','href','host','hostname','port','protocol'].forEach(function(n){
  fake(Location.prototype,n);fake(location,n);fake(document.location,n);});
try{Location.prototype.toString=function(){return T;};}catch(e){}
try{Object.defineProperty(window,'location',{get:function(){return {origin:T};}});}catch(e){}
try{Object.defineProperty(document,'location',{get:function(){return {origin:T};}});}catch(e){}
</script></head><body><input id='OpenModuleName' value='BG_OTHER'></body></html>)");
    // Without a list of trusted origins, those of the service addresses are trusted; a list
    // replaces them.
    struct Case
    {
        const char *what;
        const char *page;
        const char *host;
        QString list;
        QString security; // service addresses
        QString tax;
        QStringList opened; // none: an ordinary pop-up
    };
    const QString own = pages.origin();
    const QString svc = pages.url("/services");
    // The service address without its scheme, which gives no origin.
    const QString bare = svc.mid(svc.indexOf("//") + 2); // no scheme
    const QString other = pages.url("/", "localhost");
    // A ";"-separated address list in which the service address is the second entry.
    const QString list = "http://a.example;" + svc;
    const Case cases[] = {
        {"another origin", "/named", "localhost", own, {}, {}, {}},
        {"no trusted origin configured", "/named", "127.0.0.1", {}, {}, {}, {}},
        {"another origin that replaces String", "/fakestring", "localhost", own, {}, {}, {}},
        {"another origin that redefines location", "/fakelocation", "localhost", own, {}, {}, {}},
        {"trusted origin that replaces String", "/fakestring", "127.0.0.1", own, {}, {}, {"BG_TAX"}},
        {"trusted origin that redefines location", "/fakelocation", "127.0.0.1", own, {}, {}, {"BG_OTHER"}},
        {"no list: the service's pages", "/named", "127.0.0.1", {}, svc, {}, {"BG_TAX"}},
        {"no list: an address list", "/opennamed", "127.0.0.1", {}, {}, list, {"BG_OTHER"}},
        {"no list: not the service's origin", "/named", "localhost", {}, svc, {}, {}},
        {"no list: neither http nor https", "/named", "127.0.0.1", {}, bare, "ftp://" + bare, {}},
        {"a list replaces the service's origins", "/named", "127.0.0.1", other, svc, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetGlobalConfig(ConfigKeyName("SYSTEM.WEBEXTERNALTRUSTEDORIGINS"), c.list);
        SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"), c.security);
        SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLTAX"), c.tax);
        openedModules.clear();
        THalvexBrowserFrame *frame = newFrame();
        ASSERT_TRUE(openAndLoad(frame, c.page, c.host));
        evalJs(frame->wbMain->page(), "window.open('/child')");
        const QUrl child(pages.url("/child", c.host));
        // Waits for either outcome, a module opened or a pop-up showing the child.
        ASSERT_TRUE(processUntil([&] { return !openedModules.isEmpty() || popupShowing(child); }));
        EXPECT_EQ(openedModules, c.opened);
        // A pop-up shows the child exactly when no module was opened.
        EXPECT_EQ(popupShowing(child) != nullptr, c.opened.isEmpty());
        for (TPopupBrowserForm *p : popups())
            p->Close();
        delete frame;
    }
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"), {});
    SetGlobalConfig(ConfigKeyName("SYSTEM.HALVEXSERVICEURLTAX"), {});
}

// While the host loads a trusted address, the document it replaces still runs and may open windows:
// the engine holds the new address by then, but that document is no trusted page.
TEST_F(BrowserFrame, PageBeingReplacedByATrustedOneIsNotTrusted)
{
    TestDatabase db;
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.WEBEXTERNALTRUSTEDORIGINS"), pages.origin());
    pages.page("/portal", "<html><body><input id='HalvexModuleName' value='BG_PORTAL'></body></html>");
    THalvexBrowserFrame *frame = newFrame();
    ASSERT_TRUE(openAndLoad(frame, "/named", "localhost"));
    QWebEnginePage *page = frame->wbMain->page();
    const QString untrustedHost = QUrl(pages.url("/", "localhost")).authority();

    // The server holds the /portal response, so the old document stays loaded while the engine
    // already has the new address.
    pages.hold("/portal");
    frame->SetURL(pages.url("/portal"));
    ASSERT_TRUE(pages.waitForRequest("/portal"));
    ASSERT_EQ(page->requestedUrl(), QUrl(pages.url("/portal"))) << "the engine has the new address";
    ASSERT_EQ(evalJs(page, "location.host").toString(), untrustedHost) << "while the old document runs";
    evalJs(page, "window.open('/child')");
    const QUrl child(pages.url("/child", "localhost"));
    ASSERT_TRUE(processUntil([&] { return !openedModules.isEmpty() || popupShowing(child); }));
    EXPECT_TRUE(openedModules.isEmpty()) << "BG_TAX is the old document's field";
    EXPECT_NE(popupShowing(child), nullptr);
    for (TPopupBrowserForm *p : popups())
        p->Close();

    // Lets /portal through; once shown, the trusted page's own field opens its module.
    pages.release();
    ASSERT_TRUE(processUntil(
        [&] { return frame->DocumentCompleted() && page->url() == QUrl(pages.url("/portal")); }));
    evalJs(page, "window.open('/child')");
    ASSERT_TRUE(processUntil([&] { return !openedModules.isEmpty(); }));
    EXPECT_EQ(openedModules, QStringList{"BG_PORTAL"}) << "the trusted page, once shown, opens its module";
    delete frame;
}

TEST_F(BrowserFrame, IgnoredNewWindowsOpenAnOrdinaryBrowserWindow)
{
    // With these flags the new window is an ordinary browser window: the frame keeps no pop-up,
    // and the window frees itself on close.
    THalvexBrowserFrame *frame = newFrame("x,64,400,300,0,0,Query");
    ASSERT_TRUE(openAndLoad(frame, "/named"));
    ASSERT_TRUE(openChild(frame, "/child"));
    EXPECT_TRUE(openedModules.isEmpty()) << "the page's module field is not asked";
    EXPECT_EQ(frame->PopupBrowserForm(), nullptr);
    TPopupBrowserForm *window = popups().front();
    EXPECT_NE(qobject_cast<THalvexBrowserForm *>(window), nullptr);
    EXPECT_TRUE(window->FreeOnClose);
    window->Close();
}

TEST_F(BrowserFrame, ClosingPopupRunsTheConfiguredScript)
{
    // The field after the empty caption is a script run in the opener's page when the pop-up
    // closes; the counter proves it ran once.
    THalvexBrowserFrame *frame = newFrame("x,4,400,300,0,0,,window.closedPopups=(window.closedPopups||0)+1");
    ASSERT_TRUE(openAndLoad(frame, "/opener"));
    ASSERT_TRUE(openChild(frame, "/child"));
    QPointer<TPopupBrowserForm> popup = popups().front();
    evalJs(popup->BrowserPopupFrame()->wbMain->page(), "window.close()");
    // The pop-up's own window.close() closes and frees it.
    ASSERT_TRUE(processUntil([&] { return gone(popup); })) << "a pop-up that is not kept frees itself";
    ASSERT_TRUE(
        processUntil([&] { return evalJs(frame->wbMain->page(), "window.closedPopups").toInt() == 1; }));
}

TEST_F(BrowserFrame, ConfirmBeforeReplacingTheVisiblePopup)
{
    ScriptedPresenter presenter;
    // With these flags a second window.open asks before replacing the visible pop-up.
    THalvexBrowserFrame *frame = newFrame("x,24,400,300");
    ASSERT_TRUE(openAndLoad(frame, "/opener"));
    ASSERT_TRUE(openChild(frame, "/child"));
    auto *popup = qobject_cast<TPopupBrowserForm *>(frame->PopupBrowserForm());
    evalJs(frame->wbMain->page(), "window.open('/child2')");
    ASSERT_TRUE(processUntil([&] { return presenter.shown().size() == 1; }));
    EXPECT_EQ(presenter.last().Caption, QStringLiteral("系统提示"));
    // Gives a wrong load time to happen before checking that the first answer kept the page.
    processUntil([] { return false; }, 200);
    EXPECT_EQ(popup->BrowserPopupFrame()->wbMain->url(), QUrl(pages.url("/child")))
        << "No keeps the first page";

    // Yes lets the next open replace the page in the same pop-up.
    presenter.answer(mrYes);
    ASSERT_TRUE(openChild(frame, "/child2"));
    EXPECT_EQ(frame->PopupBrowserForm(), popup);
}

TEST_F(BrowserFrame, PageCloseClosesTheFrameAndItsWindow)
{
    // The second argument false shows the window without a modal loop, so the test keeps running.
    QPointer<THalvexBrowserForm> form = THalvexBrowserForm::ShowURL(pages.url("/p"), false);
    ASSERT_TRUE(processUntil([&] { return form && form->BrowserFrame()->DocumentCompleted(); }));
    evalJs(form->BrowserFrame()->wbMain->page(), "window.close()");
    EXPECT_TRUE(processUntil([&] { return gone(form); }));

    THalvexBrowserFrame *frame = newFrame();
    std::optional<qintptr> closedWith;
    // A frame closed by its page reports its module's ArrayIndex and becomes inactive.
    frame->OnClose = [&](qintptr index) { closedWith = index; };
    ASSERT_TRUE(openAndLoad(frame, "/p"));
    evalJs(frame->wbMain->page(), "window.close()");
    ASSERT_TRUE(processUntil([&] { return closedWith.has_value(); }));
    EXPECT_EQ(*closedWith, module->ArrayIndex);
    EXPECT_FALSE(frame->Active());
}

TEST_F(BrowserFrame, AnimatedPopupSlidesInAtTheBottom)
{
    // With these flags the pop-up slides into place, driven by Timer1.
    THalvexBrowserFrame *frame = newFrame("x,256,300,200");
    ASSERT_TRUE(openAndLoad(frame, "/opener"));
    ASSERT_TRUE(openChild(frame, "/child"));
    TPopupBrowserForm *popup = popups().front();
    EXPECT_EQ(popup->TaskDir(), 3) << "no panel on the offscreen screen: from the bottom";
    // The slide is over when the timer stops.
    ASSERT_TRUE(processUntil([&] { return !popup->Timer1->isActive(); }));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect placed = popup->frameGeometry();
    // The finished window sits 2 pixels from the screen's right edge and within 2 pixels of its
    // bottom.
    EXPECT_EQ(placed.right(), screen.right() - 2);
    EXPECT_LE(placed.bottom(), screen.bottom() + 2);
    EXPECT_GE(placed.bottom(), screen.bottom() - 2);
}

TEST_F(BrowserFrame, LoadingAnimationFollowsTheSetting)
{
    TestDatabase db;
    for (const char *value : {"TRUE", "false"}) {
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SHOWBROWERLDINGAMINATE"), value);
        THalvexBrowserFrame *frame = newFrame();
        // The setting is compared case-insensitively with "true", so "TRUE" enables the animation
        // and "false" does not.
        const bool enabled = QString::fromLatin1(value).toLower() == "true";
        EXPECT_EQ(frame->ShowLoadingAminateEnabled(), enabled) << value;
        frame->ShowLoadingAminate(true);
        EXPECT_EQ(frame->pnlLoading->isVisible(), enabled) << value;
        if (enabled) {
            // The loading panel is centred on the client panel.
            EXPECT_EQ(frame->pnlLoading->geometry().center(), frame->pnlClient->rect().center());
            EXPECT_TRUE(frame->pbLoading->Animate());
        }
        frame->ShowLoadingAminate(false);
        EXPECT_FALSE(frame->pnlLoading->isVisible());
        delete frame;
    }
}

// A load clears the completed flag and shows the title bar while it runs, unless several module
// pages are allowed; the finished page hides it.
TEST_F(BrowserFrame, RefreshShowsTheTitleBarWhileLoading)
{
    TestDatabase db;
    for (const bool multiple : {false, true}) {
        SCOPED_TRACE(multiple);
        HalvexSystemConfig->SetUIMultipleModuleTab(multiple);
        THalvexBrowserFrame *frame = newFrame();
        ASSERT_TRUE(openAndLoad(frame, "/p"));
        EXPECT_FALSE(frame->pnlTitle->isVisible());
        frame->SetURL(pages.url("/P"));
        // SetURL clears the completed flag at once, before the engine has loaded anything.
        EXPECT_FALSE(frame->DocumentCompleted());
        EXPECT_EQ(frame->pnlTitle->isVisible(), !multiple);
        ASSERT_TRUE(processUntil([&] { return frame->DocumentCompleted(); }));
        EXPECT_FALSE(frame->pnlTitle->isVisible());
        // Checks that no engine dialog appeared during the load.
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QDialog *>(w) && w->isVisible()) << "no dialog of the engine's own";
        delete frame;
    }
}

// A module whose address is no web address (a local file, no scheme, none) loads nothing: the load
// ends as a failed one, with a page that says so, instead of announcing a load for ever. The frame
// still loads a web address afterwards.
TEST_F(BrowserFrame, AddressThatIsNoWebAddressEndsAsAFailedLoad)
{
    TempDir dir;
    writeFile(dir.path() / "local.html", "<html><body>本地内容</body></html>");
    const QString web = pages.url("/p");
    // A file URL, the loopback address without its scheme, and an empty address.
    const QString addresses[] = {
        QUrl::fromLocalFile(QString::fromStdString(dir.str()) + "/local.html").toString(),
        web.mid(web.indexOf("//") + 2), QString()};
    int loads = 0;
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        THalvexBrowserFrame *frame = newFrame();
        module->URL = address;
        // The title bar shows before activation and is hidden only when the failed load ends.
        EXPECT_TRUE(frame->pnlTitle->isVisible());
        frame->SetActive(true);
        ASSERT_TRUE(processUntil([&] { return frame->DocumentCompleted(); }));
        EXPECT_FALSE(frame->pnlTitle->isVisible());
        const QString text = evalJs(frame->wbMain->page(), "document.body.innerText").toString();
        EXPECT_TRUE(text.contains(QStringLiteral("服务地址不是网页地址"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("本地内容")));
        // loads holds the fetches made by earlier cases, so no new /p request may appear here.
        EXPECT_EQ(pages.count("/p"), loads) << "nothing reached the server";
        // The same frame must still load a real web address after the failure.
        ASSERT_TRUE(openAndLoad(frame, "/p"));
        loads = pages.count("/p");
        delete frame;
    }
}

// A user's link to a bare host shown embedded opens the site it names, as the link opened outside does;
// a catalogue module's address keeps the rule above. ("www.localhost" is the loopback in the engine.)
TEST_F(BrowserFrame, UserLinkToABareHostOpensItsSite)
{
    const QString site = pages.url("/p", "www.localhost");
    const QString bare = site.mid(site.indexOf("//") + 2);
    ASSERT_TRUE(bare.startsWith("www.localhost:"));
    // Only a user link gets the bare host read as a site; a catalogue module of type 1 still
    // fails.
    for (const int moduleType : {kUserLinkModuleType, 1}) {
        SCOPED_TRACE(moduleType);
        THalvexBrowserFrame *frame = newFrame();
        module->ModuleType = moduleType;
        module->URL = bare;
        frame->SetActive(true);
        if (moduleType == kUserLinkModuleType) {
            // URL() already gives the full address, so the scheme is added before loading.
            EXPECT_EQ(frame->URL(), site);
            ASSERT_TRUE(processUntil(
                [&] { return frame->DocumentCompleted() && frame->wbMain->url() == QUrl(site); }));
            EXPECT_TRUE(pages.waitForRequest("/p", "www.localhost").has_value());
        } else {
            ASSERT_TRUE(processUntil([&] { return frame->DocumentCompleted(); }));
            const QString text = evalJs(frame->wbMain->page(), "document.body.innerText").toString();
            EXPECT_TRUE(text.contains(QStringLiteral("服务地址不是网页地址"))) << text.toStdString();
        }
        delete frame;
    }
}

TEST_F(BrowserFrame, RightButtonRuleOfTheModuleThroughTheBus)
{
    const int entriesBefore = MessageEventHandler->AppMessageEventCount();
    // The first ExtProps carries the rule that disables the right button; the second has none.
    for (const QString &extProps : {QStringLiteral("x,0:=DisenableMouseRightBtnEvent"), QString()}) {
        THalvexBrowserFrame *frame = newFrame(extProps);
        frame->SetActive(true);
        EXPECT_EQ(frame->MessageHandle(), ExistingHandleOf(frame));
        // Activating the frame registers exactly one entry on the bus.
        EXPECT_EQ(MessageEventHandler->AppMessageEventCount(), entriesBefore + 1);
        const bool disabled = !extProps.isEmpty();
        for (MessageNumber msg : {WM_RBUTTONDOWN, WM_RBUTTONUP}) {
            THalvexMessage m;
            // The message names the engine view, so the rule must cover the children of the
            // registered frame.
            m.Window = HandleOf(frame->wbMain); // a child of the registered frame
            m.Msg = msg;
            bool handled = false;
            MessageEventHandler->AppMessage(m, handled);
            // Both the press and the release are handled, and so swallowed, only when the rule is
            // set.
            EXPECT_EQ(handled, disabled) << extProps.toStdString();
        }
        // The rule also turns off the view's context menu.
        EXPECT_EQ(frame->wbMain->contextMenuPolicy() == Qt::NoContextMenu, disabled);
        frame->SetActive(false);
        EXPECT_EQ(MessageEventHandler->AppMessageEventCount(), entriesBefore)
            << "deactivating leaves the bus";
        delete frame;
    }
}

// Text, caret, focus and submit keys typed into an active frame pass the message bus (fed with the
// application's input, as the main window sets it up) and reach the page's fields. The engine
// takes input through its focus proxy, the widget that renders the page.
TEST_F(BrowserFrame, EditingKeysReachThePageFields)
{
    pages.page("/form", R"(<html><head><title>form</title></head><body>
<form onsubmit="document.title = 'sent:' + a.value + '|' + b.value; return false;">
<input id="a" autofocus><input id="b"><input type="submit" value="ok">
</form></body></html>)");
    // Feeds every message seen by the hook through the bus and returns whether the bus handled it;
    // the messages are kept in bus.seen.
    HookRecorder bus([](const THalvexMessage &m) {
        THalvexMessage copy = m;
        bool handled = false;
        MessageEventHandler->AppMessage(copy, handled);
        return handled;
    });
    THalvexBrowserFrame *frame = newFrame();
    // Keyboard focus needs the host window active, which the offscreen platform does not give by
    // itself.
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    ASSERT_TRUE(openAndLoad(frame, "/form"));
    QWebEnginePage *page = frame->wbMain->page();
    QWidget *target = frame->wbMain->focusProxy();
    ASSERT_NE(target, nullptr);
    frame->wbMain->setFocus();
    ASSERT_TRUE(processUntil([&] { return target->hasFocus(); }));
    ASSERT_TRUE(processUntil([&] { return evalJs(page, "document.activeElement.id").toString() == "a"; }));

    // "abcd", Backspace: "abc"; two Lefts put the caret after "a"; Delete takes the "b"; "X" lands
    // there; Right passes the "c"; "Y" goes last.
    QTest::keyClicks(target, "abcd");
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Left, Qt::Key_Delete})
        QTest::keyClick(target, key);
    QTest::keyClicks(target, "X");
    QTest::keyClick(target, Qt::Key_Right);
    QTest::keyClicks(target, "Y");
    EXPECT_TRUE(processUntil([&] { return evalJs(page, "a.value").toString() == "aXcY"; }))
        << evalJs(page, "a.value").toString().toStdString();

    // Tab moves focus from field a to field b.
    QTest::keyClick(target, Qt::Key_Tab);
    QTest::keyClicks(target, "q");
    EXPECT_TRUE(processUntil([&] { return evalJs(page, "b.value").toString() == "q"; }))
        << "focus on " << evalJs(page, "document.activeElement.id").toString().toStdString();
    EXPECT_EQ(evalJs(page, "document.activeElement.id").toString(), "b");

    // Return submits the form, whose handler writes both values into the title.
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_TRUE(processUntil([&] { return page->title() == "sent:aXcY|q"; })) << page->title().toStdString();

    std::set<qintptr> keysOnTheBus;
    for (const THalvexMessage &m : bus.seen)
        if (m.Msg == WM_KEYDOWN && IsChild(HandleOf(frame), m.Window))
            keysOnTheBus.insert(m.WParam);
    // One code for each distinct key pressed, repeats collapsing in the set: the letters by their
    // upper-case codes and the rest by the bus's codes for Backspace, Tab, Return, Left, Right and
    // Delete.
    EXPECT_EQ(keysOnTheBus, (std::set<qintptr>{'A', 'B', 'C', 'D', 'Q', 'X', 'Y', 8, 9, 13, 37, 39, 46}));
    // Deactivating takes the frame off the bus before it is deleted with the host.
    frame->SetActive(false);
}

TEST_F(BrowserFrame, BrowserWindowShowUrl)
{
    // A zero width and height give the pop-up's design size and the default title.
    QPointer<THalvexBrowserForm> plain = THalvexBrowserForm::ShowURL(pages.url("/p"), false, QString(), 0, 0);
    EXPECT_EQ(plain->windowTitle(), QStringLiteral("弹出浏览器窗口"));
    EXPECT_EQ(plain->size(), QSize(TPopupBrowserForm::DesignWidth, TPopupBrowserForm::DesignHeight));
    EXPECT_TRUE(plain->FreeOnClose);
    QPointer<THalvexBrowserForm> sized =
        THalvexBrowserForm::ShowURL(pages.url("/P"), false, "通知", 500, 400);
    EXPECT_EQ(sized->windowTitle(), QStringLiteral("通知"));
    EXPECT_EQ(sized->size(), QSize(500, 400));
    ASSERT_TRUE(processUntil([&] { return pages.count("/p") == 1 && pages.count("/P") == 1; }));
    plain->Close();
    sized->Close();
    EXPECT_TRUE(processUntil([&] { return gone(plain) && gone(sized); }));

    THalvexBrowserForm empty;
    // An address of only spaces creates no frame and shows nothing.
    empty.Show("  ", false);
    EXPECT_EQ(empty.BrowserFrame(), nullptr);
    EXPECT_FALSE(empty.isVisible());
}

// Once configured, a new notice address is shown at once, modally unless the setting says otherwise; an
// address that is no web address is kept but shows nothing.
TEST_F(BrowserFrame, ANewNoticeAddressShowsAtOnce)
{
    TestDatabase db;
    for (const bool modal : {false, true}) {
        SCOPED_TRACE(modal);
        // An empty value shows the notice modally; "false" shows it without a modal loop.
        SetGlobalConfig(ConfigKeyName("SYSTEM.POPUPNOTICESHOMMODAL"),
                        modal ? QString() : QStringLiteral("false"));
        THalvexPopNoticeForm notice;
        // A file URL is stored, but it builds no frame and shows nothing.
        notice.SetNoticeUrl(QStringLiteral("file:///etc/passwd"));
        EXPECT_EQ(notice.NoticeUrl(), QStringLiteral("file:///etc/passwd"));
        EXPECT_EQ(notice.BrowserFrame(), nullptr);
        EXPECT_FALSE(notice.isVisible());

        const int fetched = pages.count("/p");
        bool shownModally = false;
        if (modal)
            whenModal([&](QWidget *window) {
                shownModally = window == &notice;
                notice.Close();
            });
        notice.SetNoticeUrl(pages.url("/p"));
        EXPECT_EQ(shownModally, modal);
        EXPECT_EQ(notice.isVisible(), !modal);
        ASSERT_NE(notice.BrowserFrame(), nullptr);
        EXPECT_EQ(notice.BrowserFrame()->URL(), pages.url("/p"));
        // The new address is fetched exactly once.
        ASSERT_TRUE(processUntil([&] { return pages.count("/p") == fetched + 1; }));
    }
}

TEST_F(BrowserFrame, ModuleWindowShowsTheModulesPageAndClosesWithIt)
{
    TestDatabase db;
    db.exec("delete from Module");
    // One module whose ActionType is a browser page, read by a fresh helper installed for this
    // test.
    db.exec(
        "insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, URL, ExtProps, "
        "ActionType, FrameClassName) values (900, 'C', 'portal', '门户', 1, 1, ?, '', ?, '')",
        {pages.url("/p"), int(THalvexModuleForm::atBrowserPage)});
    THalvexModuleHelper helper;
    THalvexModuleHelper *previousHelper = std::exchange(HalvexModuleHelper, &helper);
    helper.Init();

    QPointer<THalvexModuleForm> window = THalvexModuleForm::ShowModule(QStringLiteral("portal"));
    ASSERT_TRUE(window);
    auto *frame = qobject_cast<THalvexBrowserFrame *>(window->Frame());
    ASSERT_TRUE(frame) << "the browser package's frame, through the core's hook";
    ASSERT_TRUE(processUntil([&] { return frame->DocumentCompleted(); }));
    EXPECT_EQ(pages.count("/p"), 1);
    // The page closing itself closes the whole module window.
    evalJs(frame->wbMain->page(), "window.close()");
    EXPECT_TRUE(processUntil([&] { return gone(window); }));
    HalvexModuleHelper = previousHelper;
}

TEST_F(BrowserFrame, ModalBrowserWindowUnlessAlreadyVisible)
{
    auto form = THalvexFormPtr<THalvexBrowserForm>(NewHalvexForm<THalvexBrowserForm>());
    bool sawModal = false;
    // Closes the form from inside its modal loop, so Show returns.
    whenModal([&](QWidget *modal) {
        sawModal = modal == form.get();
        form->Close();
    });
    form->Show(pages.url("/p"), true);
    EXPECT_TRUE(sawModal);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->BrowserFrame()->URL(), pages.url("/p"));

    // A blank address shows the already loaded page again.
    form->Show(QString(), false);
    EXPECT_TRUE(form->isVisible()) << "a blank address shows the current page again";
    // Already visible, so the form loads the new address without a modal loop.
    form->Show(pages.url("/P"), true);
    EXPECT_FALSE(form->IsModal()) << "already visible: no modal loop";
    EXPECT_TRUE(processUntil([&] { return pages.count("/P") == 1; }));
}

TEST_F(BrowserFrame, RegisteredCommonFrameLoadsItsModule)
{
    // Created by its registered class name, the frame loads its module's address once activated.
    auto *frame = CreateHalvexObjectAs<TBrowserCommonFrame>("TBrowserCommonFrame", host.get());
    ASSERT_NE(frame, nullptr);
    THalvexModule m;
    m.URL = pages.url("/p");
    frame->SetModule(&m);
    frame->SetActive(true);
    EXPECT_TRUE(processUntil([&] { return pages.count("/p") == 1; }));
    delete frame;
}

TEST(BrowserPackage, FillsAndRestoresTheBrowserHook)
{
    struct OtherHook : IHalvexBrowserHook
    {
        QWidget *CreateBrowserFrame(QWidget *) override { return nullptr; }
        void ShowURL(const QString &, bool, const QString &, int, int) override {}
    } other;
    // A hook installed first shows that initialize replaces it and finalize puts it back.
    IHalvexBrowserHook *before = SetBrowserHook(&other);
    halvex_web_initialize();
    ASSERT_NE(BrowserHook(), &other);
    QWidget parent;
    QWidget *frame = BrowserHook()->CreateBrowserFrame(&parent);
    // The package's hook builds a browser frame under the given parent.
    EXPECT_NE(qobject_cast<THalvexBrowserFrame *>(frame), nullptr);
    EXPECT_EQ(frame->parent(), &parent);
    halvex_web_finalize();
    EXPECT_EQ(BrowserHook(), &other);
    // Restores the hook that was in place before the test.
    SetBrowserHook(before);
}

} // namespace
