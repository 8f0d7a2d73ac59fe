// The main window over a catalogue of 2,000 modules (20 pages of 5 groups of 20 modules): the
// first RefreshForm, which builds pages, bars, menus and tool bar, and a later RefreshForm, which
// filters and picks the start-up modules. The first one is what a login waits for.
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/main/window/formMain.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "support/RecordingTray.h"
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
    int id = 1000;
    for (int page = 0; page < 20; ++page) {
        const QString top = QString("PAGE%1").arg(page);
        g_db->exec("insert into Category (Category, CatType, Level, \"Index\", Label, MenuIndex, MenuLevel) "
                   "values (?, 2, 1, ?, ?, ?, 1)",
                   {top, page, QString("栏目 %1").arg(page), page});
        for (int group = 0; group < 5; ++group) {
            const QString child = QString("%1_G%2").arg(top).arg(group);
            g_db->exec("insert into Category (Category, CatType, Level, \"Index\", Parent, Label, MenuIndex, "
                       "MenuLevel) values (?, 2, 2, ?, ?, ?, ?, 2)",
                       {child, group, top, QString("分组 %1").arg(group), group});
            for (int m = 0; m < 20; ++m, ++id)
                g_db->exec(
                    "insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, "
                    "ToolBarIndex, StartupIndex, VisibleFilter) values (?, ?, ?, ?, ?, 1, ?, ?, '0000001')",
                    {id, child, QString("MOD%1").arg(id), QString("模块 %1").arg(id), m,
                     id % 100 == 0 ? 1 : 0, id == 1999 ? 1 : 0});
        }
    }
    HalvexDM->Commit();
}

void BM_FirstRefreshForm(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        THalvexModuleHelper helper;
        helper.Init();
        THalvexModuleHelper *previous = HalvexModuleHelper;
        HalvexModuleHelper = &helper;
        auto *form = new THalvexMainForm;
        state.ResumeTiming();
        form->RefreshForm();
        state.PauseTiming();
        delete form;
        HalvexModuleHelper = previous;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_FirstRefreshForm)->Unit(benchmark::kMillisecond);

void BM_LaterRefreshForm(benchmark::State &state)
{
    THalvexModuleHelper helper;
    THalvexModuleHelper *previous = HalvexModuleHelper;
    HalvexModuleHelper = &helper;
    {
        THalvexMainForm form;
        form.RefreshForm();
        bool on = false;
        for (auto _ : state) {
            on = !on;
            form.SetFilter(ffNoAccount, on);
            form.RefreshForm({ffNoAccount});
        }
    }
    HalvexModuleHelper = previous;
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_LaterRefreshForm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    THalvexStartup startup;
    if (!startup.Start())
        return 1;
    {
        halvex::test::TestDatabase db;
        halvex::test::RecordingTray tray;
        g_db = &db;
        fillCatalogue();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_db = nullptr;
    }
    startup.Stop();
    return 0;
}
