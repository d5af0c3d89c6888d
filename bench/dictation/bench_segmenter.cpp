// Cost of finding the next segment to commit in a held recording: the energy
// search visits each sample of the searched span about twice, so the time per
// searched sample must stay flat from a few seconds to several minutes.

#include "dictation/LiveSegmenter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int rate = 48000;

// Speech-like noise with a pause every 2.3 s.
std::vector<float> recording(double seconds)
{
    const auto count = static_cast<size_t>(seconds * rate);
    std::vector<float> samples(count);
    std::mt19937 random(42);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    for (size_t i = 0; i < count; ++i) {
        const bool pause = (i % (rate * 23 / 10)) < rate / 4;
        samples[i] = pause ? noise(random) * 0.01f : noise(random);
    }
    return samples;
}

void segmentToCommit(benchmark::State &state)
{
    const double seconds = static_cast<double>(state.range(0));
    const auto samples = recording(seconds);
    const Tessary::LiveSegmenter segmenter(rate);
    // Searched span: from 3 s after the offset to 1.5 s before the end.
    const auto searched = static_cast<int64_t>(samples.size()) - 3 * rate - rate * 3 / 2;
    for (auto _ : state) {
        auto range = segmenter.segmentToCommit(samples);
        benchmark::DoNotOptimize(range);
    }
    state.SetItemsProcessed(state.iterations() * searched);
    state.counters["ns_per_searched_sample"] = benchmark::Counter(
        static_cast<double>(searched) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(segmentToCommit)->Arg(8)->Arg(60)->Arg(300)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
