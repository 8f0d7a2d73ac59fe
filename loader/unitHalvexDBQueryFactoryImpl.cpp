/*
 * Chooses the query class for a statement by its table. TSQLParser pulls the table name out of the
 * SQL. The factory looks that name up in the code-table list loaded at construction to get a class
 * name. It creates that class when it is registered, and otherwise the default query class. The
 * static registrar puts the factory in the class registry under the default factory's key.
 */
#include "loader/unitHalvexDBQueryFactoryImpl.h"

#include "framework/core/dm/dmMisc.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/system/unitHalvexException.h"

namespace {

const QString kBadSql = QStringLiteral("SQL语法不符合SQL-92规范！");

[[noreturn]] void raiseBadSql()
{
    // Every parse failure ends in this one exception carrying the fixed message.
    throw EHalvexError(kBadSql);
}

// The text before the first occurrence of Sep, trimmed; "" when Sep does not occur.
QString before(const QString &Text, QStringView Sep, bool Including = false)
{
    const qsizetype at = Text.indexOf(Sep);
    if (at < 0)
        return QString();
    // Including only adds Sep's length before trimming: before("T SET X", " ", true) takes "T "
    // and trims it to "T".
    return Text.left(at + (Including ? Sep.size() : 0)).trimmed();
}

// Position just after the statement's own FROM (outside parentheses and quoted runs), or -1 when
// the scan never meets F (it lies before the select list).
qsizetype ownFromEnd(const QString &Source, const QString &Upper, qsizetype S, qsizetype F)
{
    // Parentheses are counted, not paired: a FROM is the statement's own when opened equals closed
    // and no quoted run is open. closing holds the character that ends the open quoted run.
    int opened = 0;
    int closed = 0;
    QChar closing;
    // The scan starts just after the six letters of SELECT.
    for (qsizetype i = S + 6; i < Source.size(); ++i) {
        // For "SELECT (SELECT 1 FROM A) FROM B", the first FROM lies inside parentheses (opened 1,
        // closed 0), so the next one is found and accepted. If no FROM is left, the statement is
        // rejected.
        if (i == F) {
            if (opened == closed && closing.isNull())
                return F + 4;
            F = Upper.indexOf(QLatin1String("FROM"), F + 4);
            if (F < 0)
                raiseBadSql();
            // Together with the loop's ++i this skips past the four letters.
            i += 3; // continue after the four letters
            continue;
        }
        const QChar c = Source.at(i);
        if (!closing.isNull()) {
            if (c == closing) {
                // A doubled quote such as '' keeps the run open.
                if (i + 1 < Source.size() && Source.at(i + 1) == closing)
                    ++i; // a doubled closing character is an escaped one
                else
                    closing = QChar();
            }
            continue;
        }
        if (c == u'"' || c == u'\'')
            closing = c;
        else if (c == u'[')
            closing = u']';
        else if (c == u'(')
            ++opened;
        else if (c == u')')
            ++closed;
    }
    // Reached only when the scan never landed on F.
    return -1;
}

} // namespace

QString TSQLParser::GetTableName(const QString &SQL) const
{
    QString source = SQL;
    // Line breaks become spaces and tabs are dropped, so keywords split across lines still match
    // prefixes such as "INSERT INTO ".
    source.replace(u'\r', u' ').replace(u'\n', u' ').remove(u'\t');
    source = source.trimmed();
    const QString upper = source.toUpper();

    // "INSERT INTO T(A) VALUES(1)" gives "T"; with no "(" the result is empty. Every name returned
    // is upper-case.
    if (upper.startsWith(QLatin1String("INSERT INTO ")))
        return before(upper.mid(12).trimmed(), u"(");
    // "UPDATE T SET A=1" gives "T".
    if (upper.startsWith(QLatin1String("UPDATE ")))
        return before(upper.mid(7).trimmed(), u" ", true);
    if (upper.startsWith(QLatin1String("EMPTY TABLE ")))
        return upper.mid(12).trimmed();
    if (upper.startsWith(QLatin1String("DELETE "))) {
        // "DELETE FROM T WHERE X=1" gives "T". A statement that ends right after the table, with
        // no later space, gives "".
        QString rest = upper.mid(7).trimmed();
        const qsizetype from = rest.indexOf(QLatin1String("FROM "));
        rest = from < 0 ? QString() : rest.mid(from + 5).trimmed();
        return before(rest, u" ");
    }

    const qsizetype s = upper.indexOf(QLatin1String("SELECT"));
    const qsizetype f = upper.indexOf(QLatin1String("FROM"));
    // Any other statement must contain both SELECT and FROM somewhere.
    if (s < 0 || f < 0)
        raiseBadSql();
    const qsizetype end = ownFromEnd(source, upper, s, f);
    if (end < 0)
        return QString();
    const QString rest = upper.mid(end).trimmed();
    // A derived table, as in FROM (SELECT ...), is resolved through its inner statement.
    if (rest.startsWith(u'('))
        return GetTableName(rest.mid(1));
    // The name ends at the first space, or failing that at the first ")", as in "T)".
    for (const char16_t sep : {u' ', u')'}) {
        const qsizetype at = rest.indexOf(QChar(sep));
        if (at >= 0)
            return rest.left(at).trimmed();
    }
    return rest;
}

THalvexDBQueryFactoryImpl::THalvexDBQueryFactoryImpl(QObject *parent)
    : THalvexDBQueryFactory(parent),
      FTableClasses(MiscDM ? MiscDM->PrepareCodeTableToList(QLatin1String(kTableDbConfigCode))
                           : std::make_unique<THalvexList>())
{
}

THalvexDBQueryFactoryImpl::~THalvexDBQueryFactoryImpl() = default;

THalvexDBQuery *THalvexDBQueryFactoryImpl::CreateDBQuery(const QString &SQL)
{
    if (!SQL.trimmed().isEmpty()) {
        // The table name is upper-case when it reaches the lookup.
        const QString className = FTableClasses->GetString(TSQLParser().GetTableName(SQL));
        if (!className.isEmpty() && HalvexClasses().IsRegistered(className))
            if (auto *query = CreateHalvexObjectAs<THalvexDBQuery>(className))
                return query;
    }
    // The fallback covers blank SQL, a table with no mapping, an unregistered class name, and a
    // creation that returns null.
    return CreateHalvexObjectAs<THalvexDBQuery>(QLatin1String(kHalvexDBQueryDefaultImpl));
}

namespace {
// Statements on the local database are routed by table from the loader's first query on.
const THalvexClassRegistrar<THalvexDBQueryFactoryImpl> registrar(kHalvexDBQueryFactoryDefaultImpl);
} // namespace
