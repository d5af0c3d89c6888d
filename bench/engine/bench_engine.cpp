// The speech engine's speed and size with the default configuration
// (PocketSphinx, en-us model):
//  - Transcribe/5 and /30: real-time factor (decode time ÷ audio length, wall
//    clock and CPU) of recorded speech from the model's test data, 5 s and
//    30 s long;
//  - Resample30s48k: 30 s of 48 kHz audio brought to the model's 16 kHz;
//  - EngineProcess: the tessary-engine program itself: time until /health
//    answers 200, and its resident memory then and after a 30 s request;
//  - WordErrorRate: the five recorded clips against their transcriptions;
//  - HealthUnderSlowClients: time /health takes to answer while 40 idle
//    connections and 40 that send a header line every 2 s are open (target:
//    under 100 ms).

#include "engine/Configuration.h"
#include "engine/PocketSphinxRecogniser.h"
#include "engine/Wav.h"
#include "FreePort.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Tessary::Engine;
using Clock = std::chrono::steady_clock;

namespace {

const std::string librivox = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-";
const char *clips[] = {"0870", "0880", "0890", "0920", "0930"};

Audio readClip(const std::string &number)
{
    std::ifstream file(librivox + number + ".wav", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return parseWav(bytes);
}

// `seconds` of speech: the clips one after the other, as often as needed.
Audio speech(double seconds)
{
    Audio all{16000, {}};
    const size_t wanted = size_t(seconds * 16000);
    while (all.samples.size() < wanted)
        for (const char *clip : clips) {
            const Audio part = readClip(clip);
            all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
        }
    all.samples.resize(wanted);
    return all;
}

double threadSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

PocketSphinxRecogniser &recogniser()
{
    static PocketSphinxRecogniser *loaded = [] {
        auto *r = new PocketSphinxRecogniser(Configuration::load(TESSARY_ENGINE_CONFIGURATION).pocketsphinx);
        r->load();
        return r;
    }();
    return *loaded;
}

double residentMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

using TessaryEngineTest::freePort;

std::vector<std::string> words(const std::string &text)
{
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

size_t editDistance(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        std::vector<size_t> previous = row;
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
    }
    return row[b.size()];
}

void Transcribe(benchmark::State &state)
{
    const Audio audio = speech(double(state.range(0)));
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
    const Audio audio = resample(speech(30), 48000);
    for (auto _ : state)
        benchmark::DoNotOptimize(resample(audio, 16000));
}
BENCHMARK(Resample30s48k)->Unit(benchmark::kMillisecond);

const std::string launchSecret(64, 's');

// tessary-engine on `port` serving `folder`, its log discarded.
pid_t spawnEngine(const std::string &folder, int port)
{
    std::string program = TESSARY_ENGINE_EXECUTABLE, configuration = TESSARY_ENGINE_CONFIGURATION,
                audio = folder, portText = std::to_string(port);
    char *argv[] = {program.data(), configuration.data(), audio.data(), portText.data(), nullptr};
    std::vector<std::string> variables{"TESSARY_ENGINE_SECRET=" + launchSecret};
    for (char **variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

httplib::Client engineClient(int port)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120);
    client.set_bearer_token_auth(launchSecret.c_str());
    return client;
}

void waitUntilReady(httplib::Client &client)
{
    for (;;) {
        auto result = client.Get("/health");
        if (result && result->status == 200)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void EngineProcess(benchmark::State &state)
{
    char folder[] = "/tmp/tessary-bench-XXXXXX";
    ::mkdtemp(folder);
    const std::string wav = std::string(folder) + "/speech.wav";
    const std::vector<uint8_t> bytes = encodeWav(speech(30));
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));

    for (auto _ : state) {
        const int port = freePort();
        const auto started = Clock::now();
        const pid_t pid = spawnEngine(folder, port);
        httplib::Client client = engineClient(port);
        waitUntilReady(client);
        state.counters["ready_s"] = std::chrono::duration<double>(Clock::now() - started).count();
        state.counters["rss_loaded_MB"] = residentMegabytes(pid);
        client.Post("/transcribe", "{\"path\":\"" + wav + "\"}", "application/json");
        state.counters["rss_after_30s_MB"] = residentMegabytes(pid);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    ::unlink(wav.c_str());
    ::rmdir(folder);
}
BENCHMARK(EngineProcess)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int connectTo(int port)
{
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
    const int port = freePort();
    const pid_t pid = spawnEngine(folder, port);
    httplib::Client client = engineClient(port);
    waitUntilReady(client);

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
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::rmdir(folder);
}
BENCHMARK(HealthUnderSlowClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void WordErrorRate(benchmark::State &state)
{
    std::map<std::string, std::string> reference;
    std::ifstream transcription("/usr/share/pocketsphinx/test/data/librivox/transcription");
    for (std::string line; std::getline(transcription, line);) {
        const auto open = line.rfind('(');
        const std::string id = line.substr(open + 1, line.size() - open - 2);
        reference[id.substr(id.size() - 4)] = line.substr(4, line.find("</s>") - 5);
    }
    for (auto _ : state) {
        size_t errors = 0, total = 0;
        for (const char *clip : clips) {
            const auto expected = words(reference[clip]);
            errors += editDistance(expected, words(recogniser().transcribe(readClip(clip))));
            total += expected.size();
        }
        state.counters["WER_percent"] = 100.0 * double(errors) / double(total);
    }
}
BENCHMARK(WordErrorRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
