// Encoding a minute of capture to WAV, appending captured buffers, and
// synthesising the cues.
#include "dictation/CaptureBuffer.h"
#include "dictation/SoundDesign.h"
#include "audio/WAVEncoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Tessary;

namespace {

// A repeatable signal, not a random one: a fast sine under a slow cosine, never above 0.8 in size,
// so each run works on the same samples.
std::vector<float> noise(std::size_t count)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = 0.8f * std::sin(float(i) * 0.37f) * std::cos(float(i) * 0.0011f);
    return out;
}

void EncodeSixtySecondsAt48k(benchmark::State &state)
{
    const std::vector<float> samples = noise(60 * 48000);
    for (auto _ : state) {
        QByteArray wav = WAVEncoder::encode(samples, 48000);
        benchmark::DoNotOptimize(wav.data());
    }
    state.SetItemsProcessed(state.iterations() * qint64(samples.size()));
    // Counted at two bytes a sample: 2,880,000 samples make 5,760,000 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * qint64(samples.size()) * 2);
}
BENCHMARK(EncodeSixtySecondsAt48k)->Unit(benchmark::kMillisecond);

// Appending buffers of 4096 frames of `channels` channels: a minute of audio
// at 48 kHz per iteration, the buffer emptied between iterations.
void AppendMinuteAt48k(benchmark::State &state)
{
    const int channels = int(state.range(0));
    const std::vector<float> block = noise(std::size_t(4096 * channels));
    // Whole blocks only: 2,880,000 / 4096 is cut to 703, so an iteration appends 2,879,488 frames,
    // just under a minute.
    const int blocks = 60 * 48000 / 4096;
    CaptureBuffer buffer;
    for (auto _ : state) {
        // close() is evaluated first, as an argument, so the previous take has ended before open()
        // starts the next with what it returned.
        buffer.open(buffer.close(), 48000, 0.6);
        for (int b = 0; b < blocks; ++b)
            buffer.append(block, channels);
    }
    // Items are frames, not samples, so the mono and stereo rates compare directly.
    state.SetItemsProcessed(state.iterations() * qint64(blocks) * 4096);
}
BENCHMARK(AppendMinuteAt48k)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void SynthesiseStartCue(benchmark::State &state)
{
    for (auto _ : state) {
        auto samples = SoundDesign::start();
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(SynthesiseStartCue)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
