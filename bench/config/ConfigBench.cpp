// GetGlobalValue of a cached key against a plain QHash lookup of the same key, and the same lookup by a
// lower-case and a mixed-case key against the upper-case one, in one run.
#include "bench/BenchPairs.h"
#include "framework/core/dm/dmSystem.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include <QHash>

#include <memory>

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

// Freed at the end of main: the package is not stopped among exit-time destructors.
std::unique_ptr<Store> g_store;

Store &store()
{
    if (!g_store)
        g_store = std::make_unique<Store>();
    return *g_store;
}

const THalvexConfigKeyName kKey = ConfigKeyName("SYSTEM.HALVEXSERVICEURLSECURITY");

void getGlobalValue(benchmark::State &state, const THalvexConfigKeyName &key)
{
    store();
    THalvexSytemConfig *cfg = HalvexSystemConfig;
    for (auto _ : state) {
        QString value = cfg->GetGlobalValue(key);
        benchmark::DoNotOptimize(value);
    }
}

void plainHashLookup(benchmark::State &state)
{
    const QHash<QString, QString> &plain = store().plain;
    for (auto _ : state) {
        QString value = plain.value(kKey.Key());
        benchmark::DoNotOptimize(value);
    }
}

const bool registered = [] {
    halvex::bench::registerPair(
        "config-lookup", 1, "lookups", [](benchmark::State &s) { getGlobalValue(s, kKey); }, plainHashLookup);
    // The anchor is the cached lookup by the key as stored (upper case).
    const auto upperCase = [](benchmark::State &s) { getGlobalValue(s, kKey); };
    halvex::bench::registerPair(
        "config-lookup-lower-case-key", 1, "lookups",
        [](benchmark::State &s) { getGlobalValue(s, THalvexConfigKeyName::FromData(kKey.Key().toLower())); },
        upperCase);
    halvex::bench::registerPair(
        "config-lookup-mixed-case-key", 1, "lookups",
        [](benchmark::State &s) {
            getGlobalValue(s,
                           THalvexConfigKeyName::FromData(QStringLiteral("System.HalvexServiceUrlSecurity")));
        },
        upperCase);
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv))
        return 0;
    const int rc = halvex::bench::runPairs(argc, argv);
    g_store.reset();
    return rc;
}
