// The notification window: item pages of the private folder load, other local files do not, every
// address gets a fresh browser frame of the one window, and links leave through the launcher.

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
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

class NotificationWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StartSuitePackages({{"halvex_web", halvex_web_initialize, halvex_web_finalize}});
    }
    static void TearDownTestSuite() { StopSuitePackages(); }
    static THalvexNotificationBrowserFrame *show(const QString &url)
    {
        BrowserHook()->ShowNotificationContent(url);
        return HalvexNotificationForm ? HalvexNotificationForm->BrowserFrame() : nullptr;
    }

    TestDatabase db;
    WebPages pages;
};

} // namespace

TEST_F(NotificationWindow, ShowsItemPagesAndWebAddressesButNoOtherLocalFile)
{
    THalvexNotificationItem item;
    item.Title = QStringLiteral("<b>通知</b>");
    item.Content = QStringLiteral("正文");
    const QString page = THalvexNotificationDataAccess::GetNotificationItemURL(item);
    THalvexNotificationBrowserFrame *frame = show(page);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(HalvexNotificationForm->windowTitle(), QStringLiteral("通知公告"));
    ASSERT_TRUE(processUntil([&] { return frame->DocumentCompleted(); }));
    EXPECT_EQ(frame->wbMain->url(), QUrl::fromLocalFile(QFileInfo(page).canonicalFilePath()));
    EXPECT_EQ(evalJs(frame->wbMain->page(), QStringLiteral("document.body.innerText"))
                  .toString()
                  .contains(QStringLiteral("<b>通知</b>")),
              true)
        << "the title is text, not markup";

    TempDir elsewhere;
    writeFile(elsewhere.path() / "other.html", "<html><body>other</body></html>");
    const QString refused[] = {
        QString::fromStdString((elsewhere.path() / "other.html").string()),
        QUrl::fromLocalFile(QString::fromStdString((elsewhere.path() / "other.html").string())).toString(),
        THalvexNotificationDataAccess::NotificationPageFolder() + QStringLiteral("../") +
            QFileInfo(QString::fromStdString(elsewhere.str())).fileName() + QStringLiteral("/other.html"),
    };
    for (const QString &address : refused) {
        THalvexNotificationBrowserFrame *other = show(address);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, frame) << "a fresh frame per address";
        EXPECT_TRUE(other->wbMain->url().isEmpty()) << address.toStdString();
    }

    pages.page("/n", "<html><body>web</body></html>");
    THalvexNotificationBrowserFrame *web = show(pages.url("/n"));
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(pages.waitForRequest("/n").has_value());
}

TEST_F(NotificationWindow, LinksAndTheWindowsPagesOpenGoToTheLauncher)
{
    RecordingLauncher launcher;
    pages.page("/item", "<html><body>item</body></html>");
    pages.page("/list", "<html><body><a id=\"item\" href=\"" + pages.url("/item").toStdString() +
                            "\">item</a></body></html>");
    THalvexNotificationBrowserFrame *frame = show(pages.url("/list"));
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(processUntil([&] { return frame->DocumentCompleted(); }));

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
    EXPECT_EQ(frame->wbMain->url(), QUrl(pages.url("/list"))) << "the page stays where it is";

    evalJs(frame->wbMain->page(), QStringLiteral("window.open('%1')").arg(pages.url("/window")));
    ASSERT_TRUE(processUntil([&] { return launchedUrls().size() == 2; }));
    EXPECT_EQ(launchedUrls().last(), pages.url("/window"));
    EXPECT_EQ(pages.count("/item") + pages.count("/window"), 0)
        << "nothing loaded in the system's own windows";
}
