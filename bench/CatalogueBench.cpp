// Loading the module catalogue (2,000 modules in 200 categories) from the encrypted database,
// against a raw select of the same rows through the engine in the same run. Goal: Init takes at
// most twice the raw select.
#include "framework/core/dm/dmModule.h"
#include "framework/core/unit/unitHalvexDataSet.h"
#include "framework/core/unit/unitHalvexModule.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

halvex::test::TestDatabase *g_db = nullptr;

void fillCatalogue()
{
    g_db->exec("delete from Module");
    g_db->exec("delete from Category");
    HalvexDM->StartTransaction();
    for (int c = 0; c < 200; ++c) {
        g_db->exec("insert into Category (Category, CatType, Level, \"Index\", Label) values (?, 1, 1, ?, ?)",
                   {QString("CAT%1").arg(c), c, QString("分类 %1").arg(c)});
        for (int m = 0; m < 10; ++m) {
            const int id = 1000 + c * 10 + m;
            g_db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, "
                       "URL, ExtProps, "
                       "FrameClassName) values (?, ?, ?, ?, ?, 1, ?, ?, ?)",
                       {id, QString("CAT%1").arg(c), QString("MOD%1").arg(id), QString("模块 %1").arg(id), m,
                        "<EV:ROOTPATH>web/m.html", "3;x", "THalvexBrowserFrame"});
        }
    }
    HalvexDM->Commit();
}

void BM_CatalogueInit(benchmark::State &state)
{
    for (auto _ : state) {
        THalvexModuleHelper helper;
        helper.Init();
        benchmark::DoNotOptimize(helper.Modules.size());
    }
    state.SetItemsProcessed(state.iterations() * 2200);
}
BENCHMARK(BM_CatalogueInit)->Unit(benchmark::kMillisecond);

void BM_RawSelect(benchmark::State &state)
{
    TModuleDM dm;
    for (auto _ : state) {
        auto modules = dm.OpenModules();
        auto categories = dm.OpenCategories();
        benchmark::DoNotOptimize(modules->RecordCount() + categories->RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * 2200);
}
BENCHMARK(BM_RawSelect)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        const halvex::test::CorePackage core;
        halvex::test::TestDatabase db;
        g_db = &db;
        fillCatalogue();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_db = nullptr;
    }
    return 0;
}
