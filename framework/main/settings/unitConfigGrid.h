#pragma once

#include "framework/core/ui/HalvexPropertyGrid.h"
#include "framework/core/unit/config/unitHalvexSystemKeys.h"
#include "framework/main/HalvexMainExport.h"

#include <QList>
#include <QString>

// The editable rows of the configuration table on a property grid: one category row per category
// with rows, one editor row per row that is not internal. Each editor row keeps the category and
// name it was read from (names contain "_", so the row name "CATEGORY_NAME" cannot be split back).
class HALVEX_MAIN_EXPORT THalvexConfigGrid
{
public:
    explicit THalvexConfigGrid(THalvexPropertyGrid *Grid) : FGrid(Grid) {}

    // Rebuilds the rows from the global configuration; the default shows when the value is empty.
    void LoadSystemConfig();
    // Writes every editor row as the global value of its key (an emptied row stores "").
    void SaveSystemConfig();
    void ClearLoadedRows();
    bool HasRows() const { return !FRows.isEmpty(); }
    // The editor row's name of a key: "CATEGORY_NAME".
    static QString RowNameOf(const THalvexConfigKeyName &Key);

    struct TRowKey
    {
        QString RowName; // "CATEGORY_NAME"
        QString Category;
        QString Name;
        QString Caption;
    };
    const QList<TRowKey> &Rows() const { return FRows; }

    // What the address test reads: taken in the main thread, handed whole to the worker.
    struct TUrlRow
    {
        QString Name;
        QString Caption;
        QString Value;
    };
    QList<TUrlRow> UrlRows() const;

private:
    THalvexPropertyGrid *FGrid;
    QList<TRowKey> FRows;
};
