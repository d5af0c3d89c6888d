/*
 * Splits the command line between two parsers, keeping the program's name first as Google
 * Benchmark expects, and returns 1 before measuring anything if an argument is known to neither.
 */
#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace TessaryBench {

int runBenchmarks(int argc, char **argv, const std::function<bool(const std::string &)> &own)
{
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i)
        if (!own(argv[i]))
            rest.push_back(argv[i]);
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace TessaryBench
