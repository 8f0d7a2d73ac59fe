/*
 * Fills a property grid from the global system configuration and writes it back. LoadSystemConfig
 * fills the grid and FRows together. SaveSystemConfig and UrlRows then walk FRows, so they see
 * only rows the grid accepted.
 */
#include "framework/main/settings/unitConfigGrid.h"

#include "framework/core/dm/dmSystem.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"

void THalvexConfigGrid::ClearLoadedRows()
{
    FGrid->Clear();
    FRows.clear();
}

QString THalvexConfigGrid::RowNameOf(const THalvexConfigKeyName &Key)
{
    // Example: category SYSTEM and name URL_TAX give SYSTEM_URL_TAX, which is why TRowKey keeps
    // the two parts.
    return Key.Category() + QLatin1Char('_') + Key.Name();
}

void THalvexConfigGrid::LoadSystemConfig()
{
    FGrid->setUpdatesEnabled(false);
    ClearLoadedRows();
    const QMap<QString, QString> categories = HalvexSystemConfig->SystemConfigCategory(QString());
    for (auto category = categories.cbegin(); category != categories.cend(); ++category) {
        QList<TSystemConfigRow> rows = HalvexSystemConfig->SystemConfig(0, category.key());
        // Internal rows are never shown, and a category left with no rows gets no category row.
        rows.removeIf([](const TSystemConfigRow &row) { return row.Internal; });
        if (rows.isEmpty())
            continue;
        FGrid->AddCategory(category.value());
        for (const TSystemConfigRow &row : rows) {
            THalvexPropertyGrid::TRow editor;
            editor.Name = RowNameOf(THalvexConfigKeyName::FromData(row.Category, row.Name));
            editor.Caption = row.Label;
            editor.Hint = row.Description;
            // An empty value shows the default, so saving an untouched row stores that default as
            // the value.
            editor.Value = row.Value.isEmpty() ? row.DefaultValue : row.Value;
            // Two keys that join to one row name keep the first row only.
            if (FGrid->AddRow(editor))
                FRows.append({editor.Name, row.Category, row.Name, row.Label});
        }
    }
    FGrid->expandAll();
    FGrid->setUpdatesEnabled(true);
}

void THalvexConfigGrid::SaveSystemConfig()
{
    // as_const avoids detaching the list; each row is written through the category and name it was
    // read with.
    for (const TRowKey &row : std::as_const(FRows))
        HalvexSystemConfig->SetValueByUCN(0, THalvexConfigKeyName::FromData(row.Category, row.Name),
                                          FGrid->Value(row.RowName));
}

QList<THalvexConfigGrid::TUrlRow> THalvexConfigGrid::UrlRows() const
{
    QList<TUrlRow> rows;
    // A copy of the current values, so the worker reads no widget.
    for (const TRowKey &row : FRows)
        rows.append({row.RowName, row.Caption, FGrid->Value(row.RowName)});
    return rows;
}
