/*
 * Reads and writes SystemConfig rows keyed by user, category and name, binding every value as a
 * parameter. Single-value reads take the first row by rowid and give its effective value through
 * effectiveValue; list reads walk the rows in rowid order. SetUidValueByCN runs its delete and
 * update in one HalvexDM transaction, and InitUserSystemConfig copies user 1's rows with one
 * insert-select.
 */
#include "framework/core/dm/dmSystem.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/config/unitHalvexSystemKeys.h"

TSystemDM *SystemDM = nullptr;

namespace {

QString effectiveValue(const THalvexDataSet &rows, const char *valueField = "Value")
{
    // A Value of only spaces counts as blank: " " gives DefaultValue, while " x " is returned
    // untrimmed.
    const QString value = rows.FieldByName(QLatin1String(valueField))->AsString();
    return value.trimmed().isEmpty() ? rows.FieldByName(QStringLiteral("DefaultValue"))->AsString() : value;
}

// The comma list of a category filter: items in order, up to the first empty one.
QStringList filterItems(const QString &filter)
{
    QStringList items;
    // A blank filter gives no items, so SystemConfigCategory adds no restriction.
    if (filter.trimmed().isEmpty())
        return items;
    for (const QString &item : filter.split(u','))
        if (item.isEmpty())
            break;
        else
            items.append(item);
    return items;
}

} // namespace

QString TSystemDM::GetValueByUCN(int UserID, const THalvexConfigKeyName &Key)
{
    const auto rows =
        SelectRows(QStringLiteral("select Value,DefaultValue from SystemConfig "
                                  "where UserID=? and Category=? and Name like ? order by rowid"),
                   {UserID, Key.Category(), Key.Name()});
    // No row gives an empty string, the same as a row whose Value and DefaultValue are both blank.
    return rows->IsEmpty() ? QString() : effectiveValue(*rows);
}

void TSystemDM::SetValueByUCN(int UserID, const THalvexConfigKeyName &Key, const QString &Value)
{
    // Name is compared with = here, unlike the like of GetValueByUCN, so a pattern key can read a
    // row this cannot write.
    ExecuteRows(QStringLiteral("update SystemConfig set Value=? where UserID=? and Category=? and Name=?"),
                {Value, UserID, Key.Category(), Key.Name()});
}

void TSystemDM::SetUidValueByCN(int UserID, const THalvexConfigKeyName &Key, const QString &Value)
{
    if (!HalvexDM)
        throw EDatabaseError(QStringLiteral("The local database is not open"));
    // The table keeps one row per user and key: of the key's rows the user's own (else the first) is
    // the one that remains, as every row would read after the move.
    THalvexTransaction transaction(*HalvexDM);
    // The subquery puts the user's rows first (UserID<>? is 0 for them), then orders by rowid.
    // Example: rowid 5 of user 1 and rowid 7 of user 3; for user 3 rowid 7 stays, for user 2 rowid
    // 5 stays, and the other is deleted.
    ExecuteRows(QStringLiteral("delete from SystemConfig where Category=? and Name=? and rowid <> "
                               "(select rowid from SystemConfig where Category=? and Name=? "
                               "order by UserID<>?, rowid limit 1)"),
                {Key.Category(), Key.Name(), Key.Category(), Key.Name(), UserID});
    // After the delete at most one row of the key is left, so this update makes no duplicate; with
    // no row of the key it changes nothing.
    ExecuteRows(QStringLiteral("update SystemConfig set Value=?, UserID=? where Category=? and Name=?"),
                {Value, UserID, Key.Category(), Key.Name()});
    // If either statement throws, Commit is skipped and the guard rolls both back.
    transaction.Commit();
}

QString TSystemDM::GetValueByCatName(const THalvexConfigKeyName &Key)
{
    // Name matches exactly here and a row of any user may answer, the lowest rowid first.
    const auto rows = SelectRows(QStringLiteral("select Value,DefaultValue from SystemConfig "
                                                "where Category=? and Name=? order by rowid"),
                                 {Key.Category(), Key.Name()});
    return rows->IsEmpty() ? QString() : effectiveValue(*rows);
}

QList<QPair<QString, QString>> TSystemDM::GetAllValueByUCN(int UserID)
{
    const auto rows = SelectRows(QStringLiteral("select Category,Name,Value,DefaultValue from SystemConfig "
                                                "where UserID=? order by rowid"),
                                 {UserID});
    QList<QPair<QString, QString>> result;
    result.reserve(rows->RecordCount());
    // Example: user 3, category UI, name Lang gives the key "3.UI.Lang".
    const QString prefix = QString::number(UserID) + u'.';
    for (rows->First(); !rows->Eof(); rows->Next())
        result.append({prefix + rows->FieldByName(QStringLiteral("Category"))->AsString() + u'.' +
                           rows->FieldByName(QStringLiteral("Name"))->AsString(),
                       effectiveValue(*rows)});
    return result;
}

QList<TSystemConfigRow> TSystemDM::SystemConfig(int UserID, const QString &Category)
{
    const auto rows =
        SelectRows(QStringLiteral("select Category,Name,Label,Description,DefaultValue,Value,Internal "
                                  "from SystemConfig where UserID=? and Category=? order by rowid"),
                   {UserID, Category});
    QList<TSystemConfigRow> result;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        TSystemConfigRow row;
        row.Category = rows->FieldByName(QStringLiteral("Category"))->AsString();
        row.Name = rows->FieldByName(QStringLiteral("Name"))->AsString();
        row.Label = rows->FieldByName(QStringLiteral("Label"))->AsString();
        row.Description = rows->FieldByName(QStringLiteral("Description"))->AsString();
        row.DefaultValue = rows->FieldByName(QStringLiteral("DefaultValue"))->AsString();
        row.Value = rows->FieldByName(QStringLiteral("Value"))->AsString();
        row.Internal = rows->FieldByName(QStringLiteral("Internal"))->AsBoolean();
        result.append(row);
    }
    return result;
}

QMap<QString, QString> TSystemDM::SystemConfigCategory(const QString &Filter)
{
    // The join keeps only categories with a CodeTable row named "SYSCAT." plus the category;
    // distinct drops the repeats of one category over many users and names, and if two
    // descriptions remain the map keeps the last one read.
    QString sql =
        QStringLiteral("select distinct sc.Category, c.Description from SystemConfig sc, CodeTable c "
                       "where 'SYSCAT.' || sc.Category = c.Name");
    QVariantList params;
    const QStringList items = filterItems(Filter);
    if (!items.isEmpty()) {
        QStringList terms;
        for (const QString &item : items) {
            // Each item is a bound like pattern, so "A%" selects every category starting with A;
            // the terms are or-ed and the group is and-ed to the join.
            terms.append(QStringLiteral("(sc.Category like ?)"));
            params.append(item);
        }
        sql += QStringLiteral(" and (") + terms.join(QStringLiteral(" or ")) + u')';
    }
    const auto rows = SelectRows(sql, params);
    QMap<QString, QString> result;
    for (rows->First(); !rows->Eof(); rows->Next())
        result.insert(rows->Fields(0)->AsString(), rows->Fields(1)->AsString());
    return result;
}

void TSystemDM::InitUserSystemConfig(int UserID)
{
    // A new user gets user 1's rows; the remembered passwords belong to user 1 alone.
    QStringList terms;
    // UserID binds the leading ? of the select list; the key pairs follow in the order their terms
    // appear in the case expression.
    QVariantList params{UserID};
    for (const char *key : ProtectedConfigKeys()) {
        const QString k = QString::fromLatin1(key);
        // A key without a dot gives -1: left(-1) and mid(0) then both return the whole key.
        const qsizetype dot = k.indexOf(u'.');
        terms.append(QStringLiteral("(Category=? and Name=?)"));
        params << k.left(dot) << k.mid(dot + 1);
    }
    // Protected keys get '' rather than NULL, so their effective value becomes DefaultValue; order
    // by rowid keeps user 1's order for the copies.
    ExecuteRows(
        QStringLiteral(
            "insert into SystemConfig(UserID,Category,Name,Label,Description,Value,DefaultValue,Internal) "
            "select ?,Category,Name,Label,Description,"
            "case when %1 then '' else Value end,DefaultValue,Internal "
            "from SystemConfig where UserID=1 order by rowid")
            .arg(terms.join(QStringLiteral(" or "))),
        params);
}
