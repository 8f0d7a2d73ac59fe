#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/service/unitHalvexNotificationData.h"

#include <QString>
#include <QTableWidget>

// A read-only grid of notification items: one column per configured entry, named by the item field
// it shows; "没有任何通知" when it holds no record.
class HALVEX_CORE_EXPORT THalvexNotificationGrid : public QTableWidget
{
    Q_OBJECT
public:
    explicit THalvexNotificationGrid(QWidget *parent = nullptr);
    // The item field of a column ("" when out of range) and the first column of a name (-1: none).
    QString ColumnName(int Column) const;
    int ColumnOf(const QString &Name) const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class HALVEX_CORE_EXPORT THalvexNotificationView
{
public:
    // The hidden column that holds the item's place in its notification.
    static constexpr char ItemColumn[] = "HIDECOLUMN";

    // A new grid without owner with the columns in order: a ColumnIndex below 0 hides a column,
    // any other moves it to that position.
    static THalvexNotificationGrid *GetNotificationGridView(const THalvexNotificationTViewColumns &Columns);
    // Shows an address in the notification window (through the browser package).
    static void ShowNotificationContent(const QString &url);
};
