// THalvexDBQuery against the raw C API, each pair on the same statement and database in one run.
// Compare the times of each *Query* benchmark with its *Raw* twin (the ratio is the layer's cost).
// The raw twins do the same work a caller needs: step until done and turn every selected column
// into its Qt value.
#include "support/TestDatabase.h"

#include "framework/core/unit/unitHalvexDBQuery.h"
#include "framework/core/unit/unitHalvexDBQuerySQLCipherImpl.h"

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

namespace {

const char kOneRow[] = "SELECT Code, Description FROM CodeTable WHERE ID = ? AND Name = ?";
const char kManyRows[] = "SELECT ID, Name, Code, Description FROM CodeTable WHERE Name = ? ORDER BY ID";

halvex::test::TestDatabase &database()
{
    static halvex::test::TestDatabase *db = [] {
        auto *made = new halvex::test::TestDatabase();
        made->dm().StartTransaction();
        for (int i = 0; i < 1000; ++i)
            made->exec(
                QStringLiteral("INSERT INTO CodeTable (Name, Code, Description) VALUES ('BENCH', ?, ?)"),
                {QString::number(i), QStringLiteral("描述 %1").arg(i)});
        made->dm().Commit();
        return made;
    }();
    return *db;
}

qint64 firstId()
{
    static const qint64 id =
        database().scalar(QStringLiteral("SELECT MIN(ID) FROM CodeTable WHERE Name = 'BENCH'")).toLongLong();
    return id;
}

QString textOf(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

sqlite3 *rawHandle()
{
    return database().dm().Connection().Handle();
}

void BM_OneRow_Query_CreateQuery(benchmark::State &state)
{
    database();
    int i = 0;
    for (auto _ : state) {
        auto query = THalvexDBQuery::CreateQuery(QLatin1String(kOneRow), {firstId() + i++ % 1000, "BENCH"});
        benchmark::DoNotOptimize(query->FieldValues("Description"));
    }
}

void BM_OneRow_Raw_PrepareEachTime(benchmark::State &state)
{
    sqlite3 *db = rawHandle();
    int i = 0;
    for (auto _ : state) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, kOneRow, -1, &stmt, nullptr);
        sqlite3_bind_int64(stmt, 1, firstId() + i++ % 1000);
        sqlite3_bind_text(stmt, 2, "BENCH", -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(textOf(stmt, 0));
            benchmark::DoNotOptimize(textOf(stmt, 1));
        }
        sqlite3_finalize(stmt);
    }
}

void BM_OneRow_Query_Prepared(benchmark::State &state)
{
    database();
    THalvexDBQuerySQLCipherImpl query;
    query.PrepareSQL(QLatin1String(kOneRow));
    int i = 0;
    for (auto _ : state) {
        query.SetParamValue(0, firstId() + i++ % 1000, ftInteger);
        query.SetParamValue(1, QStringLiteral("BENCH"), ftString);
        query.Open();
        benchmark::DoNotOptimize(query.FieldValues("Description"));
    }
}

void BM_OneRow_Raw_Prepared(benchmark::State &state)
{
    sqlite3 *db = rawHandle();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, kOneRow, -1, &stmt, nullptr);
    int i = 0;
    for (auto _ : state) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, firstId() + i++ % 1000);
        sqlite3_bind_text(stmt, 2, "BENCH", -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(textOf(stmt, 0));
            benchmark::DoNotOptimize(textOf(stmt, 1));
        }
    }
    sqlite3_finalize(stmt);
}

void BM_Rows1000_Query(benchmark::State &state)
{
    database();
    for (auto _ : state) {
        auto query = THalvexDBQuery::CreateQuery(QLatin1String(kManyRows), {"BENCH"});
        qint64 sum = 0;
        for (; !query->Eof(); query->Next())
            sum += query->Fields(0)->AsLargeInt() + query->Fields(3)->AsString().size();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Rows1000_Raw(benchmark::State &state)
{
    sqlite3 *db = rawHandle();
    for (auto _ : state) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, kManyRows, -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, "BENCH", -1, SQLITE_STATIC);
        qint64 sum = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const qint64 id = sqlite3_column_int64(stmt, 0);
            const QString name = textOf(stmt, 1);
            const QString code = textOf(stmt, 2);
            const QString text = textOf(stmt, 3);
            benchmark::DoNotOptimize(name);
            benchmark::DoNotOptimize(code);
            sum += id + text.size();
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(BM_OneRow_Query_CreateQuery);
BENCHMARK(BM_OneRow_Raw_PrepareEachTime);
BENCHMARK(BM_OneRow_Query_Prepared);
BENCHMARK(BM_OneRow_Raw_Prepared);
BENCHMARK(BM_Rows1000_Query);
BENCHMARK(BM_Rows1000_Raw);

BENCHMARK_MAIN();
