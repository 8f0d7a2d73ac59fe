/*
 * Builds and runs the catalogue's SQL on Module, Category and ModuleProps: values go in as
 * positional parameters and column names are double-quoted by QuoteColumn. Reads hand back
 * datasets or feed a callback through ReadRows; writes go through ExecuteRows and return
 * changed-row counts where callers need them. Only InsertModuleWithNextId wraps a read and a write
 * in one HalvexDM transaction, so the lock is held from reading the largest id through the insert.
 */
#include "framework/core/dm/dmModule.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"

TModuleDM *ModuleDM = nullptr;

namespace {

QString insertSql(const QString &table, const TModuleDM::TRow &row, QVariantList *params)
{
    QStringList columns, marks;
    // Columns, marks and params are appended in row order, so the n-th mark binds the n-th value.
    for (const auto &[column, value] : row) {
        columns << TModuleDM::QuoteColumn(column);
        marks << QStringLiteral("?");
        params->append(value);
    }
    return QStringLiteral("insert into %1 (%2) values (%3)")
        .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

QString setList(const TModuleDM::TRow &row, QVariantList *params)
{
    QStringList sets;
    // Values are appended after whatever params already holds, and callers append the WHERE key
    // afterwards, so the key binds the final mark.
    for (const auto &[column, value] : row) {
        sets << TModuleDM::QuoteColumn(column) + QStringLiteral("=?");
        params->append(value);
    }
    return sets.join(QLatin1Char(','));
}

// Runs work inside one write transaction of the main database.
template <class F> auto inTransaction(F &&work)
{
    if (!HalvexDM)
        throw EDatabaseError(QStringLiteral("database not open"));
    THalvexTransaction transaction(*HalvexDM);
    // If work throws, Commit is never reached and the guard's destructor rolls the transaction
    // back; the result is returned only after Commit succeeds.
    auto result = work();
    transaction.Commit();
    return result;
}

} // namespace

void TModuleDM::TTableRow::SetValue(const QString &Name, const QVariant &Value)
{
    if (!HasColumn(Name))
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(Name));
    // A value already set under any case of the name is replaced in place, keeping its position;
    // otherwise the name is appended as the caller spelled it.
    for (auto &[column, value] : Values) {
        if (column.compare(Name, Qt::CaseInsensitive) == 0) {
            value = Value;
            return;
        }
    }
    Values.append({Name, Value});
}

QString TModuleDM::QuoteColumn(const QString &Column)
{
    // Example: a"b becomes "a""b", one identifier.
    return QLatin1Char('"') + QString(Column).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

void TModuleDM::ReadModules(const std::function<void(THalvexDataSet &)> &read) const
{
    // Index is quoted because it is an SQL keyword.
    ReadRows(QStringLiteral("select * from Module order by Category, \"Index\""), {}, read);
}

void TModuleDM::ReadCategories(const std::function<void(THalvexDataSet &)> &read) const
{
    ReadRows(QStringLiteral("select * from Category where CatType > 0 and Level > 0 and visibleMark = 1 "
                            "order by Level, \"Index\""),
             {}, read);
}

std::unique_ptr<THalvexDataSet> TModuleDM::ModuleByName(const QString &ModuleName) const
{
    return SelectRows(QStringLiteral("select * from Module where ModuleName = ? order by ID"), {ModuleName});
}

std::unique_ptr<THalvexDataSet> TModuleDM::CategoryByName(const QString &Category) const
{
    return SelectRows(QStringLiteral("select * from Category where Category = ?"), {Category});
}

std::unique_ptr<THalvexDataSet> TModuleDM::ModulePropsOf(const QString &ModuleName) const
{
    return SelectRows(QStringLiteral("select * from ModuleProps where ModuleName = ? order by ID"),
                      {ModuleName});
}

std::unique_ptr<THalvexDataSet> TModuleDM::AllModuleProps() const
{
    return SelectRows(QStringLiteral("select ModuleName, Name, Value from ModuleProps order by ID"));
}

QStringList TModuleDM::TableColumns(const QString &Table) const
{
    QStringList columns;
    auto rows = SelectRows(QStringLiteral("pragma table_info(%1)").arg(QuoteColumn(Table)));
    for (rows->First(); !rows->Eof(); rows->Next())
        columns << rows->FieldByName(QStringLiteral("name"))->AsString();
    return columns;
}

int TModuleDM::InsertModuleWithNextId(const std::function<TRow(int NewID)> &MakeRow) const
{
    return inTransaction([&] {
        auto max = SelectRows(QStringLiteral("select max(ID) as MAXID from Module"));
        const int maxId = max->Eof() ? 0 : max->FieldByName(QStringLiteral("MAXID"))->AsInteger();
        // Examples: largest ID 250 gives 1000; largest 1004 gives 1005.
        const int id = maxId < 1000 ? 1000 : maxId + 1;
        QVariantList params;
        // MakeRow runs inside the transaction with the chosen id; if it or the insert throws,
        // nothing is kept.
        const QString sql = insertSql(QStringLiteral("Module"), MakeRow(id), &params);
        ExecuteRows(sql, params);
        return id;
    });
}

std::optional<int> TModuleDM::ModuleIdByName(const QString &ModuleName) const
{
    auto rows =
        SelectRows(QStringLiteral("select ID from Module where ModuleName = ? order by ID"), {ModuleName});
    // Of several modules sharing a name, the lowest ID is returned.
    if (rows->Eof())
        return std::nullopt;
    return rows->FieldByName(QStringLiteral("ID"))->AsInteger();
}

void TModuleDM::UpdateModule(int ID, const TRow &Row) const
{
    QVariantList params;
    const QString sets = setList(Row, &params);
    params.append(ID);
    ExecuteRows(QStringLiteral("update Module set %1 where ID = ?").arg(sets), params);
}

int TModuleDM::DeleteModuleById(int ID) const
{
    return ExecuteRows(QStringLiteral("delete from Module where ID = ?"), {ID});
}

int TModuleDM::DeleteModuleByName(const QString &ModuleName) const
{
    return ExecuteRows(QStringLiteral("delete from Module where ModuleName = ?"), {ModuleName});
}

void TModuleDM::SaveModuleActive(int ID, bool Active) const
{
    ExecuteRows(QStringLiteral("update Module set Active = ? where ID = ?"), {Active, ID});
}

void TModuleDM::InsertCategory(const TRow &Row) const
{
    QVariantList params;
    const QString sql = insertSql(QStringLiteral("Category"), Row, &params);
    ExecuteRows(sql, params);
}

bool TModuleDM::UpdateCategory(const QString &Category, const TRow &Row) const
{
    QVariantList params;
    const QString sets = setList(Row, &params);
    params.append(Category);
    return ExecuteRows(QStringLiteral("update Category set %1 where Category = ?").arg(sets), params) > 0;
}

int TModuleDM::DeleteCategory(const QString &Category) const
{
    return ExecuteRows(QStringLiteral("delete from Category where Category = ?"), {Category});
}

void TModuleDM::SaveCategoryActive(const QString &Category, bool Active) const
{
    ExecuteRows(QStringLiteral("update Category set Active = ? where Category = ?"), {Active, Category});
}

void TModuleDM::InsertModuleProps(const TRow &Row) const
{
    QVariantList params;
    const QString sql = insertSql(QStringLiteral("ModuleProps"), Row, &params);
    ExecuteRows(sql, params);
}
