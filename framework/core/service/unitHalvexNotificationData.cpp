/*
 * Fetches the notifications of one category and prepares them for display. GetNotification sends a
 * "getInfo" bean to the information service and reads the reply's "CategoryConfig" into a
 * THalvexNotification. When Protocol is "java" the items come from the same reply; when it is
 * "url" the feed at Uri is fetched over HTTP and TRssXMLParser appends its items to that
 * notification. Each date passes through SetPubDate, so GMT feed dates and service dates end up in
 * one form. Grid column settings come from code tables through HalvexMiscHelper, and item pages
 * are HTML files written into one folder kept for the process, whose keeper deletes them when it
 * is destroyed.
 */
#include "framework/core/service/unitHalvexNotificationData.h"
#include "platform/PlatformLog.h"

#include "framework/core/service/unitHalvexXMLBeanServiceInvoker.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/core/xml/XXmlDom.h"
#include "framework/core/xml/unitHalvexXmlLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using halvex::remotable::makeClass;
using halvex::remotable::textProperty;

namespace {

// Each "%s" of Format in turn takes the next value; a value is never scanned again, so a "%1" or
// "%s" inside a notice stays as it is.
QString fillInOneStep(QStringView Format, std::initializer_list<QString> Values)
{
    // Trace: Format "a%sb%s" with values {"X", "%s"} gives "aXb%s", because a value that was
    // already placed is never scanned for placeholders.
    QString result;
    auto value = Values.begin();
    qsizetype from = 0;
    // The loop stops at the first placeholder left over once the values run out, so any later "%s"
    // stays in the text.
    for (qsizetype at = Format.indexOf(u"%s"); at >= 0 && value != Values.end();
         at = Format.indexOf(u"%s", from)) {
        result += Format.mid(from, at - from);
        result += *value++;
        // Skips the two characters of "%s", so the next search starts after the placeholder that
        // was just filled.
        from = at + 2;
    }
    // Appends the text after the last placeholder that was filled, including any "%s" that got no
    // value.
    result += Format.mid(from);
    return result;
}

// Returns the first direct child element with this exact name. A null parent gives null, so calls
// can be nested, as in childElement(childElement(root, "channel"), "link"), without checking each
// level.
xmlNodePtr childElement(xmlNodePtr parent, const char *name)
{
    for (xmlNodePtr n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE &&
            XmlApi().xmlStrcmp(n->name, reinterpret_cast<const xmlChar *>(name)) == 0)
            return n;
    return nullptr;
}

// Does the same lookup over the core's own document model; a null parent again gives null.
TXmlDNode *childElement(TXmlDNode *parent, const char *name)
{
    for (TXmlDNode *n = parent ? parent->FirstChild() : nullptr; n; n = n->NextSibling())
        if (n->NodeType() == XMLDNODE_ELEMENT && n->NodeName() == name)
            return n;
    return nullptr;
}

// One warning line per failure that the caller answers with "nothing" rather than an error.
void logNotificationFailure(const QString &Where, const QString &Why)
{
    halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                 QStringLiteral("%1: %2").arg(Where, Why).toStdString());
}

} // namespace

// Built once, on first use, as a function-local static. It lists the text properties that reading
// a reply item into this class fills.
const TRemotableClassInfo &THalvexNotificationItem::StaticClassInfo()
{
    using C = THalvexNotificationItem;
    static const TRemotableClassInfo info =
        makeClass<C>("THalvexNotificationItem", &TRemotable::StaticClassInfo(),
                     {textProperty("Title", &C::Title), textProperty("Link", &C::Link),
                      textProperty("Content", &C::Content), textProperty("PubDate", &C::PubDate),
                      textProperty("Source", &C::Source)});
    return info;
}

const TRemotableClassInfo &THalvexNotification::StaticClassInfo()
{
    using C = THalvexNotification;
    static const TRemotableClassInfo info = makeClass<C>(
        "THalvexNotification", &TRemotable::StaticClassInfo(),
        {textProperty("Protocol", &C::Protocol), textProperty("Uri", &C::Uri),
         textProperty("Description", &C::Description), textProperty("CategoryID", &C::CategoryID),
         textProperty("Name", &C::Name), textProperty("TestParameterNode", &C::TestParameterNode),
         textProperty("MoreLink", &C::MoreLink)});
    return info;
}

QString THalvexNotificationItem::MonthLogogramToNumber(const QString &Month)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Compares each name exactly, case included. Example: "Jun" matches at i = 5, and arg(6, 2,
    // 10, '0') gives "06".
    for (int i = 0; i < 12; ++i)
        if (Month == QLatin1String(months[i]))
            return QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    return {};
}

QString THalvexNotificationItem::DateGMTToYYYYMMDD(const QString &Value)
{
    // Trace: "Tue, 10 Jun 2003 04:00:00 GMT" becomes ["10", "Jun", "2003", "04:00:00", "GMT"] once
    // the weekday is dropped, and then "2003-06-10 04:00:00".
    QStringList parts = Value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The feeds' own form starts with the weekday ("Tue, 10 Jun 2003 ...").
    if (!parts.isEmpty() && parts.first().endsWith(QLatin1Char(',')))
        parts.removeFirst();
    // Text with fewer than four parts is returned unchanged. A month name that is not recognised
    // leaves the middle field empty, for example "2003--10 04:00:00".
    if (parts.size() < 4)
        return Value;
    return QStringLiteral("%1-%2-%3 %4").arg(parts[2], MonthLogogramToNumber(parts[1]), parts[0], parts[3]);
}

void THalvexNotificationItem::SetPubDate(const QString &Value)
{
    // Only text ending in "GMT" is reformatted; any other text is stored as it is.
    PubDate = Value.endsWith(QLatin1String("GMT")) ? DateGMTToYYYYMMDD(Value) : Value;
}

std::unique_ptr<THalvexNotification>
TRssXMLParser::ParseXML(const QByteArray &XMLDefinition, std::unique_ptr<THalvexNotification> Notification)
{
    // Empty bytes or text that does not load return the notification exactly as passed, which is
    // null when null was passed.
    if (XMLDefinition.isEmpty() || !LoadXMLBytes(XMLDefinition)) {
        logNotificationFailure(QStringLiteral("TRssXMLParser"),
                               QStringLiteral("the feed does not load as XML"));
        return Notification;
    }
    if (!Notification)
        Notification = std::make_unique<THalvexNotification>();
    // A missing channel or link leaves MoreLink at its previous value.
    if (xmlNodePtr link = childElement(childElement(RootNode(), "channel"), "link"))
        Notification->MoreLink = NodeText(link);
    // The path only matches items under an "rss" root element and its "channel".
    for (THalvexXmlNode node : GetNodeList(RootNode(), QStringLiteral("/rss/channel/item"))) {
        xmlNodePtr title = childElement(node, "title");
        xmlNodePtr link = childElement(node, "link");
        xmlNodePtr date = childElement(node, "pubDate");
        // Each incomplete item is logged and skipped, so one bad item does not stop the rest of
        // the feed.
        if (!title || !link || !date) {
            logNotificationFailure(QStringLiteral("TRssXMLParser"),
                                   QStringLiteral("feed item without title, link or date"));
            continue;
        }
        auto item = std::make_unique<THalvexNotificationItem>();
        item->Title = NodeText(title);
        item->Link = NodeText(link);
        item->SetPubDate(NodeText(date));
        Notification->HalvexNotificationItems.push_back(std::move(item));
    }
    return Notification;
}

std::unique_ptr<THalvexCommonXmlBean> THalvexNotificationDataAccess::CreateXMLBean(const QString &Action)
{
    // Every request built here goes to the "Halvex.InfoService" handler as a synchronous call.
    // Action picks the operation; GetNotification uses "getInfo".
    auto bean = std::make_unique<THalvexCommonXmlBean>(true);
    bean->Service()->Handler = QStringLiteral("Halvex.InfoService");
    bean->Service()->Synchronize = true;
    bean->Service()->Action = Action;
    return bean;
}

THalvexNotificationItems THalvexNotificationDataAccess::DMapToHalvexNotificationItems(THalvexObjectMap Map)
{
    THalvexNotificationItems items;
    // The map is taken by value, so its objects can be released into the result. Each object is
    // downcast without a check, so the map must hold only THalvexNotificationItem objects, as
    // GetSubItemNodeAsObjects returns when given this class's info.
    for (auto &[position, object] : Map) {
        std::unique_ptr<THalvexNotificationItem> item(
            static_cast<THalvexNotificationItem *>(object.release()));
        // Sets the date through SetPubDate again, so GMT dates from the service get the same form
        // as dates from a feed.
        item->SetPubDate(item->PubDate);
        items.push_back(std::move(item));
    }
    return items;
}

QByteArray THalvexNotificationDataAccess::GetXmlDefinitionFromHttp(const QString &Uri)
{
    // Makes a new HttpClient for each fetch, with its own options.
    HttpClient client;
    // A proxy is set only when the global HalvexProxy object exists.
    if (HalvexProxy)
        HalvexProxy->SetHTTPClientProxy(client);
    // Both the connect time-out and the request time-out are 30 s. Bodies larger than 4 MiB are
    // refused through MaxResponseBytes.
    client.Options().ConnectTimeoutMs = FeedTimeoutMs;
    client.Options().TimeoutMs = FeedTimeoutMs;
    client.Options().MaxResponseBytes = MaxFeedBytes;
    const HttpResponse response = client.Get(Uri);
    // Any status other than 200 raises an error. GetNotification catches it, and that category
    // returns null.
    if (response.StatusCode != 200)
        throw EHalvexError(QStringLiteral("The feed answered with status %1").arg(response.StatusCode));
    return response.Body;
}

std::unique_ptr<THalvexNotification>
THalvexNotificationDataAccess::GetNotification(const QString &NotificationID,
                                               const THalvexNotificationParameters &Parameters)
{
    // Names the category in the log line if an exception is caught below.
    const QString where = QStringLiteral("GetNotification %1").arg(NotificationID);
    try {
        auto request = CreateXMLBean(QStringLiteral("getInfo"));
        // The request holds one "item" with "categoryID" and a "parameters" sub-item, which gets
        // each name/value pair in the order given.
        TItem *item = request->Request()->AddSubItem(QStringLiteral("item"));
        item->AddProperty(QStringLiteral("categoryID"), NotificationID);
        TItem *parameters = item->AddSubItem(QStringLiteral("parameters"));
        for (const auto &[name, value] : Parameters)
            parameters->AddProperty(name, value);

        THalvexXMLBeanServiceInvoker invoker(stCoreWebService);
        // A failed call returns null without raising an exception.
        if (!invoker.InvokeService(std::move(request), false))
            return nullptr;
        const std::unique_ptr<THalvexCommonXmlBean> reply = invoker.GetResponseXmlBean();
        if (!reply || !reply->Body())
            return nullptr;
        const TItem *body = reply->Body();
        auto notification = std::make_unique<THalvexNotification>();
        // Without a "CategoryConfig" node in the reply body there is no notification.
        if (!body->GetItemNodeAsObject(QStringLiteral("CategoryConfig"),
                                       THalvexNotification::StaticClassInfo(), notification.get()))
            return nullptr;
        // Any protocol other than "java" or "url" returns the configuration with no items.
        if (notification->Protocol == QLatin1String("java")) {
            notification->HalvexNotificationItems =
                DMapToHalvexNotificationItems(body->GetSubItemNodeAsObjects(
                    QStringLiteral("HalvexInfo"), THalvexNotificationItem::StaticClassInfo()));
        } else if (notification->Protocol == QLatin1String("url")) {
            const QByteArray feed = GetXmlDefinitionFromHttp(notification->Uri);
            // ParseXML returns this same notification, either with feed items appended or
            // unchanged if the feed did not load.
            notification = TRssXMLParser().ParseXML(feed, std::move(notification));
        }
        return notification;
    } catch (const std::exception &e) {
        // One category that fails leaves the others to their own fetch.
        LogCaughtException(where, e);
        // Only exceptions derived from std::exception are caught here; each one makes this
        // category alone return null.
        return nullptr;
    }
}

// Each code reads "field@index@width". Example: code "Title@0@250" with description "Title" gives
// Name "Title", ColumnIndex 0 and ColumnWidth 250. "Title@0@x" falls back to width 100. A code
// with a non-numeric index, or with fewer than three parts, is skipped. The result follows the
// QMap's key order, not ColumnIndex.
THalvexNotificationTViewColumns THalvexNotificationDataAccess::GetNotificationTVColumnsFromLocal()
{
    THalvexNotificationTViewColumns columns;
    // Without the misc helper there is no code table, so the result is empty.
    if (!HalvexMiscHelper)
        return columns;
    const QMap<QString, QString> rows =
        HalvexMiscHelper->PrepareCodeTable(QStringLiteral("HALVEX.NOTIFICATION.COLUMN"));
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('@'));
        if (parts.size() < 3)
            continue;
        bool ok = false;
        const int index = parts[1].toInt(&ok);
        if (!ok)
            continue;
        THalvexNotificationTViewColumn column;
        column.Name = parts[0];
        column.ColumnIndex = index;
        column.Caption = it.value();
        const int width = parts[2].toInt(&ok);
        column.ColumnWidth = ok ? width : 100;
        columns.push_back(column);
    }
    return columns;
}

std::map<QString, QString> THalvexNotificationDataAccess::GetNotificationCellClickTVColumns()
{
    std::map<QString, QString> columns;
    if (!HalvexMiscHelper)
        return columns;
    const QMap<QString, QString> rows =
        HalvexMiscHelper->PrepareCodeTable(QStringLiteral("HALVEX.NOTIFICATION.COLUMN.CELLCLICK"));
    // Each code is copied as the key and its description as the value.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        columns[it.key()] = it.value();
    return columns;
}

namespace {

// Whether Path is a folder (not a link) of this user that no one else may enter.
// The system calls are the point: owner, mode and no link, which no platform routine checks.
bool isPrivatePageFolder(const QByteArray &Path)
{
    // lstat does not follow links, so a link to a folder fails S_ISDIR. The mask 077 requires that
    // no group or other permission bits are set.
    struct stat st = {};
    return ::lstat(Path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

THalvexNotificationPageFolder &processPageFolder()
{
    // Built on first use, with thread-safe initialisation, and destroyed when the process exits;
    // its destructor then removes the pages it kept.
    static THalvexNotificationPageFolder folder(QDir::tempPath());
    return folder;
}

} // namespace

THalvexNotificationPageFolder::THalvexNotificationPageFolder(const QString &TempFolder)
{
    // Example: euid 1000 and temporary folder "/tmp" give "/tmp/halvex-notices-1000".
    const QString shared = TempFolder + QStringLiteral("/halvex-notices-%1").arg(::geteuid());
    const QByteArray name = QFile::encodeName(shared);
    // The folder is created with mode 0700, or an existing one is accepted. Either way it must
    // then pass the owner, mode and no-link check before it is used.
    if ((::mkdir(name.constData(), 0700) == 0 || errno == EEXIST) && isPrivatePageFolder(name)) {
        FPath = shared + QLatin1Char('/');
        // Sweeps ".html" files older than one day, hidden ones included; these are pages that
        // other processes left behind.
        const QDateTime old = QDateTime::currentDateTime().addDays(-1);
        for (const QFileInfo &page : QDir(shared).entryInfoList({QStringLiteral("*.html")},
                                                                QDir::Files | QDir::Hidden | QDir::System))
            if (page.lastModified() < old)
                QFile::remove(page.filePath());
        return;
    }
    // When the shared name cannot be used, mkdtemp makes a new private folder. If that also fails
    // FPath stays empty, and NotificationPageFolder then throws.
    QByteArray pattern = QFile::encodeName(TempFolder + QStringLiteral("/halvex-notices-XXXXXX"));
    if (char *made = ::mkdtemp(pattern.data())) { // 0700, a new name
        FPath = QFile::decodeName(made) + QLatin1Char('/');
        FOwnFolder = true;
    }
}

// Deletes each page that was kept. The folder itself is removed only when this keeper made it, and
// rmdir succeeds only once the folder is empty.
THalvexNotificationPageFolder::~THalvexNotificationPageFolder()
{
    for (const QString &page : FPages)
        ::unlink(QFile::encodeName(page).constData());
    if (FOwnFolder)
        ::rmdir(QFile::encodeName(FPath).constData());
}

void THalvexNotificationPageFolder::Keep(const QString &Page)
{
    // FMutex serialises Keep calls that run at the same time, so appends to FPages do not race.
    std::scoped_lock lock(FMutex);
    FPages.append(Page);
}

QString THalvexNotificationDataAccess::NotificationPageFolder()
{
    const QString folder = processPageFolder().Path();
    // An empty path means no private folder could be had, so no page can be written.
    if (folder.isEmpty())
        throw EHalvexError(QStringLiteral("No private folder for notification pages"));
    return folder;
}

// Trace of the page fill: the ten values go in order into the ten "%s". The second one puts "%"
// into "98%s", giving width="98%", and the class attributes get empty text. Title, PubDate and
// Source are HTML-escaped; Content is inserted raw. Because fillInOneStep never rescans a value, a
// "%s" inside the title stays literal.
QString THalvexNotificationDataAccess::GetNotificationItemURL(const THalvexNotificationItem &Item)
{
    // An item without content is shown by its own link, and no file is written.
    if (Item.Content.isEmpty())
        return Item.Link;
    // The content is the notice's own HTML and keeps its formatting; the other texts are plain, as
    // the grid shows them. The window that shows the page runs no script of it (its browser frame).
    const QString page = fillInOneStep(
        u"<html><head></head><body>%s<table width=\"98%s\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
        u"align=\"center\"><tr><td height=\"80\" class=\"%s\"  align=\"center\">%s</td></tr><tr><td "
        u"height=\"40\" class=\"%s\"  align=\"right\">%s</td></tr><tr><td height=\"80\" class=\"%s\"  "
        u"align=\"left\"><p>%s</p></td></tr><tr><td height=\"30\" class=\"%s\"  "
        u"align=\"right\">%s</td></tr><tr><td "
        u"height=\"30\"></td></tr></table></body></html>",
        {QStringLiteral("<style>p{text-indent:2em}</style>"), QStringLiteral("%"), QString(),
         Item.Title.toHtmlEscaped(), QString(), Item.PubDate.toHtmlEscaped(), QString(), Item.Content,
         QString(), Item.Source.toHtmlEscaped()});
    // The engine knows a local page by its extension, and reads the byte-order mark for UTF-8.
    const QString fileName = NotificationPageFolder() + GetGUID(false) + QStringLiteral(".html");
    // The file name is a new GUID plus ".html" inside the private folder.
    QFile file(fileName);
    // NewOnly fails if the name already exists, so an existing file or link is never opened for
    // writing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EHalvexError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    // The page is recorded before it is written, so a partly written file is still removed when
    // the keeper goes.
    processPageFolder().Keep(fileName);
    // Gives read and write permission to the owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Writes the UTF-8 byte-order mark "\xEF\xBB\xBF", followed by the page encoded as UTF-8.
    file.write("\xEF\xBB\xBF" + page.toUtf8());
    file.close();
    return fileName;
}

std::unique_ptr<THalvexNotification>
THalvexNotificationDataAccess::ParseRSSXML(const QByteArray &XMLDefinition,
                                           std::unique_ptr<THalvexNotification> Notification)
{
    TXmlDDocument doc;
    // Turns any exception from loading into false, so that ReadXMLBytes can try its next way of
    // reading the bytes.
    const auto load = [&](const QByteArray &text) {
        try {
            doc.LoadXML(text);
            return doc.DocumentElement() != nullptr;
        } catch (const std::exception &) {
            return false;
        }
    };
    // The document model holds GBK text: the feed's bytes are read by the rule of the reply
    // documents first.
    if (!THalvexXMLParser::ReadXMLBytes(XMLDefinition,
                                        [&](const QString &text) { return load(GbkEncode(text.trimmed())); }))
        return nullptr;
    // A caller's notification is kept and filled; a new one is made only when none was passed.
    if (!Notification)
        Notification = std::make_unique<THalvexNotification>();
    // The channel is looked up under any document element; the root's name is not checked here,
    // unlike the "/rss/channel/item" path.
    TXmlDNode *channel = childElement(doc.DocumentElement(), "channel");
    if (TXmlDNode *link = childElement(channel, "link"))
        Notification->MoreLink = GbkDecode(link->Text());
    // Only direct children of the channel that are named "item" are read.
    for (TXmlDNode *n = channel ? channel->FirstChild() : nullptr; n; n = n->NextSibling()) {
        if (n->NodeType() != XMLDNODE_ELEMENT || n->NodeName() != "item")
            continue;
        TXmlDNode *title = childElement(n, "title");
        TXmlDNode *link = childElement(n, "link");
        TXmlDNode *date = childElement(n, "pubDate");
        // Incomplete items are skipped without a log line.
        if (!title || !link || !date)
            continue;
        auto item = std::make_unique<THalvexNotificationItem>();
        // Text in the document model is GBK, so GbkDecode turns it back into a QString.
        item->Title = GbkDecode(title->Text());
        item->Link = GbkDecode(link->Text());
        item->SetPubDate(GbkDecode(date->Text()));
        Notification->HalvexNotificationItems.push_back(std::move(item));
    }
    return Notification;
}
