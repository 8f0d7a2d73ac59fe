// Notification data against the fake platform server: the information service's replies, feeds
// from the same server, the dates, the column configuration and the item pages.

#include "framework/core/service/unitHalvexNotificationData.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitGbk.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace halvex::test;

namespace {

// The feed has three items. One is dated with a weekday and GMT, one has no pubDate and is skipped
// by the reader, and one is already in year-month-day form and kept as given. The feed test
// re-encodes this same text as GBK to read it both ways.
const std::string kFeed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>税务新闻</title>"
    "<link>http://news.example/all</link>"
    "<item><title>增值税申报提醒</title><link>http://news.example/1</link>"
    "<pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate></item>"
    "<item><title>没有日期</title><link>http://news.example/2</link></item>"
    "<item><title>第二条</title><link>http://news.example/3</link><pubDate>2003-06-11 08:00</pubDate></item>"
    "</channel></rss>";

// Plain HTTP reply for a feed URL. Status and content type are settable so that tests can serve
// errors and non-XML types.
FakeHttpReply feed(int status, const std::string &body, const std::string &contentType = "text/xml")
{
    FakeHttpReply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

// The CategoryConfig item the info service answers with. Its protocol picks where items come from:
// "java" reads HalvexInfo items from the same reply, and "url" fetches the feed at uri.
// Description and moreLink are fixed so that tests can check them.
std::string categoryConfig(const std::string &protocol, const std::string &uri = {})
{
    return "<item name=\"CategoryConfig\"><protocol>" + protocol + "</protocol><uri>" + uri +
           "</uri><description>公告</description><categoryID>1001</categoryID>"
           "<moreLink>http://more.example/1001</moreLink></item>";
}

class Notifications : public ::testing::Test
{
protected:
    // The fake server is started at the service URL held under this configuration key, so data
    // access calls reach it without further setup.
    void SetUp() override { server = StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY")); }
    // Queues one getInfo answer. Each GetNotification call takes the next one in order, and the
    // last one stays for any later calls.
    void reply(const std::string &body)
    {
        FakeReply r;
        r.bodyXml = body;
        server->enqueue("Halvex.InfoService", "getInfo", r);
    }
    // Gives one "title|pubDate" line per item, so item order and date conversion are checked
    // together.
    static QStringList titles(const THalvexNotification &n)
    {
        QStringList list;
        for (const auto &item : n.HalvexNotificationItems)
            list << item->Title + QLatin1Char('|') + item->PubDate;
        return list;
    }

    CorePackage core;
    TestDatabase db;
    std::unique_ptr<FakePlatformServer> server;
};

} // namespace

TEST_F(Notifications, JavaItemsComeInTheRepliesOrderWithTheRequestsParameters)
{
    reply(categoryConfig("java") +
          "<item name=\"HalvexInfo\"><title>第一</title><pubDate>10 Jun 2003 04:00:00 GMT</pubDate>"
          "<content>c1</content></item>"
          "<item name=\"HalvexInfo\"><title>第二</title><pubDate>2003-06-12</pubDate></item>"
          "<item name=\"HalvexInfo\"><title>第三</title></item>");
    // The parameter with an empty value is sent as well; only region is checked in the request
    // below.
    const auto n = THalvexNotificationDataAccess::GetNotification(
        QStringLiteral("1001"),
        {{QStringLiteral("region"), QStringLiteral("32")}, {QStringLiteral("b"), {}}});
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Description, QStringLiteral("公告"));
    EXPECT_EQ(n->MoreLink, QStringLiteral("http://more.example/1001"));
    // The first date is rewritten to year-month-day with its time, the second is kept as it came,
    // and a missing date gives an empty string.
    EXPECT_EQ(titles(*n), (QStringList{QStringLiteral("第一|2003-06-10 04:00:00"),
                                       QStringLiteral("第二|2003-06-12"), QStringLiteral("第三|")}));
    const FakeRequest request = server->lastRequest();
    EXPECT_EQ(request.handler, "Halvex.InfoService");
    EXPECT_EQ(request.action, "getInfo");
    // The category and each parameter go into the request under item, so a descendant XPath search
    // finds them.
    EXPECT_EQ(request.field("//item/categoryID"), "1001");
    EXPECT_EQ(request.field("//item/parameters/region"), "32");
}

TEST_F(Notifications, FeedCategoryBesideFailingOnes)
{
    server->serve("/feed.xml", feed(200, kFeed, "application/rss+xml"));
    server->serve("/gone.xml", feed(404, "no"));
    server->serve("/bad.xml", feed(200, "<rss><channel>"));
    // Five answers serve five calls in order: a 404 feed, a refused host, a feed that does not
    // parse, a "JAVA" category with no items, and finally the good feed.
    reply(categoryConfig("url", server->baseUrl() + "/gone.xml"));
    reply(categoryConfig("url", FakePlatformServer::refusedUrl() + "/feed.xml"));
    reply(categoryConfig("url", server->baseUrl() + "/bad.xml"));
    reply(categoryConfig("JAVA"));
    reply(categoryConfig("url", server->baseUrl() + "/feed.xml"));

    ScopedLogCapture log;
    // A fetch that fails at the HTTP level or gets no answer gives no notification at all.
    EXPECT_EQ(THalvexNotificationDataAccess::GetNotification(QStringLiteral("1"), {}), nullptr)
        << "HTTP error";
    EXPECT_EQ(THalvexNotificationDataAccess::GetNotification(QStringLiteral("2"), {}), nullptr)
        << "no answer";
    // A feed that cannot be parsed still yields the notification built from the configuration,
    // only without items.
    const auto bad = THalvexNotificationDataAccess::GetNotification(QStringLiteral("3"), {});
    ASSERT_NE(bad, nullptr);
    EXPECT_TRUE(bad->HalvexNotificationItems.empty()) << "a feed that does not load has no items";
    const auto capitals = THalvexNotificationDataAccess::GetNotification(QStringLiteral("4"), {});
    ASSERT_NE(capitals, nullptr);
    EXPECT_TRUE(capitals->HalvexNotificationItems.empty());

    const auto feed = THalvexNotificationDataAccess::GetNotification(QStringLiteral("5"), {});
    ASSERT_NE(feed, nullptr);
    // The channel's own link replaces the moreLink from the configuration.
    EXPECT_EQ(feed->MoreLink, QStringLiteral("http://news.example/all"));
    EXPECT_EQ(titles(*feed), (QStringList{QStringLiteral("增值税申报提醒|2003-06-10 04:00:00"),
                                          QStringLiteral("第二条|2003-06-11 08:00")}))
        << "UTF-8 read as UTF-8; the item without a date skipped";
    ASSERT_EQ(feed->HalvexNotificationItems.size(), 2u);
    EXPECT_EQ(feed->HalvexNotificationItems[1]->Link, QStringLiteral("http://news.example/3"));

    // Each failure is logged, once: two fetches, the feed that does not load, the item skipped.
    const QStringList lines = QString::fromStdString(log.text()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Counts the log lines that contain a text, so each failure can be shown to be logged exactly
    // once.
    const auto count = [&](const char *text) { return lines.filter(QString::fromUtf8(text)).size(); };
    EXPECT_EQ(count("GetNotification 1"), 1);
    EXPECT_EQ(count("GetNotification 2"), 1);
    EXPECT_EQ(count("does not load"), 1);
    EXPECT_EQ(count("without title, link or date"), 1);
    // Four lines in all, so nothing else is logged and no failure is logged twice.
    EXPECT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
}

TEST(NotificationFeeds, TheDocumentModelReadsUtf8AndGbkFeedsAlike)
{
    const QByteArray utf8 = QByteArray::fromStdString(kFeed);
    // The same feed is re-encoded as GBK with its declaration changed to match; both encodings
    // must give identical items.
    QByteArray gbk = GbkEncode(QString::fromUtf8(utf8));
    gbk.replace("encoding=\"UTF-8\"", "encoding=\"GBK\"");
    for (const QByteArray &bytes : {utf8, gbk}) {
        const auto n = THalvexNotificationDataAccess::ParseRSSXML(bytes, nullptr);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->MoreLink, QStringLiteral("http://news.example/all"));
        QStringList items;
        for (const auto &item : n->HalvexNotificationItems)
            items << item->Title + QLatin1Char('|') + item->Link + QLatin1Char('|') + item->PubDate;
        EXPECT_EQ(items,
                  (QStringList{QStringLiteral("增值税申报提醒|http://news.example/1|2003-06-10 04:00:00"),
                               QStringLiteral("第二条|http://news.example/3|2003-06-11 08:00")}))
            << "the item without a date skipped";
    }
    auto kept = std::make_unique<THalvexNotification>();
    kept->Description = QStringLiteral("公告");
    // Given a notification, ParseRSSXML fills it and returns it; given nullptr, it makes a new
    // one.
    const auto filled =
        THalvexNotificationDataAccess::ParseRSSXML(QByteArray::fromStdString(kFeed), std::move(kept));
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->Description, QStringLiteral("公告"))
        << "the given notification is filled, not replaced";
    // Text that is not a feed gives nullptr rather than an empty notification.
    EXPECT_EQ(THalvexNotificationDataAccess::ParseRSSXML("not a feed", nullptr), nullptr);
}

TEST_F(Notifications, NoAnswerOrNoConfigurationGivesNothing)
{
    FakeReply none;
    none.answer = FakeAnswer::EmptyReturn;
    // An empty return from the service gives nullptr, and so does an answer without a
    // CategoryConfig item.
    server->enqueue("Halvex.InfoService", "getInfo", none);
    EXPECT_EQ(THalvexNotificationDataAccess::GetNotification(QStringLiteral("1"), {}), nullptr);
    reply("<item name=\"Other\"><a>1</a></item>");
    EXPECT_EQ(THalvexNotificationDataAccess::GetNotification(QStringLiteral("1"), {}), nullptr);
}

TEST(NotificationDates, SetPubDate)
{
    struct Case
    {
        const char *given, *expected;
    };
    // A leading weekday and a trailing GMT are dropped, and the English month name is turned into
    // its number. Text already in year-month-day form, or without a day, month and year shape, is
    // kept as given.
    const Case cases[] = {
        {"10 Jun 2003 04:00:00 GMT", "2003-06-10 04:00:00"},
        {"Tue, 10 Jun 2003 04:00:00 GMT", "2003-06-10 04:00:00"},
        {"2003-06-10 12:00", "2003-06-10 12:00"},
        {"10 jun 2003 04:00:00 GMT", "2003--10 04:00:00"},
        {"Jun 2003 GMT", "Jun 2003 GMT"},
        {"GMT", "GMT"},
        {"", ""},
    };
    for (const Case &c : cases) {
        THalvexNotificationItem item;
        item.SetPubDate(QString::fromUtf8(c.given));
        EXPECT_EQ(item.PubDate, QString::fromUtf8(c.expected)) << c.given;
    }
}

TEST_F(Notifications, ColumnsAndCellClicksComeFromTheCodeTable)
{
    // Code is name@index@width and Description is the caption. A row with a non-numeric index or
    // no width is dropped, a non-numeric width becomes 100, and a row with an empty caption is
    // still kept.
    db.exec("insert into CodeTable (Name, Code, Description) values "
            "('HALVEX.NOTIFICATION.COLUMN', 'Title@0@300', '标题'), "
            "('HALVEX.NOTIFICATION.COLUMN', 'PubDate@1@wide', '日期'), "
            "('HALVEX.NOTIFICATION.COLUMN', 'Link@x@300', '链接'), "
            "('HALVEX.NOTIFICATION.COLUMN', 'Source@2', '来源'), "
            "('HALVEX.NOTIFICATION.COLUMN', 'HIDECOLUMN@-1@0', ''), "
            "('HALVEX.NOTIFICATION.COLUMN.CELLCLICK', 'Title', '标题')");
    QStringList columns;
    for (const THalvexNotificationTViewColumn &c :
         THalvexNotificationDataAccess::GetNotificationTVColumnsFromLocal())
        columns << QStringLiteral("%1:%2:%3:%4").arg(c.Name, c.Caption).arg(c.ColumnIndex).arg(c.ColumnWidth);
    // The list comes out ordered by name, not by column index.
    EXPECT_EQ(columns, (QStringList{QStringLiteral("HIDECOLUMN::-1:0"), QStringLiteral("PubDate:日期:1:100"),
                                    QStringLiteral("Title:标题:0:300")}));
    // The CELLCLICK rows are read separately; each Code names a column that reacts to a click.
    const auto clicks = THalvexNotificationDataAccess::GetNotificationCellClickTVColumns();
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks.begin()->first, QStringLiteral("Title"));
}

// The content is the notice's HTML and keeps its formatting; the other texts are plain.
TEST_F(Notifications, ItemPagesKeepTheContentsHtmlArePrivateAndNewEachTime)
{
    THalvexNotificationItem item;
    item.Title = QStringLiteral("<script>alert(1)</script>通知");
    item.Link = QStringLiteral("http://news.example/1");
    // Without content there is no page to write, so the item's link is returned as it is.
    EXPECT_EQ(THalvexNotificationDataAccess::GetNotificationItemURL(item), item.Link)
        << "no content: the link";

    item.Content = QStringLiteral("第一段<br/>第二段 <b>粗</b> &amp; x");
    item.Source = QStringLiteral("税务局");
    const QString first = THalvexNotificationDataAccess::GetNotificationItemURL(item);
    const QString second = THalvexNotificationDataAccess::GetNotificationItemURL(item);
    // Each call writes a new file, so two calls on the same item give two paths.
    EXPECT_NE(first, second);
    const QString folder = THalvexNotificationDataAccess::NotificationPageFolder();
    EXPECT_TRUE(first.startsWith(folder));
    // 0x0077 masks the group and other bits of Qt's permission flags, and none of them may be set
    // on the folder.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << "the folder is the owner's alone";
    EXPECT_EQ(QFile::permissions(first), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ReadUser | QFileDevice::WriteUser);
    QFile page(first);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    // The title is escaped, so its markup shows as text. The content goes in as HTML inside a
    // paragraph.
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;通知")));
    EXPECT_TRUE(html.contains(QStringLiteral("<p>第一段<br/>第二段 <b>粗</b> &amp; x</p>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<table width=\"98%\"")));
}

// Percent signs in a notice are its own text: nothing of the page's filling is taken for them.
TEST_F(Notifications, ItemPageKeepsPercentSignsOfTheNotice)
{
    THalvexNotificationItem item;
    // Each text carries arg-style markers. The checks below need them written exactly as they are,
    // so that no %1, %2 or %9 is replaced and no %10 appears anywhere in the page.
    item.Title = QStringLiteral("增长 %1 与 %s");
    item.PubDate = QStringLiteral("2026-01-01 %2");
    item.Content =
        QStringLiteral("<a href=\"https://news.example/go?to=http%3A%2F%2Fexample.invalid%2Fa\">原文</a>");
    item.Source = QStringLiteral("国家税务总局%9");
    QFile page(THalvexNotificationDataAccess::GetNotificationItemURL(item));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("align=\"center\">增长 %1 与 %s</td>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("align=\"right\">2026-01-01 %2</td>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<p>") + item.Content + QStringLiteral("</p>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("align=\"right\">国家税务总局%9</td>"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("%10")));
}

namespace {

// Writes a small page and returns its path, or an empty string when opening or writing fails. The
// data is flushed before the time is set, so writing the buffered bytes on close cannot overwrite
// the chosen modification time.
QString writePage(const QString &File, const QDateTime &Modified = QDateTime())
{
    QFile page(File);
    if (!page.open(QIODevice::WriteOnly) || page.write("<html></html>") < 0)
        return QString();
    page.flush();
    if (Modified.isValid())
        page.setFileTime(Modified, QFileDevice::FileModificationTime);
    return File;
}

} // namespace

// Every process of a user shares one folder and takes only its own pages away with it; pages a
// crashed process left go once they are a day old; nothing else is left in the temporary folder.
TEST(NotificationPageFolder, OneFolderPerUserIsReusedAndKeepersTakeTheirPagesAway)
{
    TempDir temp;
    const QString tmp = QString::fromStdString(temp.str());
    // The folder name carries the effective user id, so each user gets one shared folder in the
    // temporary folder.
    const QString shared = tmp + QStringLiteral("/halvex-notices-%1/").arg(::geteuid());
    QString first, stale, recent;
    {
        THalvexNotificationPageFolder one(tmp);
        ASSERT_EQ(one.Path(), shared);
        EXPECT_EQ(QFileInfo(shared).permissions() & 0x0077, 0) << "the owner's alone";
        first = writePage(shared + "first.html");
        one.Keep(first);
        // The stale page is two days old and the recent page one hour old, which puts them on
        // either side of the one-day limit.
        stale = writePage(shared + "stale.html", QDateTime::currentDateTime().addDays(-2));
        recent = writePage(shared + "recent.html", QDateTime::currentDateTime().addSecs(-3600));
        {
            // The stale page is written after the first keeper exists, so its removal falls within
            // the second keeper's life, at its creation or at its end.
            THalvexNotificationPageFolder two(tmp);
            EXPECT_EQ(two.Path(), shared) << "reused";
            two.Keep(writePage(shared + "second.html"));
        }
        EXPECT_FALSE(QFile::exists(shared + "second.html")) << "the second keeper's page went with it";
        EXPECT_TRUE(QFile::exists(first)) << "the first keeper's page stays while it lives";
        EXPECT_FALSE(QFile::exists(stale)) << "a page of a day ago was swept";
        EXPECT_TRUE(QFile::exists(recent)) << "a recent page may be another process's";
    }
    EXPECT_FALSE(QFile::exists(first));
    // chopped(1) drops the trailing slash, so fileName gives the shared folder's own name. It must
    // be the only entry left once the last keeper has taken its page.
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QFileInfo(shared.chopped(1)).fileName()});
}

// The shared name taken by anything but this user's private folder is not used: a folder of its own
// serves, and goes with its pages.
TEST(NotificationPageFolder, APlantedNameIsPassedOver)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &shared, const QString &tmp)> plant;
    };
    // Three things can occupy the shared name: a directory with every permission bit set, a
    // symbolic link to a private directory, and a plain file.
    const Case cases[] = {
        {"a folder others may enter",
         [](const QString &shared, const QString &) {
             QDir().mkdir(shared);
             QFile::setPermissions(shared, QFileDevice::Permissions(0x7777));
         }},
        {"a link to a private folder",
         [](const QString &shared, const QString &tmp) {
             QDir().mkdir(tmp + "/elsewhere",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
             QFile::link(tmp + "/elsewhere", shared);
         }},
        {"a file", [](const QString &shared, const QString &) { writePage(shared); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        const QString tmp = QString::fromStdString(temp.str());
        const QString shared = tmp + QStringLiteral("/halvex-notices-%1").arg(::geteuid());
        c.plant(shared, tmp);
        // The listing is taken after planting. The end check then shows that the planted entry is
        // untouched and that the keeper's own folder is gone.
        const QStringList planted =
            QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        QString own;
        {
            THalvexNotificationPageFolder folder(tmp);
            own = folder.Path();
            ASSERT_FALSE(own.isEmpty());
            // The keeper's own folder must not be the planted name, yet it keeps the same prefix
            // and is private.
            EXPECT_NE(own, shared + "/");
            EXPECT_TRUE(own.startsWith(tmp + "/halvex-notices-")) << own.toStdString();
            EXPECT_EQ(QFileInfo(own).permissions() & 0x0077, 0);
            folder.Keep(writePage(own + "page.html"));
        }
        EXPECT_FALSE(QFileInfo::exists(own)) << "its own folder went with its page";
        EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), planted);
        // In the link case this shows that nothing went into the directory the link points to.
        EXPECT_TRUE(QDir(tmp + "/elsewhere").isEmpty()) << "nothing was written through the link";
    }
}
