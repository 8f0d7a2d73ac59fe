/*
 * Exercises the database query layer over a fresh TestDatabase in each test. It checks how
 * parameter values get a field type and are bound, how too few values are reported, and how the
 * static helpers run and free their queries. It also covers prepared statements kept across runs
 * and across a database reopen, recompiling when the SQL lines change, and serialising threads
 * through the database lock. Finally it covers swapping the query class, or putting a factory in
 * front of it, through class registration. TCountingQuery::Made is a static counter shared by
 * every test in the process, so the alias test resets it before counting.
 */
#include "support/TestDatabase.h"

#include "framework/core/dm/dmMisc.h"
#include "framework/core/dm/unitHalvexDBQuery.h"
#include "framework/core/dm/unitHalvexDBQuerySQLCipherImpl.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "support/ErrorMessage.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <atomic>
#include <thread>

using halvex::test::errorOf;
using halvex::test::TestDatabase;
using halvex::test::waitUntil;

namespace {

// A query class that counts how often it was made.
class TCountingQuery : public THalvexDBQuerySQLCipherImpl
{
    Q_OBJECT

public:
    // Each construction bumps Made, whether the object comes from the class registry or from
    // TCodeTableFactory.
    explicit TCountingQuery(QObject *owner = nullptr) : THalvexDBQuerySQLCipherImpl(owner) { ++Made; }
    // One counter for the whole process, with no reset of its own; a test that reads it sets it to
    // 0 first.
    static inline int Made = 0;
};

// A factory that answers only statements on CodeTable.
class TCodeTableFactory : public THalvexDBQueryFactory
{
    Q_OBJECT

public:
    using THalvexDBQueryFactory::THalvexDBQueryFactory;
    // Returning nullptr declines the statement; the alias test shows the default query class is
    // then used instead. The new query has no QObject owner.
    THalvexDBQuery *CreateDBQuery(const QString &SQL) override
    {
        // A plain case-sensitive substring test, so a statement naming codetable in lower case is
        // declined.
        return SQL.contains(QLatin1String("CodeTable")) ? new TCountingQuery() : nullptr;
    }
};

} // namespace

// For each case it checks three things: the type DeriveFieldType gives, the SQLite storage class
// the bound value ends up in (via typeof), and the value read back as text.
TEST(QueryParams, TypesAreDerivedOrGivenAndBoundAsSuch)
{
    TestDatabase db;
    // 2^62 + 1 needs 63 bits, more than a double's 53-bbit mantissa holds, so the exact text read
    // back shows the value is bound as an integer even though it derives as ftFloat.
    const qint64 big = (qint64(1) << 62) + 1;
    const QDateTime when(QDate(2025, 3, 4), QTime(5, 6, 7));
    // An empty types list means the type is derived; a non-empty one overrides it. In both cases
    // derived holds what DeriveFieldType reports for the value alone.
    struct Case
    {
        const char *name;
        QVariant value;
        THalvexDBQuery::TFieldTypes types;
        TFieldType derived;
        const char *storage;
        QString text;
    };
    // Some cases differ between derived type and storage: unsigned and byte values derive as
    // ftVariant yet store as integer and blob. A given ftString stores 5 as text, and a given
    // ftBoolean turns the text "true" into integer 1.
    const Case cases[] = {
        {"short", QVariant::fromValue<short>(7), {}, ftInteger, "integer", "7"},
        {"int", 42, {}, ftInteger, "integer", "42"},
        {"signed char", QVariant::fromValue<signed char>(-3), {}, ftInteger, "integer", "-3"},
        {"double", 2.5, {}, ftFloat, "real", "2.5"},
        {"float", QVariant::fromValue<float>(0.5f), {}, ftFloat, "real", "0.5"},
        {"64-bit keeps every bit", big, {}, ftFloat, "integer", QString::number(big)},
        {"date-time", when, {}, ftDateTime, "text", "2025-03-04 05:06:07"},
        {"Boolean", true, {}, ftBoolean, "integer", "1"},
        {"string", QStringLiteral("税号"), {}, ftString, "text", "税号"},
        {"unsigned is a variant", QVariant::fromValue<uint>(9), {}, ftVariant, "integer", "9"},
        {"bytes are a variant", QByteArray("ab"), {}, ftVariant, "blob", "ab"},
        {"null", QVariant(), {}, ftVariant, "null", ""},
        {"given type wins", 5, {ftString}, ftInteger, "text", "5"},
        {"given Boolean from text", QStringLiteral("true"), {ftBoolean}, ftString, "integer", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(halvex::db::DeriveFieldType(c.value), c.derived);
        // The statement names :v twice but passes one value, so a repeated named parameter takes a
        // single value.
        auto query = THalvexDBQuery::CreateQuery(QStringLiteral("SELECT typeof(:v) AS t, :v AS v"), {c.value},
                                                 c.types);
        EXPECT_EQ(query->FieldValues("t").toString(), QLatin1String(c.storage));
        EXPECT_EQ(query->FieldByName("v")->AsString(), c.text);
    }

    // Types given for the first parameters only: the rest are derived.
    auto query =
        THalvexDBQuery::CreateQuery(QStringLiteral("SELECT typeof(?), typeof(?)"), {1, 2}, {ftString});
    // Only the first placeholder has a given type (ftString, so text). The second is derived from
    // the int 2 and stays integer.
    EXPECT_EQ(query->Fields(0)->AsString(), QStringLiteral("text"));
    EXPECT_EQ(query->Fields(1)->AsString(), QStringLiteral("integer"));
}

TEST(QueryParams, TooFewValuesIsAClearError)
{
    TestDatabase db;
    const QString sql = QStringLiteral("SELECT * FROM CodeTable WHERE Name = ? AND Code = ?");
    // Two placeholders with one value fail before running, and the message gives the count the
    // statement needs.
    EXPECT_TRUE(
        errorOf([&] { THalvexDBQuery::CreateQuery(sql, {"A"}); }).contains(QLatin1String("2 parameters")));
    EXPECT_TRUE(errorOf([&] {
                    // No values at all for one placeholder fails the same way, rather than binding
                    // NULL.
                    THalvexDBQuery::ExecSQL(QStringLiteral("DELETE FROM CodeTable WHERE Name = ?"));
                }).contains(QLatin1String("1 parameters")));
    // Only the fact of a failure is checked here, not the message.
    EXPECT_FALSE(errorOf([&] { THalvexDBQuery::QueryCount(sql, {"A"}); }).isEmpty());
    // An unassigned parameter of a hand-driven query is an error, not NULL.
    auto query = THalvexDBQuery::CreateQuery(QString());
    query->SetSQLText(QStringLiteral("SELECT * FROM CodeTable WHERE Name = :name AND Code = :code"));
    EXPECT_TRUE(errorOf([&] {
                    // An unknown parameter name fails at assignment time, not later at Open.
                    query->SetParamValue(QStringLiteral("nope"), 1, ftInteger);
                }).contains(QLatin1String("'nope' not found")));
    query->SetParamValue(0, "A", ftString);
    // Index 0 filled :name, so the unfilled :code is reported as parameter 1; the indexes count
    // from zero.
    EXPECT_TRUE(errorOf([&] { query->Open(); }).contains(QLatin1String("No value for parameter 1")));
    query->SetParamValue(QStringLiteral("code"), "B", ftString);
    query->Open();
    // Open now runs with both values, and no row has Name 'A' together with Code 'B'.
    EXPECT_TRUE(query->IsEmpty());
}

TEST(Query, ClassFunctionsRunAndFreeTheirQueries)
{
    TestDatabase db;
    // ExecSQL returns the number of rows affected, here one per insert.
    EXPECT_EQ(THalvexDBQuery::ExecSQL(
                  QStringLiteral("INSERT INTO CodeTable (Name, Code, Description) VALUES (?, ?, ?)"),
                  {"Q", "1", "one"}),
              1);
    // Description is left out, so the column is NULL for code 2.
    EXPECT_EQ(THalvexDBQuery::ExecSQL(QStringLiteral("INSERT INTO CodeTable (Name, Code) VALUES (?, ?)"),
                                      {"Q", "2"}),
              1);
    EXPECT_EQ(
        THalvexDBQuery::QueryCount(QStringLiteral("SELECT count(*) FROM CodeTable WHERE Name = ?"), {"Q"}),
        2);

    // QueryOneRow keeps only the first row. With Code descending that is code 2, whose Description
    // is NULL.
    auto row = THalvexDBQuery::QueryOneRow(
        QStringLiteral(
            "SELECT Code, Description, ID > 0 AS Positive FROM CodeTable WHERE Name = ? ORDER BY Code DESC"),
        {"Q"});
    ASSERT_EQ(row->Count(), 3);
    // Lookup by the lower-case name finds the column Code.
    EXPECT_EQ(row->GetString("code"), QStringLiteral("2"));
    EXPECT_TRUE(row->HasItem("Description"));
    EXPECT_EQ(row->GetString("Description"), QString()); // NULL
    // ID > 0 comes back as 1; the default -1 would only be returned for a missing item.
    EXPECT_EQ(row->GetInteger("Positive", -1), 1);
    // With no rows the result is still an object, holding zero items.
    EXPECT_EQ(THalvexDBQuery::QueryOneRow(QStringLiteral("SELECT * FROM CodeTable WHERE 0"))->Count(), 0);

    // A blank statement gives an unopened query the caller fills.
    auto query = THalvexDBQuery::CreateQuery(QStringLiteral("  "));
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->Eof());
    EXPECT_EQ(query->RecordCount(), 0);
    // OpenQuery binds the list to :n by position.
    query->OpenQuery(QStringLiteral("SELECT Code FROM CodeTable WHERE Name = :n ORDER BY Code"), {"Q"});
    EXPECT_EQ(query->RecordCount(), 2);
    query->SetFilter(QStringLiteral("Code = '2'"));
    query->SetFiltered(true);
    // Once filtering is on, RecordCount counts only the rows that pass the filter: 2 becomes 1.
    EXPECT_EQ(query->RecordCount(), 1);
    THalvexDBQuery::CloseAndFree(query);
    // CloseAndFree takes the pointer by reference and leaves it null.
    EXPECT_FALSE(query);

    // Engine errors reach the caller as plain errors with the engine's message.
    try {
        THalvexDBQuery::CreateQuery(QStringLiteral("SELECT * FROM NoSuchTable"));
        FAIL();
    } catch (const EDatabaseError &) {
        // This handler sits before the EHalvexError one, so an engine exception of this class is
        // reported as a failure even if it would also convert to EHalvexError.
        FAIL() << "the engine's class leaked";
    } catch (const EHalvexError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("NoSuchTable")));
    }
}

TEST(Query, PreparedStatementRunsAgainUntilClose)
{
    TestDatabase db;
    THalvexDBQuerySQLCipherImpl query;
    // A prepare that fails returns false instead of throwing.
    EXPECT_FALSE(query.PrepareSQL(QStringLiteral("INSERT INTO NoSuchTable VALUES (1)")));
    ASSERT_TRUE(query.PrepareSQL(QStringLiteral("INSERT INTO CodeTable (Name, Code) VALUES ('P', ?)")));
    // An empty text runs the prepared insert again, adding codes 0, 1 and 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(query.ExecuteSQL(QString(), {QString::number(i)}), 1);
    // While prepared, a new text is not taken.
    EXPECT_EQ(query.ExecuteSQL(QStringLiteral("DELETE FROM CodeTable WHERE Name = ?"), {"9"}), 1);
    // Three inserts plus the one with code 9 give 4 rows.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM CodeTable WHERE Name = 'P'")).toInt(), 4);
    // Close drops the prepared statement, so the next ExecuteSQL compiles the text it is given.
    query.Close();
    // All four 'P' rows are deleted, and RowsAffected reports the same count afterwards.
    EXPECT_EQ(query.ExecuteSQL(QStringLiteral("DELETE FROM CodeTable WHERE Name = ?"), {"P"}), 4);
    EXPECT_EQ(query.RowsAffected(), 4);
}

TEST(Query, StatementsSurviveAReopenedDatabase)
{
    TestDatabase db;
    THalvexDBQuerySQLCipherImpl query;
    ASSERT_TRUE(query.PrepareSQL(QStringLiteral("SELECT count(*) FROM CodeTable")));
    // The count is taken before the reopen, so the check after it compares like with like.
    query.Open();
    const int before = query.Fields(0)->AsInteger();
    db.dm().CloseDB();
    db.dm().OpenDB();
    query.Open();
    // The statement prepared before CloseDB/OpenDB still runs after the reopen and gives the same
    // count.
    EXPECT_EQ(query.Fields(0)->AsInteger(), before);
}

// The statement is kept between runs and compiled again only when the text changes, also when the
// lines are edited in place through SQL(); the same text in other lines keeps its parameter values.
TEST(Query, TextEditedThroughItsLinesIsCompiledAgain)
{
    TestDatabase db;
    THalvexDBQuerySQLCipherImpl query;
    // SQL() gives the query's own line list, so edits made through this reference are seen at the
    // next Open.
    QStringList &lines = *query.SQL();
    lines << QStringLiteral("SELECT 1");
    query.Open();
    EXPECT_EQ(query.Fields(0)->AsInteger(), 1);
    // An in-place edit of the line changes the text, so Open compiles the statement again and
    // returns 2.
    lines[0] = QStringLiteral("SELECT 2");
    query.Open();
    EXPECT_EQ(query.Fields(0)->AsInteger(), 2);
    lines[0] = QStringLiteral("SELECT ? +");
    lines << QStringLiteral("1");
    // The value is set after the text is edited, and it is kept for that text: 5 + 1 = 6.
    query.SetParamValue(0, 5, ftInteger);
    query.Open();
    EXPECT_EQ(query.Fields(0)->AsInteger(), 6);
    // One line containing "\n" forms the same text as the two lines joined, so no recompile
    // happens and the value 5 still applies.
    lines = QStringList{QStringLiteral("SELECT ? +\n1")};
    query.Open();
    EXPECT_EQ(query.Fields(0)->AsInteger(), 6);
    lines.clear();
    lines << QStringLiteral("SELECT ?");
    // The text "SELECT ?" is new, so the earlier value is dropped and Open fails for the missing
    // parameter.
    EXPECT_NE(errorOf([&] { query.Open(); }), QString()) << "a new text starts without values";
}

TEST(QueryLock, TwoThreadsAreSerialisedByTheDatabaseLock)
{
    TestDatabase db;
    // Thread A holds a write transaction; B's query must wait for it and must not see its row.
    db.dm().StartTransaction();
    db.dm().Execute(QStringLiteral("INSERT INTO CodeTable (Name, Code) VALUES ('LOCK', '1')"));
    std::atomic<int> seen{-1};
    std::thread b([&] {
        seen =
            THalvexDBQuery::QueryCount(QStringLiteral("SELECT count(*) FROM CodeTable WHERE Name = 'LOCK'"));
    });
    // Only after B is queued on the lock does seen still being -1 show that B is blocked, rather
    // than merely not yet started.
    EXPECT_TRUE(waitUntil([] { return halvex::db::HalvexDBLock().Waiters() > 0; })) << "B never waited";
    EXPECT_EQ(seen.load(), -1);
    // Rollback both releases the lock and removes the row, so B then counts 0.
    db.dm().Rollback();
    b.join();
    EXPECT_EQ(seen.load(), 0);

    // A query object kept by another thread holds no lock: this thread's work goes on.
    std::unique_ptr<THalvexDBQuery> kept;
    // Thread c ends after creating the query; the kept object has its result, and c holds no lock.
    std::thread c([&] { kept = THalvexDBQuery::CreateQuery(QStringLiteral("SELECT Code FROM CodeTable")); });
    c.join();
    // The insert proceeds in this thread while the query made by c still exists.
    EXPECT_EQ(
        THalvexDBQuery::ExecSQL(QStringLiteral("INSERT INTO CodeTable (Name, Code) VALUES ('LOCK', '2')")),
        1);
    EXPECT_FALSE(kept->IsEmpty());
}

TEST(QueryAlias, AProgramCanOverrideTheQueryClassAndPutAFactoryInFront)
{
    TestDatabase db;
    // The counter is shared with other tests, so it is reset before counting.
    TCountingQuery::Made = 0;
    const QString sql = QStringLiteral("SELECT count(*) FROM Module");
    {
        // While the registrar lives it replaces the default query class, so QueryCount constructs
        // exactly one TCountingQuery.
        THalvexClassRegistrar<TCountingQuery> override(kHalvexDBQueryDefaultImpl);
        EXPECT_EQ(THalvexDBQuery::QueryCount(sql), 0);
        EXPECT_EQ(TCountingQuery::Made, 1);
    }
    // Once the registrar is gone the default class is back, so Made stays at 1.
    EXPECT_EQ(THalvexDBQuery::QueryCount(sql), 0);
    EXPECT_EQ(TCountingQuery::Made, 1);

    THalvexDBQuery::ResetFactory();
    {
        THalvexClassRegistrar<TCodeTableFactory> factory(kHalvexDBQueryFactoryDefaultImpl);
        // The statement names CodeTable, so the factory supplies a TCountingQuery and Made rises
        // to 2.
        THalvexDBQuery::QueryCount(QStringLiteral("SELECT count(*) FROM CodeTable"));
        EXPECT_EQ(TCountingQuery::Made, 2);
        THalvexDBQuery::QueryCount(sql); // the factory declines: the default class
        EXPECT_EQ(TCountingQuery::Made, 2);
        // ResetFactory runs while the factory registration is still alive, before the registrar's
        // scope ends.
        THalvexDBQuery::ResetFactory();
    }
    std::unique_ptr<THalvexDBQuery> plain(THalvexDBQuery::CreateInstance(sql));
    // With both registrations gone, CreateInstance yields the SQLCipher implementation and not the
    // counting subclass.
    EXPECT_NE(qobject_cast<THalvexDBQuerySQLCipherImpl *>(plain.get()), nullptr);
    EXPECT_EQ(qobject_cast<TCountingQuery *>(plain.get()), nullptr);
}

#include "QueryTest.moc"
