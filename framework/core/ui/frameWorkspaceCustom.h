#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/service/unitHalvexNotificationData.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/ui/unitHalvexNotificationView.h"

#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QSplitter;
class QTabWidget;

// One notification category of a workspace: the tab it gets and the grid of its items.
class HALVEX_CORE_EXPORT THalvexNotificationTabSheet
{
public:
    ~THalvexNotificationTabSheet();
    QString TabSheetCaption;
    int TabSheetIndex = 0; // wanted position of the tab
    QString NotificationID;
    std::shared_ptr<const THalvexNotification> Notification;
    QPointer<QWidget> TabSheet;
    QPointer<THalvexNotificationGrid> Grid; // owned
};

class HALVEX_CORE_EXPORT THalvexNotificationTabSheetConfig
{
public:
    THalvexNotificationTabSheetConfig();
    bool Initialized = false;
    std::vector<std::unique_ptr<THalvexNotificationTabSheet>> HalvexNotificationTabSheets;
    std::map<QString, QString> FMapCellClickTVColumns;

    // The categories an ExtProps text names: a list, or a first part, ";" and the list; entries
    // "id@position" separated by "," (a position that is no number is 0; an entry without "@" is
    // skipped).
    static std::vector<std::pair<QString, int>> ParseExtProps(const QString &ExtProps);
};

// What one fetch found: a notification per configured category, in order (null: nothing).
using THalvexFetchedNotifications = std::vector<std::shared_ptr<const THalvexNotification>>;

// The base of workspace pages: the frame's own client panel above, and below one tab per
// notification category of the module's ExtProps, each a grid of its items with a "更多>>" link.
// GetHalvexNotifications may run in a worker: it hands what it fetched over whole with message 4807,
// and the tabs and grids are built and refreshed in the main thread only.
class HALVEX_CORE_EXPORT THalvexWorkspaceCustomFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexWorkspaceCustomFrame(QWidget *AOwner = nullptr);
    ~THalvexWorkspaceCustomFrame() override;

    QTabWidget *pgcBottom = nullptr;
    QSplitter *splBottom = nullptr;

    // The parameters sent with each category's request; derived frames add theirs.
    virtual THalvexNotificationParameters GetNotifcationParamers(THalvexNotificationParameters Parameters);
    // Fetches every configured category, then posts 4807 with the results. Any thread.
    virtual void GetHalvexNotifications(QObject *Sender);
    virtual void InitializeHalvexNotificationTabSheetConfig();
    // Builds the tabs and grids (again, when a fetch delivered new results), then sizes the bottom.
    virtual void InitializeHalvexNotifications();
    virtual void InitializeHalvexNotificationTabSheets();
    // Opens the item of the clicked cell when its column is one of "HALVEX.NOTIFICATION.COLUMN.CELLCLICK".
    virtual void GridViewCellClick(THalvexNotificationGrid *View, int Row, int Column);
    void DoRefresh() override;

    void IniitializeNotificationTableViews();
    void AddHalvexNotificationMoreLink(THalvexNotificationGrid *Grid,
                                       const THalvexNotification &Notification);
    void MoreLinkClick(QObject *Sender);
    // Hides each visible column that has an empty cell (a grid without records keeps them all).
    static void FilterBlankColumn(THalvexNotificationGrid *View);
    void AutoSplitBottomRegion();

    THalvexNotificationTabSheetConfig *TabSheetConfig() const
    {
        return FHalvexNotificationTabSheetConfig.get();
    }

protected:
    bool event(QEvent *event) override;

private:
    void clearTabs();
    void deliver(const THalvexFetchedNotifications &Fetched);

    std::mutex FConfigLock; // the configuration is made by whichever thread asks first
    std::unique_ptr<THalvexNotificationTabSheetConfig> FHalvexNotificationTabSheetConfig;
    quintptr FHandle = 0;
};
