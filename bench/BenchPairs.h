#pragma once

// Pairs of benchmarks that do the same work: ours against an anchor (a raw library call) in the same
// run. Each pair is registered as "<path>/ours/<size>" and "<path>/<anchor>/<size>"; after the run one
// line per pair gives the time ratio ours / anchor and the anchor's own throughput:
//
//     RATIO <path> <size> <anchor> <ratio> <anchor units per second> <our units per second> <unit>
//
// scripts/bench reads these lines and prints the goal table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace halvex::bench {

using Body = std::function<void(benchmark::State &)>;

struct PairInfo
{
    std::string path;
    std::string unit;
    long long size = 1;
};

inline std::map<std::string, PairInfo> &pairInfos()
{
    static std::map<std::string, PairInfo> infos;
    return infos;
}

inline std::string pairKey(const std::string &path, long long size)
{
    return path + "/" + std::to_string(size);
}

// Registers one side of a pair. side "ours" is compared with every other side of the same path and size.
inline benchmark::internal::Benchmark *registerSide(const std::string &path, const std::string &side,
                                                    long long size, const std::string &unit, Body body)
{
    pairInfos()[pairKey(path, size)] = PairInfo{path, unit, size};
    auto *b =
        benchmark::RegisterBenchmark((path + "/" + side + "/" + std::to_string(size)).c_str(),
                                     [body = std::move(body)](benchmark::State &state) { body(state); });
    return b->MinWarmUpTime(0.05)->UseRealTime();
}

inline void registerPair(const std::string &path, long long size, const std::string &unit, Body ours,
                         Body anchor, double minSeconds = 0.3)
{
    registerSide(path, "ours", size, unit, std::move(ours))->MinTime(minSeconds);
    registerSide(path, "anchor", size, unit, std::move(anchor))->MinTime(minSeconds);
}

// Seconds per iteration of every plain run, by name (the fastest repetition).
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                // With repetitions the fastest one counts: on a shared machine the others carry noise.
                const double perIteration = run.real_accumulated_time / double(run.iterations);
                auto [it, added] = seconds.emplace(run.run_name.function_name, perIteration);
                if (!added)
                    it->second = std::min(it->second, perIteration);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

inline void printRatios(const std::map<std::string, double> &seconds)
{
    for (const auto &[name, anchorSeconds] : seconds) {
        // name: <path>/<side>/<size>, where path may hold '/' itself.
        const auto sizeAt = name.rfind('/');
        const auto sideAt = name.rfind('/', sizeAt - 1);
        if (sizeAt == std::string::npos || sideAt == std::string::npos)
            continue;
        const std::string path = name.substr(0, sideAt);
        const std::string side = name.substr(sideAt + 1, sizeAt - sideAt - 1);
        const std::string size = name.substr(sizeAt + 1);
        if (side == "ours")
            continue;
        const auto ours = seconds.find(path + "/ours/" + size);
        const auto info = pairInfos().find(path + "/" + size);
        if (ours == seconds.end() || info == pairInfos().end() || anchorSeconds <= 0)
            continue;
        const double units = double(info->second.size);
        std::printf("RATIO %s %s %s %.3f %.4g %.4g %s\n", path.c_str(), size.c_str(), side.c_str(),
                    ours->second / anchorSeconds, units / anchorSeconds, units / ours->second,
                    info->second.unit.c_str());
    }
    std::fflush(stdout);
}

// Runs the registered benchmarks (flags as for any Google Benchmark program) and prints the ratios.
inline int runPairs(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printRatios(reporter.seconds);
    return 0;
}

} // namespace halvex::bench
