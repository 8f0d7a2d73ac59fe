/*
 * Reads lookup lists from CodeTable and labels from Category, binding each pattern as the one
 * parameter, and builds filter text that callers place into their own SQL.
 */
#include "framework/core/dm/dmMisc.h"

TMiscDM *MiscDM = nullptr;

namespace {

const char kCodeTableSql[] = "SELECT Code, Description FROM CodeTable WHERE Name LIKE :name ORDER BY ID";
const char kCategorySql[] = "SELECT Label FROM Category WHERE Category LIKE :cat ORDER BY rowid";

} // namespace

QMap<QString, QString> TMiscDM::PrepareCodeTable(const QString &Name) const
{
    QMap<QString, QString> map;
    const auto rows = SelectRows(QLatin1String(kCodeTableSql), {Name});
    // QMap keeps one description per code: when rows of several matching lists share a Code, the
    // later row by ID wins, and iteration follows code order rather than ID.
    for (; !rows->Eof(); rows->Next())
        map.insert(rows->Fields(0)->AsString(), rows->Fields(1)->AsString());
    return map;
}

std::unique_ptr<THalvexList> TMiscDM::PrepareCodeTableToList(const QString &Name) const
{
    auto list = std::make_unique<THalvexList>();
    const auto rows = SelectRows(QLatin1String(kCodeTableSql), {Name});
    for (; !rows->Eof(); rows->Next())
        list->AddObject(rows->Fields(0)->AsString(),
                        std::make_shared<TStringObject>(rows->Fields(1)->AsString()));
    return list;
}

QString TMiscDM::QueryCategoryLabel(const QString &Category) const
{
    const auto rows = SelectRows(QLatin1String(kCategorySql), {Category});
    return rows->IsEmpty() ? QString() : rows->Fields(0)->AsString();
}

QString TMiscDM::QueryCodeLabel(const QString &Code) const
{
    // The prefix is bound together with the code, so % or _ inside Code still act as pattern
    // characters.
    const auto rows = SelectRows(QLatin1String(kCodeTableSql), {QStringLiteral("CAT.") + Code});
    return rows->IsEmpty() ? QString() : rows->Fields(1)->AsString();
}

QString TMiscDM::PrepareCategoryFilter(const QString &Categories, const QString &FieldName)
{
    if (Categories.trimmed().isEmpty())
        return QString();
    QStringList terms;
    for (const QString &item : Categories.split(u',')) {
        // Example: "A,,B" stops at the empty second item and yields a filter for A only.
        if (item.isEmpty())
            break;
        QString literal = item;
        literal.replace(u'\'', QLatin1String("''"));
        // Only the code is quoted; FieldName goes into the text as given.
        terms << QStringLiteral("(%1 like '%2')").arg(FieldName, literal);
    }
    return terms.join(QLatin1String(" or "));
}
