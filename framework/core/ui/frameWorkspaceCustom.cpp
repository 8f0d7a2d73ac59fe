/*
 * Extends the frame base with a bottom tab area for notifications. The constructor moves the
 * client panel into a vertical splitter above a hidden tab widget. GetHalvexNotifications, which
 * may run in a worker, parses the module's ExtProps into tab entries under FConfigLock, fetches
 * one notification per entry and posts the results to the frame's handle. event() takes that
 * message and hands the results to the entries through deliver, which clears tabs built earlier.
 * InitializeHalvexNotifications then builds one tab and grid per fetched notification. The tab
 * area shows only while it holds at least one tab.
 */
#include "framework/core/ui/frameWorkspaceCustom.h"

#include "framework/core/unit/system/unitHalvexException.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"

#include <QEvent>
#include <QLabel>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Registers the class under this name for CreateRegisterInstance.
THalvexClassRegistrar<THalvexWorkspaceCustomFrame>
    g_registerHalvexWorkspaceCustomFrame("THalvexWorkspaceCustomFrame");

// Keeps the "更多>>" label at the grid's top right corner.
class TTopRightAnchor : public QObject
{
public:
    // The label is the filter's parent, so the filter is freed with the label.
    TTopRightAnchor(QLabel *Label, QWidget *Grid) : QObject(Label), FLabel(Label)
    {
        Grid->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            FLabel->move(static_cast<QWidget *>(watched)->width() - 65, 2);
        // Returning false lets the grid handle its own resize as usual.
        return false;
    }

private:
    QLabel *FLabel;
};

} // namespace

THalvexNotificationTabSheet::~THalvexNotificationTabSheet()
{
    // Delete goes through a QPointer, so a grid already freed with its tab reads null and nothing
    // is deleted.
    delete Grid.data();
}

THalvexNotificationTabSheetConfig::THalvexNotificationTabSheetConfig()
    : FMapCellClickTVColumns(THalvexNotificationDataAccess::GetNotificationCellClickTVColumns())
{
}

std::vector<std::pair<QString, int>> THalvexNotificationTabSheetConfig::ParseExtProps(const QString &ExtProps)
{
    const QStringList parts = ExtProps.split(QLatin1Char(';'));
    // With a ';', only the second part is the list and later parts are ignored: "x;A@1,B@0" gives
    // the list "A@1,B@0", then (A, 1) and (B, 0); without a ';' the whole text is the list.
    const QString list = parts.size() < 2 ? ExtProps : parts[1];
    std::vector<std::pair<QString, int>> entries;
    for (const QString &entry : list.split(QLatin1Char(','))) {
        const QStringList fields = entry.split(QLatin1Char('@'));
        // An entry without '@' is dropped.
        if (fields.size() < 2)
            continue;
        bool ok = false;
        const int index = fields[1].trimmed().toInt(&ok);
        // An index that is not a number becomes 0 ("B@x" gives (B, 0)); the id is kept untrimmed,
        // and fields after the second are ignored.
        entries.emplace_back(fields[0], ok ? index : 0);
    }
    return entries;
}

THalvexWorkspaceCustomFrame::THalvexWorkspaceCustomFrame(QWidget *AOwner) : THalvexCustomFrame(AOwner)
{
    // The client panel above, the notification tabs below it.
    splBottom = new QSplitter(Qt::Vertical, this);
    splBottom->setObjectName(QStringLiteral("splBottom"));
    // The panel must leave the base layout before the splitter can take it.
    layout()->removeWidget(pnlClient);
    splBottom->addWidget(pnlClient);
    pgcBottom = new QTabWidget(splBottom);
    pgcBottom->setObjectName(QStringLiteral("pgcBottom"));
    pgcBottom->resize(pgcBottom->width(), 137);
    splBottom->addWidget(pgcBottom);
    // Only the tab area can be collapsed by dragging the splitter; the client panel cannot.
    splBottom->setCollapsible(0, false);
    // These are the starting heights; the splitter scales them to the space it gets.
    splBottom->setSizes({400, 137});
    layout()->addWidget(splBottom);
    // The tab area stays hidden until AutoSplitBottomRegion finds tabs.
    pgcBottom->hide();
    // The handle is stored once here, so a post from a worker reads only this value.
    FHandle = halvex::msg::HandleOf(this); // the fetch may post from a worker
}

THalvexWorkspaceCustomFrame::~THalvexWorkspaceCustomFrame()
{
    // Workers may run GetHalvexNotifications, which uses this class's config and lock; they are
    // stopped before those members go, since the base destructor runs only after they are
    // destroyed.
    StopAfterRefreshThreads();
}

THalvexNotificationParameters
THalvexWorkspaceCustomFrame::GetNotifcationParamers(THalvexNotificationParameters Parameters)
{
    // Returns the parameters unchanged; every fetch below starts from default parameters.
    return Parameters;
}

void THalvexWorkspaceCustomFrame::InitializeHalvexNotificationTabSheetConfig()
{
    // The lock is taken because both the worker fetch and the main thread build the config.
    std::scoped_lock lock(FConfigLock);
    // The config is built only once; without a module or ExtProps it stays null and no tabs are
    // ever made.
    if (FHalvexNotificationTabSheetConfig || !Module() || Module()->ExtProps.isEmpty())
        return;
    auto config = std::make_unique<THalvexNotificationTabSheetConfig>();
    for (const auto &[id, index] : THalvexNotificationTabSheetConfig::ParseExtProps(Module()->ExtProps)) {
        auto entry = std::make_unique<THalvexNotificationTabSheet>();
        entry->NotificationID = id;
        entry->TabSheetIndex = index;
        config->HalvexNotificationTabSheets.push_back(std::move(entry));
    }
    // The config is published only once it is fully built.
    FHalvexNotificationTabSheetConfig = std::move(config);
}

void THalvexWorkspaceCustomFrame::GetHalvexNotifications(QObject *Sender)
{
    Q_UNUSED(Sender);
    InitializeHalvexNotificationTabSheetConfig();
    QStringList ids;
    {
        std::scoped_lock lock(FConfigLock);
        if (FHalvexNotificationTabSheetConfig)
            for (const auto &entry : FHalvexNotificationTabSheetConfig->HalvexNotificationTabSheets)
                ids << entry->NotificationID;
    }
    auto fetched = std::make_shared<THalvexFetchedNotifications>();
    for (const QString &id : ids)
        fetched->push_back(THalvexNotificationDataAccess::GetNotification(id, GetNotifcationParamers({})));
    halvex::msg::THalvexMessage message;
    message.Window = FHandle;
    message.Msg = halvex::msg::WMInitializeNotifactions;
    message.SetObject(std::move(fetched));
    // The results reach the frame as a message, handled in event() rather than in the fetching
    // thread.
    halvex::msg::PostMessage(std::move(message));
}

bool THalvexWorkspaceCustomFrame::event(QEvent *event)
{
    if (halvex::msg::THalvexMessage *message = halvex::msg::AsHalvexMessage(event);
        message && message->Msg == halvex::msg::WMInitializeNotifactions) {
        try {
            // A message without results skips deliver but still builds whatever is pending.
            if (auto fetched = message->ObjectAs<THalvexFetchedNotifications>())
                deliver(*fetched);
            InitializeHalvexNotifications();
        } catch (const std::exception &e) {
            LogCaughtException(QStringLiteral("WMInitializeNotifactions"), e);
        }
        // The message counts as handled even when handling failed and was logged.
        return true;
    }
    return THalvexCustomFrame::event(event);
}

void THalvexWorkspaceCustomFrame::deliver(const THalvexFetchedNotifications &Fetched)
{
    InitializeHalvexNotificationTabSheetConfig();
    if (!FHalvexNotificationTabSheetConfig)
        return;
    auto &entries = FHalvexNotificationTabSheetConfig->HalvexNotificationTabSheets;
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i]->Notification = i < Fetched.size() ? Fetched[i] : nullptr;
    // A later fetch replaces what the tabs show.
    if (FHalvexNotificationTabSheetConfig->Initialized) {
        // Clearing the flag lets InitializeHalvexNotifications rebuild the tabs from the new
        // results.
        clearTabs();
        FHalvexNotificationTabSheetConfig->Initialized = false;
    }
}

void THalvexWorkspaceCustomFrame::clearTabs()
{
    for (auto &entry : FHalvexNotificationTabSheetConfig->HalvexNotificationTabSheets) {
        // Grid and tab are freed through QPointers; any pages still left are deleted below.
        delete entry->Grid.data();
        delete entry->TabSheet.data();
    }
    while (pgcBottom->count() > 0)
        delete pgcBottom->widget(0);
}

void THalvexWorkspaceCustomFrame::InitializeHalvexNotifications()
{
    InitializeHalvexNotificationTabSheetConfig();
    // Initialized blocks a second build until deliver clears it.
    if (FHalvexNotificationTabSheetConfig && !FHalvexNotificationTabSheetConfig->Initialized) {
        InitializeHalvexNotificationTabSheets();
        FHalvexNotificationTabSheetConfig->Initialized = true;
        IniitializeNotificationTableViews();
    }
    // Runs on every call, so visibility follows the current tab count.
    AutoSplitBottomRegion();
}

void THalvexWorkspaceCustomFrame::InitializeHalvexNotificationTabSheets()
{
    if (!FHalvexNotificationTabSheetConfig)
        return;
    auto &entries = FHalvexNotificationTabSheetConfig->HalvexNotificationTabSheets;
    for (auto &entry : entries) {
        if (!entry->Notification)
            continue;
        entry->TabSheetCaption = entry->Notification->Description;
        // The page is created without a parent; addTab reparents it.
        auto *tab = new QWidget;
        auto *layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        pgcBottom->addTab(tab, entry->TabSheetCaption);
        entry->TabSheet = tab;
    }
    // Moves run only after every tab is added, and an index at or past the count is ignored: with
    // 3 tabs, index 5 leaves the tab where it is. A later move can shift a tab placed earlier.
    for (auto &entry : entries)
        if (entry->Notification && entry->TabSheet && entry->TabSheetIndex < pgcBottom->count())
            pgcBottom->tabBar()->moveTab(pgcBottom->indexOf(entry->TabSheet), entry->TabSheetIndex);
}

void THalvexWorkspaceCustomFrame::IniitializeNotificationTableViews()
{
    if (!FHalvexNotificationTabSheetConfig)
        return;
    for (auto &entry : FHalvexNotificationTabSheetConfig->HalvexNotificationTabSheets) {
        if (!entry->Notification || !entry->TabSheet)
            continue;
        THalvexNotificationGrid *grid = THalvexNotificationView::GetNotificationGridView(
            THalvexNotificationDataAccess::GetNotificationTVColumnsFromLocal());
        grid->setObjectName(QStringLiteral("Grid_") + entry->NotificationID);
        // The result is -1 when the grid has no such column; the cell storing the row is then
        // never written.
        const int itemColumn = grid->ColumnOf(QLatin1String(THalvexNotificationView::ItemColumn));
        const auto &items = entry->Notification->HalvexNotificationItems;
        grid->setRowCount(int(items.size()));
        for (int row = 0; row < int(items.size()); ++row) {
            const THalvexNotificationItem &item = *items[size_t(row)];
            for (int c = 0; c < grid->columnCount(); ++c) {
                // Hidden columns are left empty, including the item column.
                if (grid->isColumnHidden(c))
                    continue;
                // A column naming no field of the item stays empty.
                const TRemotableProperty *property = item.ClassInfo().FindProperty(grid->ColumnName(c));
                grid->setItem(row, c, new QTableWidgetItem(property ? property->GetText(item) : QString()));
            }
            // The row index is stored only when the item column is hidden; GridViewCellClick reads
            // it back from there.
            if (itemColumn >= 0 && grid->isColumnHidden(itemColumn)) {
                auto *cell = new QTableWidgetItem;
                cell->setData(Qt::UserRole, row); // the item's place in its notification
                grid->setItem(row, itemColumn, cell);
            }
        }
        // Capturing the grid ties each click to its own notification; the connection ends when the
        // grid is destroyed.
        connect(grid, &QTableWidget::cellClicked, this,
                [this, grid](int row, int column) { GridViewCellClick(grid, row, column); });
        grid->setParent(entry->TabSheet);
        entry->TabSheet->layout()->addWidget(grid);
        // Runs after the cells are filled; the hidden columns it adds do not affect the stored row
        // index.
        FilterBlankColumn(grid);
        AddHalvexNotificationMoreLink(grid, *entry->Notification);
        entry->Grid = grid;
    }
}

void THalvexWorkspaceCustomFrame::FilterBlankColumn(THalvexNotificationGrid *View)
{
    for (int c = 0; c < View->columnCount(); ++c) {
        if (View->isColumnHidden(c))
            continue;
        for (int row = 0; row < View->rowCount(); ++row) {
            const QTableWidgetItem *cell = View->item(row, c);
            // One missing or empty cell hides the whole column. A column with nine filled cells
            // and one blank is hidden, while a grid with no rows hides nothing.
            if (!cell || cell->text().isEmpty()) {
                View->setColumnHidden(c, true);
                break;
            }
        }
    }
}

void THalvexWorkspaceCustomFrame::AddHalvexNotificationMoreLink(THalvexNotificationGrid *Grid,
                                                                const THalvexNotification &Notification)
{
    if (Notification.MoreLink.isEmpty())
        return;
    auto *label =
        new QLabel(QStringLiteral("<a href=\"more\" style=\"color:#0000cc\">更多&gt;&gt;</a>"), Grid);
    label->setObjectName(QStringLiteral("MoreLink"));
    label->setAttribute(Qt::WA_TranslucentBackground);
    // The link is kept on the label, and MoreLinkClick reads it from the sender; the href "more"
    // is not used.
    label->setProperty("MoreLink", Notification.MoreLink);
    // Sets the place for the current width; the anchor keeps it there on later resizes.
    label->move(Grid->width() - 65, 2);
    new TTopRightAnchor(label, Grid);
    connect(label, &QLabel::linkActivated, this, [this, label] { MoreLinkClick(label); });
    label->show();
}

void THalvexWorkspaceCustomFrame::MoreLinkClick(QObject *Sender)
{
    if (Sender)
        THalvexNotificationView::ShowNotificationContent(Sender->property("MoreLink").toString());
}

void THalvexWorkspaceCustomFrame::GridViewCellClick(THalvexNotificationGrid *View, int Row, int Column)
{
    if (!FHalvexNotificationTabSheetConfig || !View)
        return;
    // Only the columns named in the config react to clicks.
    if (!FHalvexNotificationTabSheetConfig->FMapCellClickTVColumns.count(View->ColumnName(Column)))
        return;
    int itemColumn = -1;
    // Looks only among hidden columns, the same condition under which the row index was stored.
    for (int c = 0; c < View->columnCount() && itemColumn < 0; ++c)
        if (View->isColumnHidden(c) &&
            View->ColumnName(c) == QLatin1String(THalvexNotificationView::ItemColumn))
            itemColumn = c;
    const QTableWidgetItem *cell = itemColumn >= 0 ? View->item(Row, itemColumn) : nullptr;
    // Without a stored row index the click does nothing.
    if (!cell || !cell->data(Qt::UserRole).isValid())
        return;
    const int index = cell->data(Qt::UserRole).toInt();
    for (const auto &entry : FHalvexNotificationTabSheetConfig->HalvexNotificationTabSheets) {
        // Finds the entry that owns the clicked grid, then returns after that entry whatever
        // happens.
        if (entry->Grid != View || !entry->Notification)
            continue;
        const auto &items = entry->Notification->HalvexNotificationItems;
        // An index outside the notification's items ends the search without showing anything.
        if (index < 0 || index >= int(items.size()))
            return;
        try {
            THalvexNotificationView::ShowNotificationContent(
                THalvexNotificationDataAccess::GetNotificationItemURL(*items[size_t(index)]));
        } catch (const std::exception &e) {
            LogCaughtException(QStringLiteral("GridViewCellClick"), e);
        }
        return;
    }
}

void THalvexWorkspaceCustomFrame::AutoSplitBottomRegion()
{
    // Visible exactly while at least one tab exists.
    pgcBottom->setVisible(pgcBottom->count() > 0);
}

void THalvexWorkspaceCustomFrame::DoRefresh()
{
    // The base starts the after-refresh timers first, so a notification fetch registered there
    // runs after this refresh.
    THalvexCustomFrame::DoRefresh();
    AutoSplitBottomRegion();
}
