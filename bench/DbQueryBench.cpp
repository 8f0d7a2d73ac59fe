// The query layer against the raw SQLCipher C API on the same statements and database, in one run.
// The raw side does the work a caller of the layer gets done: it steps until done, keeps every row
// it read with each column as its Qt value, then walks the kept rows.
#include "support/TestDatabase.h"

#include "bench/BenchPairs.h"
#include "framework/core/dm/unitHalvexDBQuery.h"
#include "framework/core/dm/unitHalvexDBQuerySQLCipherImpl.h"

#include <sqlcipher/sqlite3.h>

#include <memory>
#include <vector>

namespace {

using halvex::bench::registerPair;

// Every row's Name is 'BENCH', so each ID from 1 to 1000 finds exactly one row.
const char kOneRow[] = "SELECT Code, Description FROM BenchRows WHERE ID = ? AND Name = ?";
const char kRows[] = "SELECT ID, Name, Code, Description FROM BenchRows WHERE ID <= ? ORDER BY ID";
// The largest row count registered below equals this, so that case reads the whole table.
constexpr int kTableRows = 100000;

// Made on first use, freed (with its folder) at the end of main.
std::unique_ptr<halvex::test::TestDatabase> g_database;

// The table is built lazily by whichever benchmark runs first, so its setup cost falls outside
// every timed loop.
halvex::test::TestDatabase &database()
{
    if (g_database)
        return *g_database;
    g_database = std::make_unique<halvex::test::TestDatabase>();
    g_database->exec(QStringLiteral("CREATE TABLE BenchRows (ID INTEGER PRIMARY KEY, Name VARCHAR(20), "
                                    "Code VARCHAR(20), Description VARCHAR(100))"));
    // One transaction around all 100,000 inserts makes them commit once instead of once per row.
    g_database->dm().StartTransaction();
    for (int i = 1; i <= kTableRows; ++i)
        g_database->exec(
            QStringLiteral("INSERT INTO BenchRows (ID, Name, Code, Description) VALUES (?, 'BENCH', ?, ?)"),
            {i, QString::number(i), QStringLiteral("描述 %1 of a row").arg(i)});
    g_database->dm().Commit();
    return *g_database;
}

sqlite3 *rawHandle()
{
    // The raw side uses the same connection as the query layer, so both read the same database.
    return database().dm().Connection().Handle();
}

QString textOf(sqlite3_stmt *stmt, int column)
{
    // sqlite3_column_bytes is called after sqlite3_column_text, so it gives the UTF-8 byte length
    // of that text.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

struct RawRow
{
    qint64 id;
    QString name;
    QString code;
    QString description;
};

// The sum of the IDs and the string lengths is passed to DoNotOptimize, so no field read can be
// dropped.
void queryRows(benchmark::State &state, long long rows)
{
    database();
    for (auto _ : state) {
        // The query binds ID <= rows. With IDs from 1 up, rows = 10 returns IDs 1 to 10.
        auto query = THalvexDBQuery::CreateQuery(QLatin1String(kRows), {rows});
        qint64 sum = 0;
        for (; !query->Eof(); query->Next())
            sum += query->Fields(0)->AsLargeInt() + query->Fields(1)->AsString().size() +
                   query->Fields(2)->AsString().size() + query->Fields(3)->AsString().size();
        benchmark::DoNotOptimize(sum);
    }
}

void rawRows(benchmark::State &state, long long rows)
{
    sqlite3 *db = rawHandle();
    for (auto _ : state) {
        sqlite3_stmt *stmt = nullptr;
        // The statement is prepared and finalized on every pass, matching the query object that
        // the layer side creates on every pass.
        sqlite3_prepare_v2(db, kRows, -1, &stmt, nullptr);
        sqlite3_bind_int64(stmt, 1, rows);
        std::vector<RawRow> kept;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            kept.push_back(
                {sqlite3_column_int64(stmt, 0), textOf(stmt, 1), textOf(stmt, 2), textOf(stmt, 3)});
        sqlite3_finalize(stmt);
        qint64 sum = 0;
        for (const RawRow &row : kept)
            sum += row.id + row.name.size() + row.code.size() + row.description.size();
        benchmark::DoNotOptimize(sum);
    }
}

// Here the statement is prepared once. Each pass only rebinds and reopens it. The ID cycles
// through 1 to 1000: i = 1500 gives 501.
void queryOneRowPrepared(benchmark::State &state)
{
    database();
    THalvexDBQuerySQLCipherImpl query;
    query.PrepareSQL(QLatin1String(kOneRow));
    int i = 0;
    for (auto _ : state) {
        // The layer numbers its parameters from 0, while sqlite3_bind numbers them from 1.
        query.SetParamValue(0, 1 + i++ % 1000, ftInteger);
        query.SetParamValue(1, QStringLiteral("BENCH"), ftString);
        query.Open();
        benchmark::DoNotOptimize(query.FieldValues("Description"));
    }
}

void rawOneRowPrepared(benchmark::State &state)
{
    sqlite3 *db = rawHandle();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, kOneRow, -1, &stmt, nullptr);
    int i = 0;
    for (auto _ : state) {
        // The reset comes before rebinding, so the statement that ran in the previous pass can be
        // stepped again.
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, 1 + i++ % 1000);
        sqlite3_bind_text(stmt, 2, "BENCH", -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(textOf(stmt, 0));
            benchmark::DoNotOptimize(textOf(stmt, 1));
        }
    }
    sqlite3_finalize(stmt);
}

// These run during static initialization, so every pair is registered before main calls runPairs.
// The last argument is 1.0 only for the 100,000-row case.
const bool registered = [] {
    for (long long rows : {10LL, 1000LL, 100000LL})
        registerPair(
            "query", rows, "rows", [rows](benchmark::State &s) { queryRows(s, rows); },
            [rows](benchmark::State &s) { rawRows(s, rows); }, rows > 1000 ? 1.0 : 0.3);
    registerPair("query-one-row-prepared", 1, "queries", queryOneRowPrepared, rawOneRowPrepared);
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv))
        return 0;
    const int rc = halvex::bench::runPairs(argc, argv);
    // The database is released here, after every benchmark has run, rather than being left to
    // static destruction.
    g_database.reset();
    return rc;
}
