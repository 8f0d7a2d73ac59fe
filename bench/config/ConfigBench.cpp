// GetGlobalValue of a cached key against a plain hash lookup of the same key, in one run.
// Goal: the store costs at most 3x the plain lookup.
#include "framework/core/dm/dmSystem.h"
#include "framework/core/unit/unitHalvexGlobals.h"
#include "framework/core/unit/unitHalvexSystem.h"
#include "support/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <QHash>

namespace {

struct Store
{
    Store()
    {
        HalvexGlobals = new THalvexGlobals(QStringLiteral("/app/bin/"));
        db = std::make_unique<halvex::test::TestDatabase>();
        SystemDM = new TSystemDM();
        HalvexSystemConfig = new THalvexSytemConfig();
        HalvexSystemConfig->LoadGlobalConfig();
        for (const auto &[name, value] : SystemDM->GetAllValueByUCN(0))
            plain.insert(name.mid(2), value);
    }
    std::unique_ptr<halvex::test::TestDatabase> db;
    QHash<QString, QString> plain;
};

Store &store()
{
    static Store s;
    return s;
}

const QString kKey = QStringLiteral("SYSTEM.HALVEXSERVICEURLSECURITY");

void BM_GetGlobalValue(benchmark::State &state)
{
    store();
    THalvexSytemConfig *cfg = HalvexSystemConfig;
    for (auto _ : state) {
        QString value = cfg->GetGlobalValue(kKey);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_GetGlobalValue);

void BM_PlainHashLookup(benchmark::State &state)
{
    const QHash<QString, QString> &plain = store().plain;
    for (auto _ : state) {
        QString value = plain.value(kKey);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_PlainHashLookup);

void BM_GetGlobalValueLowerCaseKey(benchmark::State &state)
{
    store();
    THalvexSytemConfig *cfg = HalvexSystemConfig;
    const QString key = kKey.toLower();
    for (auto _ : state) {
        QString value = cfg->GetGlobalValue(key);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_GetGlobalValueLowerCaseKey);

} // namespace

BENCHMARK_MAIN();
