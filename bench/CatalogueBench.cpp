// Loading the module catalogue (modules in categories of ten) from the encrypted database, against an
// anchor that builds the same module and category objects, and their name indexes, from a raw select
// through the C API, in the same run. Each size has a database of its own, filled once, so the sides
// and sizes can take turns without refilling.
#include "bench/BenchPairs.h"
#include "framework/core/dm/dmModule.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "support/Guards.h"
#include "support/PrivateRuntimeFolder.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QHash>
#include <sqlcipher/sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// One database per catalogue size, made on first use.
std::map<long long, std::unique_ptr<halvex::test::TestDatabase>> g_dbs;

// Makes modules / 10 categories of ten modules each, in one transaction on HalvexDM, which must
// already point at db. For example, 2000 gives CAT0..CAT199 and module IDs 1000..2999. A remainder
// below ten is dropped.
void fillCatalogue(halvex::test::TestDatabase &db, long long modules)
{
    HalvexDM->StartTransaction();
    for (long long c = 0; c < modules / 10; ++c) {
        db.exec("insert into Category (Category, CatType, Level, \"Index\", Label) values (?, 1, 1, ?, ?)",
                {QString("CAT%1").arg(c), c, QString("分类 %1").arg(c)});
        for (int m = 0; m < 10; ++m) {
            // For example, category 3, module 4 gives ID 1034.
            const long long id = 1000 + c * 10 + m;
            // Most URLs carry no macro, as in a delivered catalogue.
            const QString url =
                m == 0 ? "<EV:ROOTPATH>web/m.html" : QString("https://example.invalid/m%1").arg(id);
            // ModuleType is 1 so that rawModules, which skips type 0, keeps every row.
            db.exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, "
                    "URL, ExtProps, "
                    "FrameClassName) values (?, ?, ?, ?, ?, 1, ?, ?, ?)",
                    {id, QString("CAT%1").arg(c), QString("MOD%1").arg(id), QString("模块 %1").arg(id), m,
                     url, "3;x", "THalvexBrowserFrame"});
        }
    }
    HalvexDM->Commit();
}

// Makes HalvexDM the database of this size (each TestDatabase points it at itself when made).
void useCatalogue(long long modules)
{
    // The first use of a size inserts a null pointer here, and that is what triggers the fill.
    auto &db = g_dbs[modules];
    if (!db) {
        db = std::make_unique<halvex::test::TestDatabase>();
        fillCatalogue(*db, modules);
    }
    // Set every time because another size's database may be current, since each one set HalvexDM
    // to itself when it was made.
    HalvexDM = &db->dm();
}

// One load of the catalogue, freed again, as one timed iteration does; on its own for callgrind:
//     valgrind --tool=callgrind --toggle-collect='*countedInit*' bench_catalogue --count ours MODULES
[[gnu::noinline]] size_t countedInit()
{
    // The helper is destroyed on return, so each timed iteration includes freeing the catalogue as
    // well as loading it.
    THalvexModuleHelper helper;
    helper.Init();
    return helper.Modules.size();
}

void catalogueInit(benchmark::State &state, long long modules)
{
    // Selecting or filling the database happens before the loop, so it is never timed.
    useCatalogue(modules);
    for (auto _ : state)
        benchmark::DoNotOptimize(countedInit());
}

// A statement's columns by name, looked up once.
struct RawColumns
{
    // Keys are lowercased, so lookups ignore case. A name the statement lacks gives -1.
    explicit RawColumns(sqlite3_stmt *stmt)
    {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            index.insert(QString::fromUtf8(sqlite3_column_name(stmt, c)).toLower(), c);
    }
    int operator[](const char *name) const { return index.value(QString::fromLatin1(name).toLower(), -1); }
    QHash<QString, int> index;
};

QString rawText(sqlite3_stmt *stmt, int column)
{
    // Text is fetched before the byte count, so the length matches the converted text. A NULL
    // column gives an empty string.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

int rawInt(sqlite3_stmt *stmt, int column)
{
    return int(sqlite3_column_int64(stmt, column));
}

// Owns every object it builds. The two hashes point into the vectors and stay valid only while the
// catalogue lives.
struct RawCatalogue
{
    std::vector<std::unique_ptr<THalvexModule>> modules;
    std::vector<std::unique_ptr<THalvexCategory>> categories;
    QHash<QString, THalvexModule *> moduleByName;
    QHash<QString, THalvexCategory *> categoryByName;
};

void rawModules(sqlite3 *db, RawCatalogue &out)
{
    sqlite3_stmt *stmt = nullptr;
    // Every column is selected, and each is found by name once, before the row loop.
    sqlite3_prepare_v2(db, "select * from Module order by Category, \"Index\"", -1, &stmt, nullptr);
    const RawColumns col(stmt);
    const int id = col["ID"], category = col["Category"], name = col["ModuleName"],
              display = col["DisplayName"], description = col["Description"], formType = col["FormTypeID"],
              url = col["URL"], active = col["Active"], startup = col["StartupIndex"],
              type = col["ModuleType"], ext = col["ExtProps"], biz = col["BizCategory"], index = col["Index"],
              image = col["ImageIndex"], toolBar = col["ToolBarIndex"], group = col["Group"],
              visibleFilter = col["VisibleFilter"], enabledFilter = col["EnabledFilter"],
              actionType = col["ActionType"], action = col["ActionName"], share = col["FrameCanShare"],
              frame = col["FrameClassName"], version = col["Version"], dynamic = col["Dynamic"];
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Rows of type 0 are skipped, so ArrayIndex numbers only the modules that were kept.
        if (rawInt(stmt, type) == 0)
            continue;
        auto m = std::make_unique<THalvexModule>();
        m->ArrayIndex = int(out.modules.size());
        m->ModuleID = rawInt(stmt, id);
        m->Category = rawText(stmt, category);
        m->ModuleName = rawText(stmt, name);
        m->SetDisplayName(rawText(stmt, display));
        m->Description = rawText(stmt, description);
        m->FormTypeID = rawInt(stmt, formType);
        m->URL = rawText(stmt, url);
        // StoredURL keeps the text as stored. Only URLs holding '<' go through RevertString, and
        // only when a system config exists. In the filled data that is one module in ten.
        m->StoredURL = m->URL;
        if (HalvexSystemConfig && m->URL.contains(u'<'))
            m->URL = HalvexSystemConfig->RevertString(m->URL);
        m->LoadedURL = m->URL;
        m->SetActive(rawInt(stmt, active) != 0);
        m->StartupIndex = rawInt(stmt, startup);
        m->ModuleType = rawInt(stmt, type);
        m->ExtProps = rawText(stmt, ext);
        m->BizCategory = rawText(stmt, biz);
        m->Index = rawInt(stmt, index);
        m->ImageIndex = rawInt(stmt, image);
        m->ToolBarIndex = rawInt(stmt, toolBar);
        m->Group = rawText(stmt, group);
        m->VisibleFilter = rawText(stmt, visibleFilter);
        m->EnabledFilter = rawText(stmt, enabledFilter);
        m->ActionType = rawInt(stmt, actionType);
        m->ActionName = rawText(stmt, action);
        m->FrameCanShare = rawInt(stmt, share) != 0;
        m->FrameClassName = rawText(stmt, frame);
        m->Version = sqlite3_column_int64(stmt, version);
        m->Dynamic = rawInt(stmt, dynamic) != 0;
        m->ImageIndex2 = ImageIndex2OfExtProps(m->ExtProps);
        m->SetEnabled(true);
        m->SetVisible(true);
        m->UIPageID = -1;
        // The first module with a given lowercased name wins. Later duplicates are still kept in
        // modules but stay out of the index.
        if (THalvexModule *&named = out.moduleByName[m->ModuleName.toLower()]; !named)
            named = m.get();
        out.modules.push_back(std::move(m));
    }
    sqlite3_finalize(stmt);
}

void rawCategories(sqlite3 *db, RawCatalogue &out)
{
    sqlite3_stmt *stmt = nullptr;
    // Only categories with CatType and Level above zero and visibleMark 1 are read, ordered by
    // Level and then Index.
    sqlite3_prepare_v2(db,
                       "select * from Category where CatType > 0 and Level > 0 and visibleMark = 1 order by "
                       "Level, \"Index\"",
                       -1, &stmt, nullptr);
    const RawColumns col(stmt);
    const int name = col["Category"], type = col["CatType"], level = col["Level"], index = col["Index"],
              parent = col["Parent"], label = col["Label"], description = col["Description"],
              image = col["ImageIndex"], image2 = col["ImageIndex2"], menuIndex = col["MenuIndex"],
              menuLevel = col["MenuLevel"], caption = col["MenuCaption"],
              visibleFilter = col["VisibleFilter"], enabledFilter = col["EnabledFilter"],
              version = col["Version"], active = col["Active"];
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        auto c = std::make_unique<THalvexCategory>();
        c->Category = rawText(stmt, name);
        c->CatType = rawInt(stmt, type);
        c->Level = rawInt(stmt, level);
        c->Index = rawInt(stmt, index);
        c->Parent = rawText(stmt, parent);
        c->DisplayName = rawText(stmt, label);
        c->Description = rawText(stmt, description);
        c->ImageIndex = rawInt(stmt, image);
        c->ImageIndex2 = rawInt(stmt, image2);
        c->MenuIndex = rawInt(stmt, menuIndex);
        c->MenuLevel = rawInt(stmt, menuLevel);
        c->MenuCaption = rawText(stmt, caption);
        c->VisibleFilter = rawText(stmt, visibleFilter);
        c->EnabledFilter = rawText(stmt, enabledFilter);
        c->Version = sqlite3_column_int64(stmt, version);
        c->SetActive(rawInt(stmt, active) != 0);
        c->ArrayIndex = int(out.categories.size());
        c->SetVisible(true);
        c->SetEnabled(true);
        // As with modules, the first category of a lowercased name keeps the index entry.
        if (THalvexCategory *&named = out.categoryByName[c->Category.toLower()]; !named)
            named = c.get();
        out.categories.push_back(std::move(c));
    }
    sqlite3_finalize(stmt);
}

// The anchor's iteration (--count anchor MODULES, toggle '*countedSelect*').
[[gnu::noinline]] size_t countedSelect()
{
    // The connection HalvexDM holds, so both sides read the same database.
    sqlite3 *db = HalvexDM->Connection().Handle();
    RawCatalogue catalogue;
    rawModules(db, catalogue);
    rawCategories(db, catalogue);
    // Categories are built and freed as well, but only the module count is returned.
    return catalogue.modules.size();
}

void rawCatalogue(benchmark::State &state, long long modules)
{
    useCatalogue(modules);
    for (auto _ : state)
        benchmark::DoNotOptimize(countedSelect());
}

// Fills the catalogue, runs one side once to warm up and then five times, printing the page faults
// of each run (minor faults: the allocator's fresh pages).
int countOne(bool ours, long long modules)
{
    useCatalogue(modules);
    // Run 0 warms up and is not printed. Runs 1 to 5 each print minor plus major faults, taken as
    // the difference across that one call.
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
    // Three sizes, each run with registerPair's default minimum of 0.3 s.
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
    // Lets QApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without it Qt falls back to a runtime folder of its own in the temporary folder and leaves it.
    const halvex::test::PrivateRuntimeFolder runtime;
    QApplication app(argc, argv);
    int rc = 0;
    {
        const halvex::test::CorePackage core;
        // The sizes' databases restore the one before them as they go, in the reverse order.
        halvex::test::TestDatabase db;
        // The count mode needs exactly three arguments. Any side other than "ours" runs the
        // anchor. A MODULES value that does not parse gives 0, so no categories are made.
        if (argc == 4 && QByteArray(argv[1]) == "--count")
            rc = countOne(QByteArray(argv[2]) == "ours", QByteArray(argv[3]).toLongLong());
        else
            rc = halvex::bench::runPairs(argc, argv);
        // Points HalvexDM back at the outer database before the size databases are destroyed.
        // Erasing from the end removes the largest size first.
        HalvexDM = &db.dm();
        while (!g_dbs.empty())
            g_dbs.erase(std::prev(g_dbs.end()));
    }
    return rc;
}
