/*
 * Builds the read-only notification grids and opens item content. GetNotificationGridView gives
 * each column a header item whose UserRole data holds the item field name, which ColumnName and
 * ColumnOf read back. Columns are then hidden or moved to their configured positions.
 * ShowNotificationContent forwards to the current browser hook and only logs a warning when no
 * hook is set.
 */
#include "framework/core/ui/unitHalvexNotificationView.h"
#include "platform/PlatformLog.h"

#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/system/unitSystem.h"

#include <QHeaderView>
#include <QPainter>

THalvexNotificationGrid::THalvexNotificationGrid(QWidget *parent) : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setStretchLastSection(true);
}

QString THalvexNotificationGrid::ColumnName(int Column) const
{
    const QTableWidgetItem *header = horizontalHeaderItem(Column);
    // A column without a header item, including one out of range, has an empty name.
    return header ? header->data(Qt::UserRole).toString() : QString();
}

int THalvexNotificationGrid::ColumnOf(const QString &Name) const
{
    for (int c = 0; c < columnCount(); ++c)
        if (ColumnName(c) == Name)
            return c;
    return -1;
}

void THalvexNotificationGrid::paintEvent(QPaintEvent *event)
{
    QTableWidget::paintEvent(event);
    // The placeholder text is painted over the viewport only when the grid has no rows.
    if (rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("没有任何通知"));
}

THalvexNotificationGrid *
THalvexNotificationView::GetNotificationGridView(const THalvexNotificationTViewColumns &Columns)
{
    auto *grid = new THalvexNotificationGrid;
    grid->setColumnCount(int(Columns.size()));
    for (int c = 0; c < int(Columns.size()); ++c) {
        const THalvexNotificationTViewColumn &column = Columns[size_t(c)];
        auto *header = new QTableWidgetItem(column.Caption);
        header->setData(Qt::UserRole, column.Name);
        grid->setHorizontalHeaderItem(c, header);
        grid->setColumnWidth(c, column.ColumnWidth);
        if (column.ColumnIndex < 0)
            grid->setColumnHidden(c, true);
    }
    // Moving runs after all columns exist, so a target can be any position. moveSection works on
    // visual indices, so the current visual index of column c is looked up each time, because
    // earlier moves shift it. A target at or beyond the column count is ignored.
    QHeaderView *header = grid->horizontalHeader();
    for (int c = 0; c < int(Columns.size()); ++c) {
        const int index = Columns[size_t(c)].ColumnIndex;
        if (index >= 0 && index < grid->columnCount())
            header->moveSection(header->visualIndex(c), index);
    }
    return grid;
}

void THalvexNotificationView::ShowNotificationContent(const QString &url)
{
    // When no hook is set, the address is not shown anywhere and only the warning is logged.
    if (IHalvexBrowserHook *hook = BrowserHook())
        hook->ShowNotificationContent(url);
    else
        halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                     QStringLiteral("No browser package to show %1").arg(url).toStdString());
}
