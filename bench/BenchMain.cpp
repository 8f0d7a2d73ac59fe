#include "bench/BenchPairs.h"

// The main of benchmark programs that need nothing made before their runs (in place of BENCHMARK_MAIN,
// which would run every benchmark for -h).
int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv))
        return 0;
    return halvex::bench::runPairs(argc, argv);
}
