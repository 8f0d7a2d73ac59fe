// The main window over a catalogue of 20,000 modules in 200 pages against the same window over 2,000
// modules in 20 pages (5 groups of 20 modules a page): the first RefreshForm, which builds pages, bars,
// menus and tool bar, and a later RefreshForm, which filters and picks the start-up modules. The first
// one is what a login waits for. The ratio is the growth for 10x the catalogue: linear work gives 10x.
#include "bench/BenchPairs.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/main/window/formMain.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "support/PrivateRuntimeFolder.h"
#include "support/RecordingTray.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

halvex::test::TestDatabase *g_db = nullptr;
constexpr int kModulesPerPage = 100;

// The catalogue of Pages pages, loaded into a helper of its own.
std::unique_ptr<THalvexModuleHelper> loadCatalogue(int Pages)
{
    g_db->exec("delete from Module");
    g_db->exec("delete from Category");
    HalvexDM->StartTransaction();
    int id = 1000;
    const int last = 1000 + Pages * kModulesPerPage - 1;
    for (int page = 0; page < Pages; ++page) {
        const QString top = QString("PAGE%1").arg(page);
        g_db->exec("insert into Category (Category, CatType, Level, \"Index\", Label, MenuIndex, MenuLevel) "
                   "values (?, 2, 1, ?, ?, ?, 1)",
                   {top, page, QString("栏目 %1").arg(page), page});
        for (int group = 0; group < 5; ++group) {
            const QString child = QString("%1_G%2").arg(top).arg(group);
            g_db->exec("insert into Category (Category, CatType, Level, \"Index\", Parent, Label, MenuIndex, "
                       "MenuLevel) values (?, 2, 2, ?, ?, ?, ?, 2)",
                       {child, group, top, QString("分组 %1").arg(group), group});
            for (int m = 0; m < kModulesPerPage / 5; ++m, ++id)
                g_db->exec(
                    "insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, "
                    "ToolBarIndex, StartupIndex, VisibleFilter) values (?, ?, ?, ?, ?, 1, ?, ?, '0000001')",
                    {id, child, QString("MOD%1").arg(id), QString("模块 %1").arg(id), m,
                     id % 100 == 0 ? 1 : 0, id == last ? 1 : 0});
        }
    }
    HalvexDM->Commit();
    auto helper = std::make_unique<THalvexModuleHelper>();
    helper->Init();
    return helper;
}

std::unique_ptr<THalvexModuleHelper> g_small, g_large; // 20 and 200 pages

// Makes Helper the catalogue for the body's length.
class TUseCatalogue
{
public:
    explicit TUseCatalogue(THalvexModuleHelper &Helper) : FPrevious(HalvexModuleHelper)
    {
        HalvexModuleHelper = &Helper;
    }
    ~TUseCatalogue() { HalvexModuleHelper = FPrevious; }

private:
    THalvexModuleHelper *FPrevious;
};

void firstRefresh(benchmark::State &state, THalvexModuleHelper &helper)
{
    const TUseCatalogue use(helper);
    for (auto _ : state) {
        state.PauseTiming();
        auto *form = new THalvexMainForm;
        state.ResumeTiming();
        form->RefreshForm();
        state.PauseTiming();
        delete form;
        state.ResumeTiming();
    }
}

void laterRefresh(benchmark::State &state, THalvexModuleHelper &helper)
{
    const TUseCatalogue use(helper);
    THalvexMainForm form;
    form.RefreshForm();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        form.SetFilter(ffNoAccount, on);
        form.RefreshForm({ffNoAccount});
    }
}

void registerRows()
{
    using halvex::bench::registerSide;
    const long long large = 200LL * kModulesPerPage;
    registerSide("mainform-first-refresh", "ours", large, "modules", [](benchmark::State &s) {
        firstRefresh(s, *g_large);
    })->Unit(benchmark::kMillisecond);
    registerSide("mainform-first-refresh", "tenth", large, "modules", [](benchmark::State &s) {
        firstRefresh(s, *g_small);
    })->Unit(benchmark::kMillisecond);
    registerSide("mainform-later-refresh", "ours", large, "modules", [](benchmark::State &s) {
        laterRefresh(s, *g_large);
    })->Unit(benchmark::kMillisecond);
    registerSide("mainform-later-refresh", "tenth", large, "modules", [](benchmark::State &s) {
        laterRefresh(s, *g_small);
    })->Unit(benchmark::kMillisecond);
}

// One refresh for an instruction count, apart from the catalogue's loading and the window's making:
//     valgrind --tool=callgrind --toggle-collect='*countedRefresh*' bench_mainform --count first|later PAGES
// "later" counts two later refreshes, the filter flag set and cleared, as the timed row takes turns.
[[gnu::noinline]] void countedRefresh(THalvexMainForm &form, bool later)
{
    if (later) {
        for (const bool on : {true, false}) {
            form.SetFilter(ffNoAccount, on);
            form.RefreshForm({ffNoAccount});
        }
    } else {
        form.RefreshForm();
    }
}

int countOne(bool later, int pages)
{
    const auto helper = loadCatalogue(pages);
    const TUseCatalogue use(*helper);
    auto form = std::make_unique<THalvexMainForm>();
    if (later)
        form->RefreshForm();
    countedRefresh(*form, later);
    form.reset();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv, "--count first|later PAGES   (one refresh, for callgrind)"))
        return 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without it Qt falls back to a runtime folder of its own in the temporary folder and leaves it.
    const halvex::test::PrivateRuntimeFolder runtime;
    QApplication app(argc, argv);
    THalvexStartup startup;
    if (!startup.Start())
        return 1;
    int rc = 0;
    {
        halvex::test::TestDatabase db;
        halvex::test::RecordingTray tray;
        g_db = &db;
        if (argc == 4 && QByteArray(argv[1]) == "--count") {
            rc = countOne(QByteArray(argv[2]) == "later", QByteArray(argv[3]).toInt());
        } else {
            g_small = loadCatalogue(20);
            g_large = loadCatalogue(200);
            registerRows();
            rc = halvex::bench::runPairs(argc, argv);
            g_small.reset();
            g_large.reset();
        }
        g_db = nullptr;
    }
    startup.Stop();
    return rc;
}
