// Listing the sections and keys of large INI files (registry hives grow this way).
// Goal: 100,000 sections or 100,000 keys listed well under a second.
#include "platform/IniFile.h"

#include <benchmark/benchmark.h>

namespace {

// Builds count sections, each holding one key. For 100,000 sections that is about 2 MB of text,
// parsed once before the timed loop.
halvex::platform::IniFile manySections(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "[Section" + std::to_string(i) + "]\nv=1\n";
    halvex::platform::IniFile ini;
    ini.loadFromBytes(text);
    return ini;
}

// One section "S" with count keys, so keys("S") must return every key.
halvex::platform::IniFile manyKeys(int count)
{
    std::string text = "[S]\n";
    for (int i = 0; i < count; ++i)
        text += "Key" + std::to_string(i) + "=1\n";
    halvex::platform::IniFile ini;
    ini.loadFromBytes(text);
    return ini;
}

void BM_IniSections(benchmark::State &state)
{
    // The file is built before the loop, so only the listing is timed.
    const auto ini = manySections(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.sections());
    // Items are iterations times the argument, so the reported rate is entries listed per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IniSections)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_IniKeys(benchmark::State &state)
{
    const auto ini = manyKeys(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.keys("S"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IniKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
