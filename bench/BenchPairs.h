#pragma once

// Pairs of benchmarks that do the same work: ours against an anchor (a raw library call) in the same
// run. Each pair is registered as "<path>/ours/<size>" and "<path>/<anchor>/<size>"; after the run one
// line per pair gives the ratio of the median times ours / anchor, both medians as throughput, and the
// spread of each side's repetitions (max - min over the median, in percent):
//
//     RATIO <path> <size> <anchor> <ratio> <anchor value> <our value> <unit> <our spread> <anchor spread>
//
// The value is units per second for timed pairs and the unit itself for measured ones (recordValue).
// Run with --benchmark_repetitions and --benchmark_enable_random_interleaving so that the two sides
// take turns; scripts/bench reads these lines and prints the goal table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Seconds per iteration of every repetition, by name.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                              double(run.iterations));
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> seconds;
};

// Values measured by a benchmark's body (a peak memory), by benchmark name and unit.
inline std::map<std::string, std::pair<std::string, std::vector<double>>> &recordedValues()
{
    static std::map<std::string, std::pair<std::string, std::vector<double>>> values;
    return values;
}

// Records one measured value of a side ("<path>/<side>/<size>", a path of its own such as
// "start-peak-memory"); the medians of the two sides give that path's RATIO line.
inline void recordValue(const std::string &path, const std::string &side, long long size,
                        const std::string &unit, double value)
{
    auto &entry = recordedValues()[path + "/" + side + "/" + std::to_string(size)];
    entry.first = unit;
    entry.second.push_back(value);
}

inline double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// (max - min) / median in percent: how far the repetitions lay apart.
inline double spreadOf(const std::vector<double> &values)
{
    const double median = medianOf(values);
    if (values.empty() || median <= 0)
        return 0;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return (*high - *low) / median * 100.0;
}

struct SplitName
{
    std::string path, side, size;
};

// <path>/<side>/<size>, where path may hold '/' itself; false for other names.
inline bool splitName(const std::string &name, SplitName &out)
{
    const auto sizeAt = name.rfind('/');
    if (sizeAt == std::string::npos || sizeAt == 0)
        return false;
    const auto sideAt = name.rfind('/', sizeAt - 1);
    if (sideAt == std::string::npos)
        return false;
    out = {name.substr(0, sideAt), name.substr(sideAt + 1, sizeAt - sideAt - 1), name.substr(sizeAt + 1)};
    return true;
}

inline void printRatios(const std::map<std::string, std::vector<double>> &seconds)
{
    for (const auto &[name, anchorSeconds] : seconds) {
        SplitName n;
        if (!splitName(name, n) || n.side == "ours")
            continue;
        const auto ours = seconds.find(n.path + "/ours/" + n.size);
        const auto info = pairInfos().find(n.path + "/" + n.size);
        const double anchorMedian = medianOf(anchorSeconds);
        if (ours == seconds.end() || info == pairInfos().end() || anchorMedian <= 0)
            continue;
        const double oursMedian = medianOf(ours->second);
        const double units = double(info->second.size);
        std::printf("RATIO %s %s %s %.3f %.4g %.4g %s/s %.1f %.1f\n", n.path.c_str(), n.size.c_str(),
                    n.side.c_str(), oursMedian / anchorMedian, units / anchorMedian, units / oursMedian,
                    info->second.unit.c_str(), spreadOf(ours->second), spreadOf(anchorSeconds));
    }
    for (const auto &[name, anchor] : recordedValues()) {
        SplitName n;
        if (!splitName(name, n) || n.side == "ours")
            continue;
        const auto ours = recordedValues().find(n.path + "/ours/" + n.size);
        const double anchorMedian = medianOf(anchor.second);
        if (ours == recordedValues().end() || anchorMedian <= 0)
            continue;
        const double oursMedian = medianOf(ours->second.second);
        std::printf("RATIO %s %s %s %.3f %.4g %.4g %s %.1f %.1f\n", n.path.c_str(), n.size.c_str(),
                    n.side.c_str(), oursMedian / anchorMedian, anchorMedian, oursMedian, anchor.first.c_str(),
                    spreadOf(ours->second.second), spreadOf(anchor.second));
    }
    std::fflush(stdout);
}

// A benchmark program asked for help (--help or -h anywhere on its command line) prints its usage, the
// arguments of its other mode when it has one, and Google Benchmark's options, and returns true; its main
// then ends with 0 before it makes a fixture, a folder or a server. Google Benchmark alone ends the process
// for --help from inside Initialize, past the destructors of what main made, and runs every benchmark for -h.
inline bool answerHelp(int argc, char **argv, const char *otherMode = nullptr)
{
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i)
        asked = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
    if (!asked)
        return false;
    const char *slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    const char *program = slash ? slash + 1 : argc > 0 ? argv[0] : "bench";
    std::printf("usage: %s [Google Benchmark options]\n", program);
    if (otherMode)
        std::printf("       %s %s\n", program, otherMode);
    std::printf("\n");
    benchmark::PrintDefaultHelp();
    std::fflush(stdout);
    return true;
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
