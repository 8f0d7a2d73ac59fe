#include "BrowserFrameFixture.h"

#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/web/formBrowserPopup.h"
#include "framework/web/frameBrowser.h"
#include "packages/halvex_web/HalvexWebPackage.h"
#include "support/ConfigFixture.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

using namespace halvex::test;
using namespace halvex::msg;

namespace {

class HostilePage : public BrowserFrameFixture
{
};

// A page that writes into the blank window it opened (the engine of this Qt ends the program when
// a view shows such a window): the window shows what was written and the program goes on answering.
TEST_F(HostilePage, BlankWindowWrittenByItsOpenerShowsWhatWasWritten)
{
    pages.page("/opener", "<html><body>opener</body></html>");
    pages.page("/child", "<html><body>child</body></html>");
    pages.page("/inline", "<html><body><script>var w=window.open('about:blank');"
                          "w.document.write('<b>x</b>');</script></body></html>");
    struct Case
    {
        const char *page;
        const char *script; // run in the opener; empty: the page does it while loading
        const char *extProps;
        const char *shown; // the body the window shows
    };
    const Case cases[] = {
        {"/opener", "var w=window.open('about:blank');w.document.write('<b>x</b>');", "", "<b>x</b>"},
        {"/opener", "var w=window.open('');w.document.write('<b>x</b>');w.document.close();", "x,8",
         "<b>x</b>"},
        {"/opener", "var w=window.open('/child');w.document.body.innerHTML='<b>x</b>';", "", "child"},
        {"/inline", "", "", "<b>x</b>"},
        {"/opener", "var w=window.open('about:blank');w.document.write('<b>x</b>');", "x,64",
         "<b>x</b>"}, // ignored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.script + " " + c.extProps);
        THalvexBrowserFrame *frame = newFrame(QString::fromLatin1(c.extProps));
        if (*c.script) {
            ASSERT_TRUE(openAndLoad(frame, c.page));
            evalJs(frame->wbMain->page(), QString::fromLatin1(c.script));
        } else {
            frame->SetURL(pages.url(c.page));
            frame->SetActive(true);
        }
        TPopupBrowserForm *popup = nullptr;
        ASSERT_TRUE(processUntil([&] {
            const auto shown = popups();
            popup = shown.isEmpty() ? nullptr : shown.front();
            return popup && popup->BrowserPopupFrame() &&
                   evalJs(popup->BrowserPopupFrame()->wbMain->page(),
                          "document.body?document.body.innerHTML:''")
                           .toString() == QLatin1String(c.shown);
        }));
        EXPECT_EQ(evalJs(frame->wbMain->page(), "6*7").toInt(), 42) << "the opener still answers";
        EXPECT_TRUE(openedModules.isEmpty());
        for (TPopupBrowserForm *p : popups())
            p->Close();
        delete frame;
        processUntil([] { return false; }, 50);
    }
}

// What a page writes into the blank window it opened reaches the window however it is written:
// more than the engine takes in one HTML text, a written script that opens and writes a blank
// window of its own, or a write a moment after the window opened (a print page). None of it ends
// the program.
TEST_F(HostilePage, BlankWindowWritesLargeNestedOrLateAreShown)
{
    pages.page("/opener", "<html><body>opener</body></html>");
    struct Case
    {
        const char *what;
        const char *script; // run in the opener
        const char *check;  // run in each shown pop-up: the expected answer marks the window looked for
        const char *expected;
    };
    const Case cases[] = {
        {"over 2 MB",
         "var w=window.open('about:blank');w.document.write('<p id=\"big\">'+'x'.repeat(3<<20)+'</p>');"
         "w.document.close();",
         "(function(){var e=document.getElementById('big');return e?String(e.textContent.length):'';})()",
         "3145728"},
        {"a written script writes a window of its own",
         "var w=window.open('about:blank');w.document.write('<b>outer</b><scr'+'ipt>"
         "var v=window.open(\"about:blank\");v.document.write(\"<i>inner</i>\");</scr'+'ipt>');"
         "w.document.close();",
         "document.body?document.body.innerText:''", "outer"},
        {"written a moment later",
         "var w=window.open('about:blank');"
         "setTimeout(function(){w.document.write('<b>late</b>');w.document.close();},100);",
         "document.body?document.body.innerHTML:''", "<b>late</b>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        THalvexBrowserFrame *frame = newFrame();
        ASSERT_TRUE(openAndLoad(frame, "/opener"));
        evalJs(frame->wbMain->page(), QString::fromLatin1(c.script));
        EXPECT_TRUE(processUntil(
            [&] {
                for (TPopupBrowserForm *p : popups())
                    if (p->BrowserPopupFrame() &&
                        evalJs(p->BrowserPopupFrame()->wbMain->page(), QString::fromLatin1(c.check))
                                .toString() == QLatin1String(c.expected))
                        return true;
                return false;
            },
            60000))
            << "a 3 MB page is slow to write, read back and load on a loaded machine";
        EXPECT_EQ(evalJs(frame->wbMain->page(), "6*7").toInt(), 42) << "the opener still answers";
        for (TPopupBrowserForm *p : popups())
            p->Close();
        delete frame;
        processUntil([] { return false; }, 50);
    }
}

// Only the trusted page's main frame opens its catalogue module: a frame of another origin inside
// it that opens a window (by script, a link or a form) gets an ordinary pop-up, while the trusted
// frame's own link still opens the module.
TEST_F(HostilePage, FrameOfAnotherOriginInsideATrustedPageOpensNoModule)
{
    TestDatabase db;
    SetGlobalConfig(ConfigKeyName("SYSTEM.WEBEXTERNALTRUSTEDORIGINS"), pages.origin());
    pages.page("/child", "<html><body>child</body></html>");
    const std::string child = pages.url("/child", "localhost").toStdString();
    pages.page("/byscript", "<html><body><script>window.open('" + child + "');</script></body></html>");
    pages.page("/bylink", "<html><body><a id='l' target='_blank' href='" + child +
                              "'>l</a><script>document.getElementById('l').click();</script></body></html>");
    pages.page("/byform", "<html><body><form id='f' target='_blank' method='get' action='" + child +
                              "'></form><script>document.getElementById('f').requestSubmit();</script>"
                              "</body></html>");
    for (const char *inner : {"/byscript", "/bylink", "/byform"}) {
        SCOPED_TRACE(inner);
        pages.page("/trusted", "<html><body><input id='HalvexModuleName' value='BG_TAX'>"
                               "<a id='own' target='_blank' href='/child'>own</a><iframe src='" +
                                   pages.url(inner, "localhost").toStdString() + "'></iframe></body></html>");
        openedModules.clear();
        THalvexBrowserFrame *frame = newFrame();
        frame->SetURL(pages.url("/trusted"));
        frame->SetActive(true);
        TPopupBrowserForm *popup = nullptr;
        ASSERT_TRUE(processUntil([&] {
            for (TPopupBrowserForm *p : popups())
                if (p->BrowserPopupFrame() && p->BrowserPopupFrame()->wbMain->url().adjusted(
                                                  QUrl::RemoveQuery) == QUrl(QString::fromStdString(child)))
                    popup = p;
            return popup || !openedModules.isEmpty();
        }));
        EXPECT_TRUE(openedModules.isEmpty());
        EXPECT_NE(popup, nullptr) << "an ordinary pop-up of the inner frame's address";
        for (TPopupBrowserForm *p : popups())
            p->Close();

        evalJs(frame->wbMain->page(), "document.getElementById('own').click()");
        ASSERT_TRUE(processUntil([&] { return !openedModules.isEmpty(); }));
        EXPECT_EQ(openedModules, QStringList{"BG_TAX"}) << "the trusted frame's own link";
        delete frame;
        processUntil([] { return false; }, 50);
    }
}

} // namespace

// A gesture of the trusted main frame that opens no window (a link or window.open aimed at a
// frame, a cancelled click on a new-window link) lends nothing to a frame of another origin inside
// the page: that frame's window, at once for another address or seconds later for the same one, is
// an ordinary pop-up, while the main frame's own window still opens the module.
TEST_F(HostilePage, GestureThatOpensNoWindowLendsNoTrustToAnInnerFrame)
{
    TestDatabase db;
    SetGlobalConfig(ConfigKeyName("SYSTEM.WEBEXTERNALTRUSTEDORIGINS"), pages.origin());
    const QString inner = pages.url("/inner", "localhost");
    const QString other = pages.url("/child", "localhost");
    pages.page("/child", "<html><body>child</body></html>");
    pages.page("/inner", "<html><body><script>addEventListener('message',function(e){window.open(e.data);});"
                         "parent.postMessage('ready','*');</script></body></html>");
    pages.page("/trusted",
               "<html><body><input id='HalvexModuleName' value='BG_TAX'><iframe name='inner' src='" +
                   inner.toStdString() + "'></iframe><a id='toframe' target='inner' href='" +
                   inner.toStdString() +
                   "?link'>f</a><a id='cancelled' target='_blank' href='/child' "
                   "onclick='event.preventDefault()'>c</a><script>window.ready=0;"
                   "addEventListener('message',function(e){if(e.data==='ready')window.ready++;});"
                   "</script></body></html>");
    struct Case
    {
        const char *what;
        QString gesture;
        QString address; // what the gesture would have opened
        int readyAfter;  // the inner frame's loads once the gesture is done
    };
    const Case cases[] = {
        {"a link aimed at a frame", "document.getElementById('toframe').click()", inner + "?link", 2},
        {"window.open into a named frame", "window.open('" + inner + "?open','inner')", inner + "?open", 2},
        {"a cancelled new-window click", "document.getElementById('cancelled').click()", pages.url("/child"),
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        openedModules.clear();
        THalvexBrowserFrame *frame = newFrame();
        ASSERT_TRUE(openAndLoad(frame, "/trusted"));
        QWebEnginePage *page = frame->wbMain->page();
        ASSERT_TRUE(processUntil([&] { return evalJs(page, "window.ready").toInt() == 1; }));
        evalJs(page, c.gesture);
        ASSERT_TRUE(processUntil([&] { return evalJs(page, "window.ready").toInt() == c.readyAfter; }));

        // The inner frame asks for a window: the popup that shows address, or a module.
        auto innerOpens = [&](const QString &address) {
            evalJs(page, "frames[0].postMessage(" + JavaScriptStringLiteral(address) + ",'*')");
            TPopupBrowserForm *popup = nullptr;
            EXPECT_TRUE(processUntil([&] {
                for (TPopupBrowserForm *p : popups())
                    if (p->BrowserPopupFrame() && p->BrowserPopupFrame()->wbMain->url() == QUrl(address))
                        popup = p;
                return popup || !openedModules.isEmpty();
            }));
            EXPECT_TRUE(openedModules.isEmpty()) << address.toStdString();
            EXPECT_NE(popup, nullptr) << address.toStdString();
            for (TPopupBrowserForm *p : popups())
                p->Close();
            openedModules.clear();
        };
        innerOpens(other);
        processUntil([] { return false; }, 2500); // the gesture's note expires
        innerOpens(c.address);

        evalJs(page, "window.open('/child')");
        ASSERT_TRUE(processUntil([&] { return !openedModules.isEmpty(); }));
        EXPECT_EQ(openedModules, QStringList{"BG_TAX"}) << "the trusted frame's own window";
        delete frame;
        processUntil([] { return false; }, 50);
    }
}
