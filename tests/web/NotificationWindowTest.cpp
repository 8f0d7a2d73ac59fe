// The notification window: item pages of the private folder load, other local files do not, every
// address gets a fresh browser frame of the one window, and links leave through the launcher. An item
// page shows the notice's HTML formatted but runs none of its script and reaches nothing else.

#include "WebTestSupport.h"
#include "framework/core/service/unitHalvexNotificationData.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/web/formHalvexNotification.h"
#include "framework/web/frameHalvexNotificationBrowser.h"
#include "packages/halvex_web/HalvexWebPackage.h"
#include "support/Guards.h"
#include "support/RecordingLauncher.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QWebEngineScript>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace halvex::test;

namespace {

// The script's result in the page's isolated world: it runs and reads the DOM where the page's own
// scripts may not.
QVariant evalIsolated(QWebEnginePage *page, const QString &script)
{
    // The result is kept in a shared_ptr so the callback, which may fire after a timeout, writes
    // to storage that still exists. When nothing arrives within 30 s, an invalid QVariant is
    // returned.
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                        [result](const QVariant &v) { *result = v; });
    processUntil([&] { return result->has_value(); }, 30000);
    return result->value_or(QVariant());
}

// The halvex_web package is started once for the whole suite. Each case gets its own test database
// and web server.
class NotificationWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StartSuitePackages({{"halvex_web", halvex_web_initialize, halvex_web_finalize}});
    }
    static void TearDownTestSuite() { StopSuitePackages(); }
    // The address is given to the browser hook, and whichever frame the notification form then
    // holds is returned. If no form exists, the result is null.
    static THalvexNotificationBrowserFrame *show(const QString &url)
    {
        BrowserHook()->ShowNotificationContent(url);
        return HalvexNotificationForm ? HalvexNotificationForm->BrowserFrame() : nullptr;
    }

    TestDatabase db;
    WebPages pages;
};

} // namespace

// The item page is built from the item, with markup in both the title and the content. The checks
// cover the window title, the loaded file, the title's text and the content's formatting.
TEST_F(NotificationWindow, ShowsItemPagesAndWebAddressesButNoOtherLocalFile)
{
    THalvexNotificationItem item;
    item.Title = QStringLiteral("<b>通知</b>");
    item.Content = QStringLiteral("第一段<br/>第二段 <b>粗</b> &amp; x");
    // This is the path of an item page inside the private notification folder.
    const QString page = THalvexNotificationDataAccess::GetNotificationItemURL(item);
    THalvexNotificationBrowserFrame *frame = show(page);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(HalvexNotificationForm->windowTitle(), QStringLiteral("通知公告"));
    ASSERT_TRUE(processUntil([&] { return frame->DocumentCompleted(); }));
    // The comparison uses the canonical path, so a symlinked folder on either side still matches.
    EXPECT_EQ(frame->wbMain->url(), QUrl::fromLocalFile(QFileInfo(page).canonicalFilePath()));
    QWebEnginePage *shown = frame->wbMain->page();
    // The title's markup shows as literal text, so no bold element is made from it.
    EXPECT_TRUE(evalIsolated(shown, QStringLiteral("document.body.innerText"))
                    .toString()
                    .contains(QStringLiteral("<b>通知</b>")))
        << "the title is text, not markup";
    // <br/> becomes a line break, <b> stays an element, and &amp; shows as '&'.
    EXPECT_EQ(evalIsolated(shown, QStringLiteral("document.querySelector('p').innerText")).toString(),
              QStringLiteral("第一段\n第二段 粗 & x"))
        << "the content keeps its formatting";
    EXPECT_EQ(evalIsolated(shown, QStringLiteral("document.querySelector('p b').textContent")).toString(),
              QStringLiteral("粗"));

    TempDir elsewhere;
    writeFile(elsewhere.path() / "other.html", "<html><body>other</body></html>");
    // Three addresses must not load: a plain path outside the folder, the same file as a file URL,
    // and a path that starts in the notification folder and climbs out with "../" into the
    // temporary folder.
    const QString refused[] = {
        QString::fromStdString((elsewhere.path() / "other.html").string()),
        QUrl::fromLocalFile(QString::fromStdString((elsewhere.path() / "other.html").string())).toString(),
        THalvexNotificationDataAccess::NotificationPageFolder() + QStringLiteral("../") +
            QFileInfo(QString::fromStdString(elsewhere.str())).fileName() + QStringLiteral("/other.html"),
    };
    // Each refused address still gets its own new frame, but that frame is left with an empty URL.
    for (const QString &address : refused) {
        THalvexNotificationBrowserFrame *other = show(address);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, frame) << "a fresh frame per address";
        EXPECT_TRUE(other->wbMain->url().isEmpty()) << address.toStdString();
    }

    pages.page("/n", "<html><body>web</body></html>");
    // A web address is accepted, and the wait confirms that the server saw the request.
    THalvexNotificationBrowserFrame *web = show(pages.url("/n"));
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(pages.waitForRequest("/n").has_value());
}

// A clicked link and a page's window.open both end up as URL launches. The frame stays on its
// page, and the server sees no request for either target.
TEST_F(NotificationWindow, LinksAndTheWindowsPagesOpenGoToTheLauncher)
{
    RecordingLauncher launcher;
    pages.page("/item", "<html><body>item</body></html>");
    pages.page("/list", "<html><body><a id=\"item\" href=\"" + pages.url("/item").toStdString() +
                            "\">item</a></body></html>");
    THalvexNotificationBrowserFrame *frame = show(pages.url("/list"));
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(processUntil([&] { return frame->DocumentCompleted(); }));

    // Only URL launches are collected; launches of any other kind are ignored.
    const auto launchedUrls = [&] {
        QStringList urls;
        for (const RecordingLauncher::Launch &launch : launcher.launches())
            if (launch.kind == RecordingLauncher::Kind::Url)
                urls << launch.target;
        return urls;
    };
    evalJs(frame->wbMain->page(), QStringLiteral("document.getElementById('item').click()"));
    ASSERT_TRUE(processUntil([&] { return launchedUrls().size() == 1; }));
    EXPECT_EQ(launchedUrls(), QStringList{pages.url("/item")});
    // The click was handed to the launcher instead of navigating the frame.
    EXPECT_EQ(frame->wbMain->url(), QUrl(pages.url("/list"))) << "the page stays where it is";

    evalJs(frame->wbMain->page(), QStringLiteral("window.open('%1')").arg(pages.url("/window")));
    ASSERT_TRUE(processUntil([&] { return launchedUrls().size() == 2; }));
    EXPECT_EQ(launchedUrls().last(), pages.url("/window"));
    // A zero count shows neither target was fetched by the application's own views.
    EXPECT_EQ(pages.count("/item") + pages.count("/window"), 0)
        << "nothing loaded in the system's own windows";
}

// A notice's HTML is the notice writer's: its scripts (inline, an event attribute, a "javascript:"
// link) run nothing, it reads no other local file and no web address, and it navigates nowhere but
// through a link the user clicks, which goes to the launcher.
TEST_F(NotificationWindow, ItemPagesRunNoScriptAndReachNothing)
{
    RecordingLauncher launcher;
    TempDir elsewhere;
    const QString picture = QString::fromStdString((elsewhere.path() / "picture.png").string());
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString otherFile = QString::fromStdString((elsewhere.path() / "other.html").string());
    writeFile(elsewhere.path() / "other.html", "<html><body>other</body></html>");
    pages.page("/frame", "<html><body>frame</body></html>");
    pages.page("/form", "<html><body>sent</body></html>");

    THalvexNotificationItem item;
    item.Title = QStringLiteral("通知");
    // The content tries each way out: an inline script, an onerror attribute, a javascript: link,
    // a local image, a remote image, an iframe, a meta refresh and a form submit. It ends with one
    // plain link, which is the only thing that should reach the launcher.
    item.Content =
        QStringLiteral(
            "<script>document.title+='script;'</script>"
            "<img id=\"broken\" src=\"missing.png\" onerror=\"document.title+='onerror;'\">"
            "<a id=\"js\" href=\"javascript:void(document.title+='link;')\">js</a>"
            "<img id=\"local\" src=\"%1\"><img id=\"remote\" src=\"%2\"><iframe src=\"%3\"></iframe>"
            "<meta http-equiv=\"refresh\" content=\"0;url=%4\">"
            "<form action=\"%5\"><input id=\"send\" type=\"submit\"></form>"
            "<a id=\"after\" href=\"%6\">after</a>")
            .arg(QUrl::fromLocalFile(picture).toString(), pages.url("/remote.png"), pages.url("/frame"),
                 QUrl::fromLocalFile(otherFile).toString(), pages.url("/form"), pages.url("/after"));
    THalvexNotificationBrowserFrame *frame =
        show(THalvexNotificationDataAccess::GetNotificationItemURL(item));
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(processUntil([&] { return frame->DocumentCompleted(); }));
    QWebEnginePage *page = frame->wbMain->page();
    const QUrl itemPage = frame->wbMain->url();
    // The load waited for the images and the frame: what they asked for has arrived by now.
    EXPECT_EQ(evalIsolated(page, QStringLiteral("document.getElementById('local').naturalWidth")).toInt(), 0);
    // A count of zero shows the remote image and the iframe were never requested from the server.
    EXPECT_EQ(pages.count("/remote.png") + pages.count("/frame"), 0);

    // The clicks run in the isolated world, so they happen even though the page's own scripts do
    // not run.
    evalIsolated(page, QStringLiteral("document.getElementById('js').click()"));
    evalIsolated(page, QStringLiteral("document.getElementById('send').click()"));
    // The user's link comes after the others and goes to the launcher.
    evalIsolated(page, QStringLiteral("document.getElementById('after').click()"));
    EXPECT_TRUE(processUntil([&] { return !launcher.launches().empty(); }));
    QStringList launched;
    for (const RecordingLauncher::Launch &launch : launcher.launches())
        launched << launch.target;
    // The joined targets must be exactly the one link, so the javascript: link and the form
    // produced no launch.
    EXPECT_EQ(launched.join(QLatin1Char(' ')).toStdString(), pages.url("/after").toStdString());
    // Every blocked script would have appended to the title, so an empty title means none of them
    // ran.
    EXPECT_EQ(evalIsolated(page, QStringLiteral("document.title")).toString().toStdString(), "")
        << "no script ran";
    EXPECT_EQ(frame->wbMain->url().toString().toStdString(), itemPage.toString().toStdString())
        << "the page stays where it is";
    EXPECT_EQ(pages.count("/form") + pages.count("/after"), 0);

    // The same frame given a web address shows it on a page of the web's rules.
    pages.page("/web", "<html><body><script>document.title='web'</script></body></html>");
    // The same frame given a web address runs that page's script, which sets the title the wait
    // looks for.
    frame->SetURL(pages.url("/web"));
    ASSERT_TRUE(processUntil([&] { return frame->wbMain->title() == QLatin1String("web"); }));
}
