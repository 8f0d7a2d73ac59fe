// The workspace frame's notification tabs against the fake platform server: the configuration from
// the module, the fetch in a worker handed over with 4807, the grids, the clicks.

#include "framework/core/ui/frameWorkspaceCustom.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <thread>

using namespace halvex::test;

namespace {

// Records each URL passed to ShowNotificationContent. It makes no browser frame and ignores
// ShowURL.
struct RecordingBrowser : IHalvexBrowserHook
{
    RecordingBrowser() { previous = SetBrowserHook(this); }
    ~RecordingBrowser() override { SetBrowserHook(previous); }
    QWidget *CreateBrowserFrame(QWidget *) override { return nullptr; }
    void ShowURL(const QString &, bool, const QString &, int, int) override {}
    void ShowNotificationContent(const QString &url) override { shown << url; }
    QStringList shown;
    IHalvexBrowserHook *previous = nullptr;
};

std::string info(const std::string &title, const std::string &source, const std::string &content = {})
{
    return "<item name=\"HalvexInfo\"><title>" + title + "</title><link>http://x.example/" + title +
           "</link><pubDate>2024-01-02</pubDate><source>" + source + "</source><content>" + content +
           "</content></item>";
}

// The description becomes the category's tab text. moreLink, when given, adds the MoreLink label
// to that category's grid.
std::string config(const std::string &description, const std::string &moreLink = {})
{
    return "<item name=\"CategoryConfig\"><protocol>java</protocol><description>" + description +
           "</description><moreLink>" + moreLink + "</moreLink></item>";
}

// Counts the handlings of 4807, so a test knows when the main thread took a fetch over.
class TCountingWorkspace : public THalvexWorkspaceCustomFrame
{
public:
    void InitializeHalvexNotifications() override
    {
        // Counted only after the base handling returns, so a rise in Handled means the tabs are
        // already built.
        THalvexWorkspaceCustomFrame::InitializeHalvexNotifications();
        ++Handled;
    }
    std::atomic<int> Handled{0};
};

class Workspace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY"));
        // These rows define the grid columns. "Nothing" names no field of an item, so its column
        // stays empty and is hidden. The CELLCLICK row makes Title the only column whose clicks
        // open an item.
        db.exec("insert into CodeTable (Name, Code, Description) values "
                "('HALVEX.NOTIFICATION.COLUMN', 'Title@0@200', '标题'), "
                "('HALVEX.NOTIFICATION.COLUMN', 'Source@1@80', '来源'), "
                "('HALVEX.NOTIFICATION.COLUMN', 'Link@2@80', '链接'), "
                "('HALVEX.NOTIFICATION.COLUMN', 'Nothing@3@80', '无此字段'), "
                "('HALVEX.NOTIFICATION.COLUMN', 'HIDECOLUMN@-1@0', ''), "
                "('HALVEX.NOTIFICATION.COLUMN.CELLCLICK', 'Title', '标题')");
        // Three categories: 1001 at tab position 1, 1002 and 1003 at position 0. A fetch asks for
        // each in this order, so every fetch needs three queued replies, the first for 1001.
        module.ExtProps = QStringLiteral("0;1001@1,1002@0,1003@0");
        frame = std::make_unique<TCountingWorkspace>();
        // afterConstruction is called before SetModule, so the module's ExtProps are read by a
        // fully built frame.
        frame->afterConstruction();
        frame->SetModule(&module);
        frame->resize(600, 400);
        frame->show();
    }
    // Queues the answer for the next getInfo request. Answers are used in the order queued.
    void reply(const std::string &body, FakeAnswer answer = FakeAnswer::Reply)
    {
        FakeReply r;
        r.answer = answer;
        r.bodyXml = body;
        server->enqueue("Halvex.InfoService", "getInfo", r);
    }
    // Fetches on a worker, as a derived frame does, until the main thread handled 4807.
    void fetch()
    {
        const int before = frame->Handled;
        // Joining the worker only means the fetch has finished. The tabs are built later on the
        // main thread, hence the wait on Handled.
        std::thread worker([&] { frame->GetHalvexNotifications(nullptr); });
        worker.join();
        ASSERT_TRUE(processUntil([&] { return frame->Handled > before; }));
    }
    THalvexNotificationGrid *grid(int tab) const
    {
        return frame->pgcBottom->widget(tab)->findChild<THalvexNotificationGrid *>();
    }
    static QStringList visibleColumns(const THalvexNotificationGrid *g)
    {
        QStringList names;
        // Walks the columns in display order through logicalIndex and skips hidden ones, so the
        // names come out as the user sees them.
        for (int visual = 0; visual < g->columnCount(); ++visual) {
            const int c = g->horizontalHeader()->logicalIndex(visual);
            if (!g->isColumnHidden(c))
                names << g->ColumnName(c);
        }
        return names;
    }

    CorePackage core;
    TestDatabase db;
    std::unique_ptr<FakePlatformServer> server;
    RecordingBrowser browser;
    THalvexModule module;
    std::unique_ptr<TCountingWorkspace> frame;
};

} // namespace

TEST(WorkspaceConfig, ExtPropsNameTheCategoriesAndTheirTabPositions)
{
    struct Case
    {
        const char *extProps, *entries;
    };
    // A leading "0;" is skipped. An entry without "@" is dropped. An index that is not a number
    // becomes 0, so "1001@x,1002" gives "1001:0".
    const Case cases[] = {
        {"0;1001@1,1002@0", "1001:1,1002:0"},
        {"1001@1,1002@0", "1001:1,1002:0"},
        {"1001@0", "1001:0"},
        {"1001", ""},
        {"1001@x,1002", "1001:0"},
        {"", ""},
    };
    for (const Case &c : cases) {
        QStringList entries;
        for (const auto &[id, index] :
             THalvexNotificationTabSheetConfig::ParseExtProps(QString::fromLatin1(c.extProps)))
            entries << QStringLiteral("%1:%2").arg(id).arg(index);
        EXPECT_EQ(entries.join(QLatin1Char(',')), QString::fromLatin1(c.entries)) << c.extProps;
    }
}

TEST_F(Workspace, FetchedCategoriesBecomeTabsWithGridsAndClickableItems)
{
    reply(config("通知", "http://more.example/1001") + info("t1", "局") +
          info("t2", "", "第一段&lt;br/&gt;第二段 &lt;b&gt;粗&lt;/b&gt; &amp;amp; x"));
    reply(config("新闻") + info("n1", "社") + info("n2", "社"));
    // The third category, 1003, gets an empty answer.
    reply("", FakeAnswer::EmptyReturn);
    // The tab area stays hidden until a fetch brings at least one category.
    EXPECT_FALSE(frame->pgcBottom->isVisible());
    fetch();

    ASSERT_EQ(frame->pgcBottom->count(), 2) << "the category without an answer has no tab";
    EXPECT_TRUE(frame->pgcBottom->isVisible());
    // Tabs follow their configured positions, so 1002, at 0, comes before 1001, even though 1001
    // was asked for first.
    EXPECT_EQ(frame->pgcBottom->tabText(0), QStringLiteral("新闻")) << "1002 asked for position 0";
    EXPECT_EQ(frame->pgcBottom->tabText(1), QStringLiteral("通知"));

    THalvexNotificationGrid *news = grid(0);
    THalvexNotificationGrid *notices = grid(1);
    ASSERT_TRUE(news && notices);
    // Each grid is named Grid_ followed by its category ID.
    EXPECT_EQ(notices->objectName(), QStringLiteral("Grid_1001"));
    EXPECT_EQ(visibleColumns(news),
              (QStringList{QStringLiteral("Title"), QStringLiteral("Source"), QStringLiteral("Link")}))
        << "the unknown field's empty column and the item column are hidden";
    // t2 has an empty source, so the notices grid hides Source. The news items both have a source,
    // so that grid keeps it.
    EXPECT_EQ(visibleColumns(notices), (QStringList{QStringLiteral("Title"), QStringLiteral("Link")}))
        << "a column with an empty cell is hidden";
    EXPECT_EQ(news->item(1, news->ColumnOf(QStringLiteral("Title")))->text(), QStringLiteral("n2"));
    // Only 1001's configuration gave a moreLink.
    EXPECT_NE(notices->findChild<QLabel *>(QStringLiteral("MoreLink")), nullptr);
    EXPECT_EQ(news->findChild<QLabel *>(QStringLiteral("MoreLink")), nullptr);

    // A click opens an item only on a configured column; content makes a page, else the link.
    Q_EMIT notices->cellClicked(1, notices->ColumnOf(QStringLiteral("Link")));
    // A click on the Link column opens nothing.
    EXPECT_TRUE(browser.shown.isEmpty());
    Q_EMIT notices->cellClicked(0, notices->ColumnOf(QStringLiteral("Title")));
    Q_EMIT notices->cellClicked(1, notices->ColumnOf(QStringLiteral("Title")));
    ASSERT_EQ(browser.shown.size(), 2);
    EXPECT_EQ(browser.shown[0], QStringLiteral("http://x.example/t1"));
    // t2 has content, so its click gives the path of a page written from that content instead of
    // the link.
    QFile page(browser.shown[1]);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // The escaped content is unescaped exactly once: "&amp;amp;" ends up as "&amp;" in the page.
    EXPECT_TRUE(QString::fromUtf8(page.readAll())
                    .contains(QStringLiteral("<p>第一段<br/>第二段 <b>粗</b> &amp; x</p>")))
        << "the content is the notice's HTML";
    // Emitting the label's linkActivated signal by hand opens the category's moreLink. The link
    // text passed in plays no part.
    QMetaObject::invokeMethod(notices->findChild<QLabel *>(QStringLiteral("MoreLink")), "linkActivated",
                              Q_ARG(QString, QStringLiteral("more")));
    EXPECT_EQ(browser.shown.last(), QStringLiteral("http://more.example/1001"));

    // A later fetch replaces what the tabs show.
    reply(config("通知") + info("t9", "局"));
    reply("", FakeAnswer::EmptyReturn);
    reply("", FakeAnswer::EmptyReturn);
    fetch();
    ASSERT_EQ(frame->pgcBottom->count(), 1);
    EXPECT_EQ(grid(0)->rowCount(), 1);
    EXPECT_EQ(grid(0)->item(0, grid(0)->ColumnOf(QStringLiteral("Title")))->text(), QStringLiteral("t9"));
}

TEST_F(Workspace, NothingFetchedKeepsTheBottomClosed)
{
    // One empty answer for each of the three categories.
    for (int i = 0; i < 3; ++i)
        reply("", FakeAnswer::EmptyReturn);
    fetch();
    EXPECT_EQ(frame->pgcBottom->count(), 0);
    EXPECT_FALSE(frame->pgcBottom->isVisible());
}
