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

#include "dictation/LiveSegmenter.h"
#include "engine/Configuration.h"
#include "engine/PocketSphinxRecogniser.h"
#include "engine/StreamingSession.h"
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

// Measures the recogniser in this process and the engine as a child process, and puts its figures
// into benchmark counters. Transcribe and WordErrorRate share one recogniser that is loaded at
// first use, while DecoderOptions builds one per option set. The process benchmarks pick a free
// port, spawn the engine, poll /health until it answers 200, take their readings and then end the
// child with SIGTERM and waitpid. DecoderOptions is registered by a static initialiser before main
// runs, and main sets the session length before it starts the benchmarks.
extern char **environ;

using namespace Tessary::Engine;
using Clock = std::chrono::steady_clock;

namespace {

// Common start of the clip paths; readClip appends one of the four-digit numbers below and ".wav".
const std::string librivox = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-";
// These numbers are also the keys of the reference transcriptions, which are the last four
// characters of each utterance id.
const char *clips[] = {"0870", "0880", "0890", "0920", "0930"};
double sessionSeconds = 300;

Audio readClip(const std::string &number)
{
    std::ifstream file(librivox + number + ".wav", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return parseWav(bytes);
}

// `seconds` of speech: the clips one after the other, as often as needed.
Audio speech(double seconds)
{
    // The clips are appended without resampling, so the lengths here are right only while they are
    // 16 kHz themselves.
    Audio all{16000, {}};
    // 5 s gives 80000 samples.
    const size_t wanted = size_t(seconds * 16000);
    while (all.samples.size() < wanted)
        for (const char *clip : clips) {
            const Audio part = readClip(clip);
            all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
        }
    // The loop adds the whole list of clips at a time and so overshoots; this cuts the speech to
    // the exact length, possibly in the middle of a word.
    all.samples.resize(wanted);
    return all;
}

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

// The kernel gives VmRSS in kB. For "VmRSS:   204800 kB", substr(6) drops the label, stod skips
// the blanks and stops before "kB", and 204800 / 1024 gives 200.
double residentMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    // Reached when the status file can't be opened, as for a process that is gone, or has no VmRSS
    // line.
    return 0;
}

using TessaryEngineTest::freePort;

// Splits at runs of white space. Case and punctuation are kept, so the comparison in editDistance
// is exact.
std::vector<std::string> words(const std::string &text)
{
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

// Fewest words to drop, insert or replace to turn `a` into `b`, holding one row of the table at a
// time. For "the cat sat" against "the cat" the row goes from {0,1,2} through {1,0,1} and {2,1,0}
// to {3,2,1}, and the last cell gives 1.
size_t editDistance(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    // Before any word of `a` is taken, reaching the first j words of `b` costs j insertions.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // The new row overwrites the old one in place, yet each cell still needs the old values
        // above it and to its upper left.
        std::vector<size_t> previous = row;
        row[0] = i;
        // The three candidates are dropping a word of `a`, inserting a word of `b`, and pairing
        // the two words, which costs 0 if they are equal and 1 if not.
        for (size_t j = 1; j <= b.size(); ++j)
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
    }
    return row[b.size()];
}

void Transcribe(benchmark::State &state)
{
    // The speech is built and the model loaded before the loop, so neither counts as decoding
    // time.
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
    // Three passes over 5 s of audio that take 6 s of CPU time in all give 6 / (3 × 5) = 0.4;
    // below 1 is faster than real time.
    state.counters["RTF_cpu"] = computing / (double(state.iterations()) * audio.seconds());
}
// A fixed count stops Google Benchmark from repeating the decode until its own minimum time is
// reached.
BENCHMARK(Transcribe)->Arg(5)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Transcribe)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Resample30s48k(benchmark::State &state)
{
    // The 48 kHz input is made from the 16 kHz clips outside the loop, so only the way back down
    // is timed.
    const Audio audio = resample(speech(30), 48000);
    for (auto _ : state)
        benchmark::DoNotOptimize(resample(audio, 16000));
}
BENCHMARK(Resample30s48k)->Unit(benchmark::kMillisecond);

// Handed to the child in its environment and sent by the client as bearer token; both must come
// from this one constant to match.
const std::string launchSecret(64, 's');

// tessary-engine on `port` serving `folder`, its log discarded.
pid_t spawnEngine(const std::string &folder, int port)
{
    // argv takes pointers to writable characters, so the arguments live in local strings that last
    // until posix_spawn has returned.
    std::string program = TESSARY_ENGINE_EXECUTABLE, configuration = TESSARY_ENGINE_CONFIGURATION,
                audio = folder, portText = std::to_string(port);
    char *argv[] = {program.data(), configuration.data(), audio.data(), portText.data(), nullptr};
    // Placed ahead of the inherited variables, so a lookup that stops at the first match finds
    // this value even if the parent has a variable of the same name.
    std::vector<std::string> variables{"TESSARY_ENGINE_SECRET=" + launchSecret};
    for (char **variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    // Pointers are taken only once `variables` is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard error is redirected; standard output stays that of the benchmark.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The caller owns the child and has to end and reap it, as both process benchmarks do.
    return pid;
}

httplib::Client engineClient(int port)
{
    httplib::Client client("127.0.0.1", port);
    // In seconds. EngineProcess raises it, since there a single request decodes the whole
    // session's audio.
    client.set_read_timeout(120);
    client.set_bearer_token_auth(launchSecret.c_str());
    return client;
}

void waitUntilReady(httplib::Client &client)
{
    for (;;) {
        auto result = client.Get("/health");
        // The result is empty while nothing listens on the port yet, so a refused connection just
        // leads to another try.
        if (result && result->status == 200)
            break;
        // The polling step also limits precision: ready_s can be about 10 ms late.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void writeWav(const std::string &path, const Audio &audio)
{
    const std::vector<uint8_t> bytes = encodeWav(audio);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is sent to the engine.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// `audio` sent as a listening session sends it: a pass every 0.45 s of audio
// commits what the live segmenter cuts, then sends the growing tail.
void sendAsSession(httplib::Client &client, const std::string &folder, const Audio &audio, const std::string &stream)
{
    Tessary::LiveSegmenter segmenter(audio.sampleRate);
    std::vector<float> samples;
    // The segmenter takes floats in -1 to 1: 16384 becomes 0.5 and -32768 becomes -1. The audio
    // sent to the engine is cut from the original integers.
    for (int16_t sample : audio.samples)
        samples.push_back(float(sample) / 32768.0f);
    // One request for one range of the recording. The same file name serves every call, which
    // works because Post returns only after the reply, and the file is removed before the next one
    // is written.
    const auto send = [&](Tessary::SampleRange range) {
        if (range.isEmpty())
            return std::string();
        const std::string path = folder + "/part.wav";
        writeWav(path, {audio.sampleRate, std::vector<int16_t>(audio.samples.begin() + range.lowerBound,
                                                              audio.samples.begin() + range.upperBound)});
        // The path and stream name are pasted in without JSON escaping, so they must hold no
        // quotes or backslashes. `start` is the range's position in the whole recording, in
        // samples.
        auto result = client.Post("/transcribe",
                                  "{\"path\":\"" + path + "\",\"stream\":\"" + stream +
                                      "\",\"start\":" + std::to_string(range.lowerBound) + "}",
                                  "application/json");
        ::unlink(path.c_str());
        return result && result->status == 200 ? result->body : std::string();
    };
    const auto total = qsizetype(samples.size());
    for (qsizetype count = 0; count < total;) {
        // At 16 kHz a pass adds 7200 samples. One second is heard as 7200, 14400 and then 16000,
        // where min stops at the end.
        count = std::min(total, count + qsizetype(0.45 * audio.sampleRate));
        if (const auto range = segmenter.segmentToCommit(std::span<const float>(samples.data(), size_t(count)))) {
            send(*range);
            // Only the position matters here, so the text is left empty. The commit has to come
            // before tail(), so that the tail is taken with the cut already known.
            segmenter.commit(QString(), range->upperBound);
        }
        send(segmenter.tail(count));
    }
}

void EngineProcess(benchmark::State &state)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/tessary-bench-XXXXXX";
    ::mkdtemp(folder);
    const std::string wav = std::string(folder) + "/speech.wav";
    const Audio long_ = speech(sessionSeconds);
    writeWav(wav, long_);

    for (auto _ : state) {
        const int port = freePort();
        // Started before the spawn, so ready_s includes starting the process.
        const auto started = Clock::now();
        const pid_t pid = spawnEngine(folder, port);
        httplib::Client client = engineClient(port);
        client.set_read_timeout(1200);
        waitUntilReady(client);
        state.counters["ready_s"] = std::chrono::duration<double>(Clock::now() - started).count();
        state.counters["rss_loaded_MB"] = residentMegabytes(pid);
        // The readings follow one process through its life, so their order matters: the session's
        // figure must be taken before the plain file adds its own memory use.
        sendAsSession(client, folder, long_, "bench");
        state.counters["rss_after_session_MB"] = residentMegabytes(pid);
        // Without "stream" and "start" this is the plain-file request, for the same audio the
        // session has just sent in pieces.
        client.Post("/transcribe", "{\"path\":\"" + wav + "\"}", "application/json");
        state.counters["rss_after_file_MB"] = residentMegabytes(pid);
        // The engine reloads its recogniser once idle after a long decode.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        state.counters["rss_idle_after_file_MB"] = residentMegabytes(pid);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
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
    const int port = freePort();
    const pid_t pid = spawnEngine(folder, port);
    httplib::Client client = engineClient(port);
    waitUntilReady(client);

    // The slow clients live on their own thread; a dripping connection the
    // engine has cut is opened again, so the pressure lasts.
    std::atomic<bool> done{false};
    // This thread alone owns both lists of descriptors. `port` and `done` are captured by
    // reference, so it must be joined before the function returns.
    std::thread pressure([&] {
        std::vector<int> idle, dripping;
        for (int i = 0; i < 40; ++i)
            idle.push_back(connectTo(port));
        for (int i = 0; i < 40; ++i)
            dripping.push_back(connectTo(port));
        for (int round = 0; !done; ++round) {
            for (int &fd : dripping) {
                // The first round sends the request line and later rounds one header line each.
                // The blank line that would end the headers is not sent, so the request stays
                // unfinished.
                const char *line = round == 0 ? "GET /health HTTP/1.1\r\n" : "X-Drip: 1\r\n";
                // Without MSG_NOSIGNAL, writing to a connection the engine has closed would raise
                // SIGPIPE and end the benchmark.
                if (::send(fd, line, std::strlen(line), MSG_NOSIGNAL) < 0) {
                    ::close(fd);
                    fd = connectTo(port);
                }
            }
            for (int &fd : idle) {
                char byte;
                // A non-blocking recv returns 0 when the other side has closed the connection, and
                // -1 while it is open with nothing to read.
                if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) {
                    ::close(fd);
                    fd = connectTo(port);
                }
            }
            // Two seconds between rounds, slept in steps of 100 ms so that join() does not wait
            // long once `done` is set.
            for (int i = 0; i < 20 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int fd : idle)
            ::close(fd);
        for (int fd : dripping)
            ::close(fd);
    });
    // Gives the thread time to open its 80 connections before the first request is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i) {
            const auto started = Clock::now();
            auto result = client.Get("/health");
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            if (!result || result->status != 200)
                state.SkipWithError("/health failed");
            // With this pause the 40 requests spread over at least 4 s, so they meet later rounds
            // of header lines too. The pauses count in the benchmark's own time, which is why the
            // counters hold the result.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    done = true;
    // Joining also closes the slow connections before the engine is told to stop.
    pressure.join();
    std::sort(times.begin(), times.end());
    // With 40 times this is index 20, the upper of the two middle values.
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
        // In "<s> he was </s> (x-0870)" the end tag is at 11. Starting at 4 skips "<s> ", and a
        // length of 11 - 5 = 6 also leaves out the blank before the tag, which gives "he was"
        // under the key "0870".
        reference[id.substr(id.size() - 4)] = line.substr(4, line.find("</s>") - 5);
    }
    for (auto _ : state) {
        size_t errors = 0, total = 0;
        for (const char *clip : clips) {
            const auto expected = words(reference[clip]);
            errors += editDistance(expected, words(recogniser().transcribe(readClip(clip))));
            total += expected.size();
        }
        // Errors and words are summed over the clips before dividing, so longer clips weigh more:
        // 3 errors in 60 words give 5. Inserted words count as errors, so the figure can pass 100.
        state.counters["WER_percent"] = 100.0 * double(errors) / double(total);
    }
}
BENCHMARK(WordErrorRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Speech from espeak-ng (en-us+klatt2 voice) and its text.
std::vector<std::pair<Audio, std::string>> syntheticSpeech()
{
    // Lower case without punctuation, because words are compared exactly.
    const char *sentences[] = {
        "please call the office before noon on friday",
        "we will meet in the small room after lunch",
        "the report is ready and the numbers look good",
        "send the draft to my team by tomorrow morning",
        "remind me to buy bread and milk on the way home",
        "the train leaves at seven so we should go now",
    };
    std::vector<std::pair<Audio, std::string>> all;
    char folder[] = "/tmp/tessary-espeak-XXXXXX";
    ::mkdtemp(folder);
    const std::string path = std::string(folder) + "/s.wav";
    for (const char *sentence : sentences) {
        std::string program = "espeak-ng", voice = "-v", name = "en-us+klatt2", out = "-w", file = path, text = sentence;
        char *argv[] = {program.data(), voice.data(), name.data(), out.data(), file.data(), text.data(), nullptr};
        pid_t pid = 0;
        // posix_spawnp searches PATH. A sentence whose program can't be started is left out of the
        // set.
        if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
            continue;
        ::waitpid(pid, nullptr, 0);
        std::ifstream wav(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
        // Brought to the 16 kHz of the recorded clips, whatever rate espeak-ng writes; the step of
        // 7200 samples in DecoderOptions depends on it.
        all.emplace_back(resample(parseWav(bytes), 16000), sentence);
    }
    ::unlink(path.c_str());
    ::rmdir(folder);
    return all;
}

std::map<std::string, std::string> clipReferences()
{
    std::map<std::string, std::string> reference;
    std::ifstream transcription("/usr/share/pocketsphinx/test/data/librivox/transcription");
    for (std::string line; std::getline(transcription, line);) {
        const auto open = line.rfind('(');
        // Takes what lies between the last pair of parentheses: the length is two short of the
        // rest of the line, one for each parenthesis.
        const std::string id = line.substr(open + 1, line.size() - open - 2);
        reference[id.substr(id.size() - 4)] = line.substr(4, line.find("</s>") - 5);
    }
    return reference;
}

void DecoderOptions(benchmark::State &state, std::map<std::string, std::string> options)
{
    const Configuration::PocketSphinx model = Configuration::load(TESSARY_ENGINE_CONFIGURATION).pocketsphinx;
    // Model files come from the configuration, but the options are replaced by the set under test,
    // so each set needs a recogniser of its own.
    PocketSphinxRecogniser recogniser({model.hmm, model.lm, model.dict, std::move(options)});
    recogniser.load();
    std::vector<std::pair<Audio, std::string>> recorded;
    const auto references = clipReferences();
    for (const char *clip : clips)
        recorded.emplace_back(readClip(clip), references.at(clip));
    // Static, so espeak-ng runs once and the option sets are compared on the same audio.
    static const auto synthetic = syntheticSpeech();

    for (auto _ : state) {
        // Gives each utterance a stream name of its own, so no stream continues another's audio.
        int session = 0;
        using Set = const std::vector<std::pair<Audio, std::string>> *;
        for (const auto &[set, name] : {std::pair<Set, const char *>{&recorded, "clips"}, {&synthetic, "espeak"}}) {
            size_t wholeErrors = 0, streamErrors = 0, total = 0;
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
                    // 7200 samples are 0.45 s at 16 kHz; min makes the last pass end with the
                    // audio.
                    count = std::min(audio.samples.size(), count + 7200);
                    // Each pass hands over everything heard so far, from sample 0. Making this
                    // copy falls within the streaming CPU time.
                    const Audio heard{audio.sampleRate, std::vector<int16_t>(audio.samples.begin(),
                                                                             audio.samples.begin() + long(count))};
                    // Overwritten at each pass, so what is scored is the text of the last one,
                    // which has heard the whole utterance.
                    streamed = streams.transcribe(heard, StreamPlace{"s" + std::to_string(session), 0});
                }
                streamCpu += threadSeconds() - started;
                ++session;
                wholeErrors += editDistance(words(reference), words(whole));
                streamErrors += editDistance(words(reference), words(streamed));
                total += words(reference).size();
                seconds += audio.seconds();
            }
            state.counters[std::string("WER_") + name + "_whole"] = 100.0 * double(wholeErrors) / double(total);
            state.counters[std::string("WER_") + name + "_stream"] = 100.0 * double(streamErrors) / double(total);
            // CPU seconds per second of audio, summed over the set.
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
    // The program's own option is taken out first, as ReportUnrecognizedArguments would reject it.
    // Index 0, the program name, is kept because Initialize expects it.
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--session-seconds=", 0) == 0)
            sessionSeconds = std::stod(argument.substr(18));
        else
            rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    // Removes the flags it knows and lowers `count`; whatever is left is unknown and ends the run
    // with 1.
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
