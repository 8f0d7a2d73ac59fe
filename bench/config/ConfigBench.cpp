// GetGlobalValue of a cached key against a plain QHash lookup of the same key, in one run.
#include "bench/BenchPairs.h"
#include "framework/core/dm/dmSystem.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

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

void getGlobalValue(benchmark::State &state, const QString &key)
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
        QString value = plain.value(kKey);
        benchmark::DoNotOptimize(value);
    }
}

const bool registered = [] {
    halvex::bench::registerPair(
        "config-lookup", 1, "lookups", [](benchmark::State &s) { getGlobalValue(s, kKey); }, plainHashLookup);
    halvex::bench::registerPair(
        "config-lookup-lower-case-key", 1, "lookups",
        [](benchmark::State &s) { getGlobalValue(s, kKey.toLower()); }, plainHashLookup);
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    return halvex::bench::runPairs(argc, argv);
}
