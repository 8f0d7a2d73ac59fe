#pragma once

// The notifications of one category for a workspace page: asked of the information service
// "Halvex.InfoService" and, when the service names a feed, read from that RSS 2.0 feed over HTTP.
// Also the grid's column configuration from the code table and the page an item is shown in.

#include "HalvexCoreExport.h"
#include "framework/core/unit/data/unitHalvexServiceType.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"
#include "framework/core/xml/unitHalvexCommonXmlParser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The folder of the notification pages: "halvex-notices-<uid>" in the temporary folder, one per user
// and reused by every process of that user; each keeper removes the pages it wrote when it goes (the
// process's keeper when the process ends), and pages a crashed process left are swept once they are
// a day old. A name taken by anything but the user's private folder (another owner, a link, a folder
// others may enter) is passed over for a new folder of this keeper, removed with its pages.
class HALVEX_CORE_EXPORT THalvexNotificationPageFolder
{
public:
    explicit THalvexNotificationPageFolder(const QString &TempFolder);
    ~THalvexNotificationPageFolder();
    THalvexNotificationPageFolder(const THalvexNotificationPageFolder &) = delete;
    THalvexNotificationPageFolder &operator=(const THalvexNotificationPageFolder &) = delete;

    // With a trailing "/"; empty when no private folder could be had.
    QString Path() const { return FPath; }
    // A page written into the folder, removed when the keeper goes.
    void Keep(const QString &Page);

private:
    QString FPath;
    bool FOwnFolder = false;
    std::mutex FMutex;
    QStringList FPages;
};

class HALVEX_CORE_EXPORT THalvexNotificationItem : public TRemotable
{
public:
    QString Title, Link, Content, PubDate, Source;
    // A date ending in "GMT" ("10 Jun 2003 04:00:00 GMT", also with a leading weekday) becomes
    // "2003-06-10 04:00:00"; any other text is kept as it is.
    void SetPubDate(const QString &Value);
    static QString DateGMTToYYYYMMDD(const QString &Value);
    // "Jan" -> "01" ... "Dec" -> "12" (exact case); anything else gives "".
    static QString MonthLogogramToNumber(const QString &Month);

    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

using THalvexNotificationItems = std::vector<std::unique_ptr<THalvexNotificationItem>>;

class HALVEX_CORE_EXPORT THalvexNotification : public TRemotable
{
public:
    QString Protocol; // "java": items in the reply; "url": an RSS feed at Uri
    QString Uri, Description, CategoryID, Name, TestParameterNode, MoreLink;
    THalvexNotificationItems HalvexNotificationItems;

    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

// One grid column of the notification views: the item field it shows, its caption, its index
// (below 0: hidden) and width.
class HALVEX_CORE_EXPORT THalvexNotificationTViewColumn
{
public:
    QString Name, Caption;
    int ColumnIndex = 0;
    int ColumnWidth = 100;
};
using THalvexNotificationTViewColumns = std::vector<THalvexNotificationTViewColumn>;

// Reads the items of an RSS 2.0 feed into a notification.
class HALVEX_CORE_EXPORT TRssXMLParser : public THalvexXMLParser
{
public:
    // The channel's link becomes MoreLink and each item with a title, a link and a date is appended;
    // an item missing one of them is skipped. Bytes are read by the reply documents' rule (valid
    // multi-byte UTF-8, then GBK, then UTF-8); a text that does not load leaves the notification as it
    // was. A null notification is made.
    std::unique_ptr<THalvexNotification> ParseXML(const QByteArray &XMLDefinition,
                                                  std::unique_ptr<THalvexNotification> Notification);
};

// Parameters sent with a category's request, in order.
using THalvexNotificationParameters = std::vector<std::pair<QString, QString>>;

class HALVEX_CORE_EXPORT THalvexNotificationDataAccess
{
public:
    // Feed replies larger than this are refused.
    static constexpr qint64 MaxFeedBytes = 4 * 1024 * 1024;
    static constexpr int FeedTimeoutMs = 30000;

    // The category's notification, or nullptr when the service gave none or its feed could not be
    // fetched (logged). Any thread: it touches no shared state.
    static std::unique_ptr<THalvexNotification>
    GetNotification(const QString &NotificationID, const THalvexNotificationParameters &Parameters);
    // Rows "HALVEX.NOTIFICATION.COLUMN": code "field@index@width", caption in the description.
    static THalvexNotificationTViewColumns GetNotificationTVColumnsFromLocal();
    // Codes of "HALVEX.NOTIFICATION.COLUMN.CELLCLICK": the columns whose click opens an item.
    static std::map<QString, QString> GetNotificationCellClickTVColumns();
    // The item's link when it has no content; else the path of a new page showing the item: its
    // content as the HTML it is, the title, date and source as text.
    static QString GetNotificationItemURL(const THalvexNotificationItem &Item);
    // The private folder the item pages are written to (THalvexNotificationPageFolder of the
    // temporary folder, kept for the process).
    static QString NotificationPageFolder();
    static std::unique_ptr<THalvexCommonXmlBean> CreateXMLBean(const QString &Action);
    // The map's objects in its order, each date through SetPubDate.
    static THalvexNotificationItems DMapToHalvexNotificationItems(THalvexObjectMap Map);
    // The body of a GET through the session's proxy, with a time-out and a size cap; raises
    // EHalvexError when the status is not 200 (and EHttpError when the request fails).
    static QByteArray GetXmlDefinitionFromHttp(const QString &Uri);
    // The same reading as TRssXMLParser over the core's own document model; nullptr without a
    // document element.
    static std::unique_ptr<THalvexNotification>
    ParseRSSXML(const QByteArray &XMLDefinition, std::unique_ptr<THalvexNotification> Notification);
};
