// GetGlobalValue of a cached key against a plain hash lookup of the same key, in one run.
// Goal: the store costs at most 3x the plain lookup.
#include "framework/core/dm/dmSystem.h"
#include "framework/core/unit/unitHalvexGlobals.h"
#include "framework/core/unit/unitHalvexSystem.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <QHash>

namespace {

struct Store
{
    Store()
    {
        db = std::make_unique<halvex::test::TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
        for (const auto &[name, value] : SystemDM->GetAllValueByUCN(0))
            plain.insert(name.mid(2), value);
    }
    halvex::test::CorePackage core;
    std::unique_ptr<halvex::test::TestDatabase> db;
    QHash<QString, QString> plain;
};

Store &store()
{
    static Store *s = new Store; // kept to the end: the package is not stopped among exit-time destructors
    return *s;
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
