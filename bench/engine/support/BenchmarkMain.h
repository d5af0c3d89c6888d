#pragma once

#include <functional>
#include <string>

namespace TessaryBench {

// A benchmark program's main(): each argument is offered to `own` first
// (true: it took it), the rest go to Google Benchmark, which then runs what
// is registered. Returns the exit status.
int runBenchmarks(int argc, char **argv, const std::function<bool(const std::string &)> &own);

} // namespace TessaryBench
