// The speech engine's speed and size with the default configuration
// (PocketSphinx, en-us model):
//  - Transcribe/5 and /30: real-time factor (decode time ÷ audio length, wall
//    clock and CPU) of recorded speech from the model's test data, 5 s and
//    30 s long;
//  - Resample30s48k: 30 s of 48 kHz audio brought to the model's 16 kHz;
//  - EngineProcess: the tessary-engine program itself: time until /health
//    answers 200, and its resident memory then, after a listening session of
//    --session-seconds (300 by default) sent as the application sends it
//    (growing tails every 0.45 s, commits at the live segmenter's cuts, one
//    stream) and after a plain file as long;
//  - WordErrorRate: the five recorded clips against their transcriptions;
//  - DecoderOptions/<set>: word error rate of PocketSphinx option sets on the
//    recorded clips and on espeak-ng speech, each decoded whole and as a
//    stream fed every 0.45 s, with the CPU real-time factor of both (the
//    figures behind the defaults, see decoder-options.md);
//  - HealthUnderSlowClients: time /health takes to answer while 40 idle
//    connections and 40 that send a header line every 2 s are open (target:
//    under 100 ms).
// Own options, before Google Benchmark's: --session-seconds=N.

#include "engine/Configuration.h"
#include "engine/PocketSphinxRecogniser.h"
#include "engine/StreamingSession.h"
#include "engine/Wav.h"
#include "support/BenchmarkMain.h"
#include "support/EngineProcess.h"
#include "support/Speech.h"
#include "support/WordErrors.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Tessary::Engine;
using namespace TessaryBench;
using Clock = std::chrono::steady_clock;

namespace {

double sessionSeconds = 300;

// CPU time of the calling thread only. Differences make sense between two calls on the same
// thread, and work done on other threads is not counted.
double threadSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

PocketSphinxRecogniser &recogniser()
{
    // Loaded once, at the first call, and kept until the process ends: nothing deletes it, so no
    // destructor runs at exit.
    static PocketSphinxRecogniser *loaded = [] {
        auto *r = new PocketSphinxRecogniser(Configuration::load(TESSARY_ENGINE_CONFIGURATION).pocketsphinx);
        r->load();
        return r;
    }();
    return *loaded;
}

void Transcribe(benchmark::State &state)
{
    const Audio audio = recordedSpeech(double(state.range(0)));
    PocketSphinxRecogniser &r = recogniser();
    double decoding = 0, computing = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        const double cpuStarted = threadSeconds();
        benchmark::DoNotOptimize(r.transcribe(audio));
        computing += threadSeconds() - cpuStarted;
        decoding += std::chrono::duration<double>(Clock::now() - started).count();
    }
    // Wall-clock and CPU-time factors: on a busy machine the first includes
    // the time other programs held the core.
    state.counters["RTF"] = decoding / (double(state.iterations()) * audio.seconds());
    state.counters["RTF_cpu"] = computing / (double(state.iterations()) * audio.seconds());
}
BENCHMARK(Transcribe)->Arg(5)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Transcribe)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Resample30s48k(benchmark::State &state)
{
    const Audio audio = resample(recordedSpeech(30), 48000);
    for (auto _ : state)
        benchmark::DoNotOptimize(resample(audio, 16000));
}
BENCHMARK(Resample30s48k)->Unit(benchmark::kMillisecond);

void EngineProcess(benchmark::State &state)
{
    char folder[] = "/tmp/tessary-bench-XXXXXX";
    ::mkdtemp(folder);
    const std::string wav = std::string(folder) + "/speech.wav";
    const Audio long_ = recordedSpeech(sessionSeconds);
    writeWav(wav, long_);

    for (auto _ : state) {
        const auto started = Clock::now();
        const TessaryBench::EngineProcess engine(TESSARY_ENGINE_EXECUTABLE, TESSARY_ENGINE_CONFIGURATION, folder);
        httplib::Client client = engine.client(1200);
        engine.waitUntilReady();
        state.counters["ready_s"] = std::chrono::duration<double>(Clock::now() - started).count();
        state.counters["rss_loaded_MB"] = engine.residentMegabytes();
        sendAsSession(client, folder, long_, "bench");
        state.counters["rss_after_session_MB"] = engine.residentMegabytes();
        client.Post("/transcribe", "{\"path\":\"" + wav + "\"}", "application/json");
        state.counters["rss_after_file_MB"] = engine.residentMegabytes();
        // The engine reloads its recogniser once idle after a long decode.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        state.counters["rss_idle_after_file_MB"] = engine.residentMegabytes();
    }
    ::unlink(wav.c_str());
    ::rmdir(folder);
}
BENCHMARK(EngineProcess)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opens a blocking TCP connection to the loopback address. The caller owns the descriptor and
// closes it.
int connectTo(int port)
{
    // Close-on-exec keeps programs spawned later from inheriting the socket and holding the
    // connection open.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    return fd;
}

void HealthUnderSlowClients(benchmark::State &state)
{
    char folder[] = "/tmp/tessary-bench-XXXXXX";
    ::mkdtemp(folder);
    const TessaryBench::EngineProcess engine(TESSARY_ENGINE_EXECUTABLE, TESSARY_ENGINE_CONFIGURATION, folder);
    const int port = engine.port();
    httplib::Client client = engine.client();
    engine.waitUntilReady();

    // The slow clients live on their own thread; a dripping connection the
    // engine has cut is opened again, so the pressure lasts.
    std::atomic<bool> done{false};
    std::thread pressure([&] {
        std::vector<int> idle, dripping;
        for (int i = 0; i < 40; ++i)
            idle.push_back(connectTo(port));
        for (int i = 0; i < 40; ++i)
            dripping.push_back(connectTo(port));
        for (int round = 0; !done; ++round) {
            for (int &fd : dripping) {
                const char *line = round == 0 ? "GET /health HTTP/1.1\r\n" : "X-Drip: 1\r\n";
                if (::send(fd, line, std::strlen(line), MSG_NOSIGNAL) < 0) {
                    ::close(fd);
                    fd = connectTo(port);
                }
            }
            for (int &fd : idle) {
                char byte;
                if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) {
                    ::close(fd);
                    fd = connectTo(port);
                }
            }
            for (int i = 0; i < 20 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int fd : idle)
            ::close(fd);
        for (int fd : dripping)
            ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i) {
            const auto started = Clock::now();
            auto result = client.Get("/health");
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            if (!result || result->status != 200)
                state.SkipWithError("/health failed");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    done = true;
    pressure.join();
    std::sort(times.begin(), times.end());
    state.counters["health_median_ms"] = times[times.size() / 2];
    state.counters["health_max_ms"] = times.back();
    ::rmdir(folder);
}
BENCHMARK(HealthUnderSlowClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void WordErrorRate(benchmark::State &state)
{
    const std::vector<Utterance> clips = recordedClips();
    for (auto _ : state) {
        WordErrors errors;
        for (const Utterance &clip : clips)
            errors.add(clip.text, recogniser().transcribe(clip.audio));
        state.counters["WER_percent"] = errors.percent();
    }
}
BENCHMARK(WordErrorRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Speech from espeak-ng (en-us+klatt2 voice) and its text.
std::vector<Utterance> syntheticSpeech()
{
    const char *sentences[] = {
        "please call the office before noon on friday",
        "we will meet in the small room after lunch",
        "the report is ready and the numbers look good",
        "send the draft to my team by tomorrow morning",
        "remind me to buy bread and milk on the way home",
        "the train leaves at seven so we should go now",
    };
    std::vector<Utterance> all;
    for (const char *sentence : sentences)
        if (Audio audio = spokenByEspeak(sentence, "en-us+klatt2"); !audio.samples.empty())
            all.push_back({std::move(audio), sentence});
    return all;
}

void DecoderOptions(benchmark::State &state, std::map<std::string, std::string> options)
{
    const Configuration::PocketSphinx model = Configuration::load(TESSARY_ENGINE_CONFIGURATION).pocketsphinx;
    PocketSphinxRecogniser recogniser({model.hmm, model.lm, model.dict, std::move(options)});
    recogniser.load();
    static const std::vector<Utterance> recorded = recordedClips();
    static const std::vector<Utterance> synthetic = syntheticSpeech();

    for (auto _ : state) {
        int session = 0;
        using Set = const std::vector<Utterance> *;
        for (const auto &[set, name] : {std::pair<Set, const char *>{&recorded, "clips"}, {&synthetic, "espeak"}}) {
            WordErrors wholeErrors, streamErrors;
            double wholeCpu = 0, streamCpu = 0, seconds = 0;
            for (const auto &[audio, reference] : *set) {
                double started = threadSeconds();
                const std::string whole = recogniser.transcribe(audio);
                wholeCpu += threadSeconds() - started;

                // Fed as the preview feeds it: growing tails, 0.45 s at a time.
                StreamingSessions streams(recogniser);
                started = threadSeconds();
                std::string streamed;
                for (size_t count = 0; count < audio.samples.size();) {
                    count = std::min(audio.samples.size(), count + 7200);
                    const Audio heard{audio.sampleRate, std::vector<int16_t>(audio.samples.begin(),
                                                                             audio.samples.begin() + long(count))};
                    streamed = streams.transcribe(heard, StreamPlace{"s" + std::to_string(session), 0});
                }
                streamCpu += threadSeconds() - started;
                ++session;
                wholeErrors.add(reference, whole);
                streamErrors.add(reference, streamed);
                seconds += audio.seconds();
            }
            state.counters[std::string("WER_") + name + "_whole"] = wholeErrors.percent();
            state.counters[std::string("WER_") + name + "_stream"] = streamErrors.percent();
            state.counters[std::string("RTF_") + name + "_whole"] = wholeCpu / seconds;
            state.counters[std::string("RTF_") + name + "_stream"] = streamCpu / seconds;
        }
    }
}

// The variable exists only so that its initialiser runs: it registers the option sets before main,
// in time for RunSpecifiedBenchmarks.
const int registered = [] {
    const std::pair<const char *, std::map<std::string, std::string>> sets[] = {
        {"pocketsphinx_defaults", {}},
        {"no_fwdflat_no_bestpath", {{"-fwdflat", "no"}, {"-bestpath", "no"}}},
        {"no_fwdflat_no_bestpath_no_remove_silence", {{"-fwdflat", "no"}, {"-bestpath", "no"}, {"-remove_silence", "no"}}},
        {"engine_defaults", defaultPocketSphinxOptions()},
    };
    for (const auto &[name, options] : sets)
        benchmark::RegisterBenchmark((std::string("DecoderOptions/") + name).c_str(), DecoderOptions, options)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    return 0;
}();

} // namespace

int main(int argc, char **argv)
{
    return TessaryBench::runBenchmarks(argc, argv, [](const std::string &argument) {
        if (argument.rfind("--session-seconds=", 0) != 0)
            return false;
        sessionSeconds = std::stod(argument.substr(18));
        return true;
    });
}
