#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/dm/dmCustom.h"

#include <QPair>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

// The SQL of the module catalogue: tables Module, Category and the optional ModuleProps. Every
// value is bound; column names come from the catalogue's own column tables.
class HALVEX_CORE_EXPORT TModuleDM : public TCustomDM
{
public:
    using TRow = QList<QPair<QString, QVariant>>; // column -> value, in column order

    // The row a write puts into a table, which the catalogue's copy routines fill: the table's
    // columns as the database has them, and the values set so far.
    struct HALVEX_CORE_EXPORT TTableRow
    {
        QStringList Columns;
        TRow Values;
        bool HasColumn(const QString &Name) const { return Columns.contains(Name, Qt::CaseInsensitive); }
        // Sets a column's value (a second set replaces the first); a column the table lacks raises
        // EDatabaseError, as a missing field does.
        void SetValue(const QString &Name, const QVariant &Value);
    };
    // An empty row of a table, with its columns.
    TTableRow NewRow(const QString &Table) const { return {TableColumns(Table), {}}; }

    // Every module and every shown category (CatType, Level > 0, visibleMark 1) in catalogue order,
    // read in one forward pass.
    void ReadModules(const std::function<void(THalvexDataSet &)> &read) const;
    void ReadCategories(const std::function<void(THalvexDataSet &)> &read) const;
    std::unique_ptr<THalvexDataSet> ModuleByName(const QString &ModuleName) const;
    std::unique_ptr<THalvexDataSet> CategoryByName(const QString &Category) const;
    std::unique_ptr<THalvexDataSet> ModulePropsOf(const QString &ModuleName) const;
    // Every ModuleProps row in insertion order.
    std::unique_ptr<THalvexDataSet> AllModuleProps() const;
    // The columns of a table as the database has them.
    QStringList TableColumns(const QString &Table) const;

    // In one write transaction: the next module id (1000 when the largest is below 1000, else
    // the largest + 1), the row made for it, its insert. Returns the id.
    int InsertModuleWithNextId(const std::function<TRow(int NewID)> &MakeRow) const;
    std::optional<int> ModuleIdByName(const QString &ModuleName) const;
    void UpdateModule(int ID, const TRow &Row) const;
    int DeleteModuleById(int ID) const;
    int DeleteModuleByName(const QString &ModuleName) const;
    void SaveModuleActive(int ID, bool Active) const;

    void InsertCategory(const TRow &Row) const;
    // False when no row has that key.
    bool UpdateCategory(const QString &Category, const TRow &Row) const;
    int DeleteCategory(const QString &Category) const;
    void SaveCategoryActive(const QString &Category, bool Active) const;

    void InsertModuleProps(const TRow &Row) const;

    // The same columns for every row of a table, each as "\"name\"" for SQL text.
    static QString QuoteColumn(const QString &Column);
};

// Created by the core package's start-up, freed by its end.
extern HALVEX_CORE_EXPORT TModuleDM *ModuleDM;
