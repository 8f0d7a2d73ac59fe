// Loading the module catalogue (modules in categories of ten) from the encrypted database, against a raw
// select of the same rows through the C API that keeps every cell as its Qt value, in the same run.
#include "bench/BenchPairs.h"
#include "framework/core/dm/dmModule.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "support/Guards.h"
#include "support/PrivateRuntimeFolder.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <sqlcipher/sqlite3.h>
#include <sys/resource.h>

#include <cstdio>

#include <vector>

namespace {

halvex::test::TestDatabase *g_db = nullptr;
long long g_filled = -1;

void fillCatalogue(long long modules)
{
    if (g_filled == modules)
        return;
    g_db->exec("delete from Module");
    g_db->exec("delete from Category");
    HalvexDM->StartTransaction();
    for (long long c = 0; c < modules / 10; ++c) {
        g_db->exec("insert into Category (Category, CatType, Level, \"Index\", Label) values (?, 1, 1, ?, ?)",
                   {QString("CAT%1").arg(c), c, QString("分类 %1").arg(c)});
        for (int m = 0; m < 10; ++m) {
            const long long id = 1000 + c * 10 + m;
            // Most URLs carry no macro, as in a delivered catalogue.
            const QString url =
                m == 0 ? "<EV:ROOTPATH>web/m.html" : QString("https://example.invalid/m%1").arg(id);
            g_db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, "
                       "URL, ExtProps, "
                       "FrameClassName) values (?, ?, ?, ?, ?, 1, ?, ?, ?)",
                       {id, QString("CAT%1").arg(c), QString("MOD%1").arg(id), QString("模块 %1").arg(id), m,
                        url, "3;x", "THalvexBrowserFrame"});
        }
    }
    HalvexDM->Commit();
    g_filled = modules;
}

// One load of the catalogue, freed again, as one timed iteration does; on its own for callgrind:
//     valgrind --tool=callgrind --toggle-collect='*countedInit*' bench_catalogue --count ours MODULES
[[gnu::noinline]] size_t countedInit()
{
    THalvexModuleHelper helper;
    helper.Init();
    return helper.Modules.size();
}

void catalogueInit(benchmark::State &state, long long modules)
{
    fillCatalogue(modules);
    for (auto _ : state)
        benchmark::DoNotOptimize(countedInit());
}

std::vector<QVariant> rawSelect(sqlite3 *db, const char *sql)
{
    std::vector<QVariant> cells;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                cells.emplace_back(qint64(sqlite3_column_int64(stmt, c)));
                break;
            case SQLITE_FLOAT:
                cells.emplace_back(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_NULL:
                cells.emplace_back();
                break;
            default:
                cells.emplace_back(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                      sqlite3_column_bytes(stmt, c)));
            }
        }
    }
    sqlite3_finalize(stmt);
    return cells;
}

// The anchor's iteration (--count anchor MODULES, toggle '*countedSelect*').
[[gnu::noinline]] size_t countedSelect()
{
    sqlite3 *db = HalvexDM->Connection().Handle();
    auto moduleCells = rawSelect(db, "select * from Module order by Category, \"Index\"");
    auto categoryCells = rawSelect(db, "select * from Category where CatType > 0 and Level > 0 and "
                                       "visibleMark = 1 order by Level, \"Index\"");
    return moduleCells.size() + categoryCells.size();
}

void rawCatalogue(benchmark::State &state, long long modules)
{
    fillCatalogue(modules);
    for (auto _ : state)
        benchmark::DoNotOptimize(countedSelect());
}

// Fills the catalogue, runs one side once to warm up and then five times, printing the page faults
// of each run (minor faults: the allocator's fresh pages).
int countOne(bool ours, long long modules)
{
    fillCatalogue(modules);
    for (int run = 0; run < 6; ++run) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const size_t rows = ours ? countedInit() : countedSelect();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        if (run > 0)
            std::printf("%s %lld: %zu items, %ld page faults\n", ours ? "ours" : "anchor", modules, rows,
                        after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt);
    }
    return 0;
}

const bool registered = [] {
    for (long long modules : {200LL, 2000LL, 20000LL})
        halvex::bench::registerPair(
            "catalogue-init", modules, "modules",
            [modules](benchmark::State &s) { catalogueInit(s, modules); },
            [modules](benchmark::State &s) { rawCatalogue(s, modules); });
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv, "--count ours|anchor MODULES   (page faults of one side)"))
        return 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without it Qt falls back to a runtime folder of its own in the temporary folder and leaves it.
    const halvex::test::PrivateRuntimeFolder runtime;
    QApplication app(argc, argv);
    int rc = 0;
    {
        const halvex::test::CorePackage core;
        halvex::test::TestDatabase db;
        g_db = &db;
        if (argc == 4 && QByteArray(argv[1]) == "--count")
            rc = countOne(QByteArray(argv[2]) == "ours", QByteArray(argv[3]).toLongLong());
        else
            rc = halvex::bench::runPairs(argc, argv);
        g_db = nullptr;
    }
    return rc;
}
