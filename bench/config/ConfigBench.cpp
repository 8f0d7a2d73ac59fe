// GetGlobalValue of a cached key against a plain QHash lookup of the same key, in one run.
#include "bench/BenchPairs.h"
#include "framework/core/dm/dmSystem.h"
#include "framework/core/unit/unitHalvexGlobals.h"
#include "framework/core/unit/unitHalvexSystem.h"
#include "support/TestDatabase.h"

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
