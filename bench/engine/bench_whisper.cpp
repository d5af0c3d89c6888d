// Whisper's accuracy, speed and size, one model file at a time, on the
// processors it is given (scripts/bench's figures come from two: taskset -c 0,1).
// Models: ggml-<size>-<type>.bin in $TESSARY_MODELS_DIR, else in
// $XDG_CACHE_HOME/tessary-tests/models (~/.cache when unset); a model absent
// is skipped with a message. Per model:
//  - Recognition/<model>/fitted: the model's load time; the word error rate
//    of twenty French dictation sentences (french-sentences.txt) spoken by
//    espeak-ng in each voice of `frenchVoices`, voice by voice and together
//    (WER_fr), and in espeak-ng's default French voice apart
//    (WER_fr_default_voice); of the five recorded LibriVox clips (WER_en);
//    real-time factors (decode time ÷ audio length, wall clock and the
//    process's CPU time, every thread) and the mean time a French sentence
//    takes (about what a live preview of it costs);
//  - Recognition/<model>/whole: the same for the encoder run on its whole
//    30 s window, on the clips and the first French voice alone;
//  - Silence/<model>: 8 s of digital silence, of faint pink noise, and a
//    cough-like burst in a quiet room: what came out is printed, the words
//    counted;
//  - EngineProcess/<model>: the tessary-engine program with a Whisper
//    engine.json: time until /health answers 200, resident memory then,
//    at its peak during a listening session of --session-seconds (30 by
//    default) of recorded speech sent as the application sends it, and
//    after a file of --file-seconds (360 by default), with that file's
//    real-time factors.
// Own options, before Google Benchmark's: --session-seconds=N,
// --file-seconds=N, --french-voices=VOICE:RATE,… (in place of frenchVoices),
// --show-transcripts (each transcript with its errors, on standard error).

#include "engine/Configuration.h"
#include "engine/WhisperRecogniser.h"
#include "support/BenchmarkMain.h"
#include "support/EngineProcess.h"
#include "support/Speech.h"
#include "support/WordErrors.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace Tessary::Engine;
using namespace TessaryBench;
using Clock = std::chrono::steady_clock;

namespace {

double sessionSeconds = 30;
double fileSeconds = 360;
bool showTranscripts = false;

struct ModelFile {
    std::string size, type;
    std::string name() const { return size + "-" + type; }
};
const ModelFile models[] = {
    {"tiny", "q8_0"}, {"base", "q8_0"}, {"small", "q8_0"}, {"small", "q5_1"}, {"medium", "q8_0"},
};

std::string modelsFolder()
{
    if (const char *folder = std::getenv("TESSARY_MODELS_DIR"); folder && *folder)
        return folder;
    const char *cache = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    const std::string base = cache && *cache ? cache : std::string(home ? home : "") + "/.cache";
    return base + "/tessary-tests/models";
}

std::string modelPath(const ModelFile &model)
{
    return modelsFolder() + "/ggml-" + model.name() + ".bin";
}

// espeak-ng voices for French dictation: its French with the Klatt
// synthesiser (klatt, klatt3) and a female variant (f4), slower than its
// default 175 words a minute, as a person dictating speaks. Its default voice,
// fast and flat, is measured apart (WER_fr_default_voice).
struct Voice {
    std::string name;
    int wordsPerMinute;
    std::string label() const
    {
        std::string text = name + "_" + std::to_string(wordsPerMinute);
        for (char &c : text)
            if (c == '+')
                c = '_';
        return text;
    }
};
std::vector<Voice> frenchVoices{{"fr+klatt", 140}, {"fr+klatt3", 120}, {"fr+f4", 120}};
const Voice defaultFrenchVoice{"fr", 175};

// "fr+klatt3:120,fr+f4:120": voices and their rates.
std::vector<Voice> parseVoices(const std::string &list)
{
    std::vector<Voice> voices;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        const auto colon = item.find(':');
        voices.push_back({item.substr(0, colon), colon == std::string::npos ? 175 : std::stoi(item.substr(colon + 1))});
    }
    return voices;
}

const std::vector<std::string> &frenchSentences()
{
    static const std::vector<std::string> sentences = linesOf(TESSARY_FRENCH_SENTENCES);
    return sentences;
}

const std::vector<Utterance> &spokenFrench(const Voice &voice)
{
    static std::map<std::string, std::vector<Utterance>> spoken;
    std::vector<Utterance> &utterances = spoken[voice.label()];
    if (utterances.empty())
        for (const std::string &sentence : frenchSentences())
            utterances.push_back({spokenByEspeak(sentence, voice.name, voice.wordsPerMinute), sentence});
    return utterances;
}

const std::vector<Utterance> &englishClips()
{
    static const std::vector<Utterance> clips = recordedClips();
    return clips;
}

double processSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Word errors and decoding time over a set of recordings.
struct Scored {
    WordErrors errors;
    double audioSeconds = 0, wallSeconds = 0, cpuSeconds = 0;
    size_t utterances = 0;

    void add(const Scored &other)
    {
        errors.errors += other.errors.errors;
        errors.words += other.errors.words;
        audioSeconds += other.audioSeconds;
        wallSeconds += other.wallSeconds;
        cpuSeconds += other.cpuSeconds;
        utterances += other.utterances;
    }
};

Scored decodeAll(Recogniser &recogniser, const std::vector<Utterance> &utterances, const std::string &language,
                 const std::string &label)
{
    Scored scored;
    DecodeHints hints;
    hints.language = language;
    for (const Utterance &utterance : utterances) {
        const auto started = Clock::now();
        const double cpuStarted = processSeconds();
        const std::string heard = recogniser.transcribe(utterance.audio, nullptr, hints);
        scored.cpuSeconds += processSeconds() - cpuStarted;
        scored.wallSeconds += seconds(Clock::now() - started);
        scored.audioSeconds += utterance.audio.seconds();
        ++scored.utterances;
        const size_t errors = scored.errors.add(utterance.text, heard);
        if (showTranscripts)
            std::fprintf(stderr, "[%s] %zu error(s): %s\n    heard: %s\n", label.c_str(), errors, utterance.text.c_str(),
                         heard.c_str());
    }
    return scored;
}

void setRates(benchmark::State &state, const std::string &suffix, const Scored &scored)
{
    state.counters["RTF" + suffix] = scored.wallSeconds / scored.audioSeconds;
    state.counters["RTF_cpu" + suffix] = scored.cpuSeconds / scored.audioSeconds;
}

bool skippedWithoutModel(benchmark::State &state, const ModelFile &model)
{
    if (std::filesystem::exists(modelPath(model)))
        return false;
    state.SkipWithError((modelPath(model) + " absent: convert it with tessary-engine --convert").c_str());
    return true;
}

Configuration::Whisper whisperConfiguration(const ModelFile &model, bool fittedWindow)
{
    Configuration::Whisper configuration;
    configuration.model = modelPath(model);
    configuration.fittedWindow = fittedWindow;
    return configuration;
}

void Recognition(benchmark::State &state, ModelFile model, bool fittedWindow)
{
    if (skippedWithoutModel(state, model))
        return;
    for (auto _ : state) {
        WhisperRecogniser recogniser(whisperConfiguration(model, fittedWindow), "fr");
        const auto loading = Clock::now();
        recogniser.load();
        state.counters["load_s"] = seconds(Clock::now() - loading);

        const std::string tag = model.name() + (fittedWindow ? "/fitted" : "/whole");
        Scored french;
        // The whole window costs several times as much: one voice tells.
        const size_t voices = fittedWindow ? frenchVoices.size() : 1;
        for (size_t i = 0; i < voices; ++i) {
            const Scored voice = decodeAll(recogniser, spokenFrench(frenchVoices[i]), "fr", tag + " " + frenchVoices[i].label());
            state.counters["WER_fr_" + frenchVoices[i].label()] = voice.errors.percent();
            french.add(voice);
        }
        state.counters["WER_fr"] = french.errors.percent();
        state.counters["ms_per_fr_sentence"] = 1000 * french.wallSeconds / double(french.utterances);
        setRates(state, "_fr", french);
        if (fittedWindow) {
            const Scored flat = decodeAll(recogniser, spokenFrench(defaultFrenchVoice), "fr", tag + " default voice");
            state.counters["WER_fr_default_voice"] = flat.errors.percent();
        }
        const Scored english = decodeAll(recogniser, englishClips(), "en", tag + " clips");
        state.counters["WER_en"] = english.errors.percent();
        setRates(state, "_en", english);
    }
}

// `seconds` of faint pink noise (Paul Kellet's filter over white noise),
// its level about -55 dB below full scale.
Audio pinkNoise(double length)
{
    std::mt19937 random(7);
    std::normal_distribution<double> white(0, 1);
    Audio audio{16000, std::vector<int16_t>(size_t(length * 16000))};
    double b0 = 0, b1 = 0, b2 = 0;
    for (int16_t &sample : audio.samples) {
        const double w = white(random);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        sample = int16_t(std::lround((b0 + b1 + b2 + w * 0.1848) * 0.25 * 32768 * 0.0018));
    }
    return audio;
}

// A cough: two bursts of loud noise, each a fast attack and a decay of
// about 0.15 s, low-pass filtered, in 3 s of the faint noise.
Audio cough()
{
    Audio audio = pinkNoise(3);
    std::mt19937 random(11);
    std::normal_distribution<double> white(0, 1);
    for (const double at : {1.0, 1.35}) {
        double low = 0;
        const size_t begin = size_t(at * 16000);
        for (size_t i = 0; i < size_t(0.3 * 16000); ++i) {
            const double t = double(i) / 16000;
            const double envelope = std::min(1.0, t / 0.01) * std::exp(-t / 0.07);
            low += 0.3 * (white(random) - low);
            const double sample = audio.samples[begin + i] + envelope * low * 0.5 * 32767;
            audio.samples[begin + i] = int16_t(std::clamp(sample, -32768.0, 32767.0));
        }
    }
    return audio;
}

void Silence(benchmark::State &state, ModelFile model)
{
    if (skippedWithoutModel(state, model))
        return;
    const std::pair<const char *, Audio> quiet[] = {
        {"digital_silence", Audio{16000, std::vector<int16_t>(8 * 16000)}},
        {"pink_noise", pinkNoise(8)},
        {"cough", cough()},
    };
    for (auto _ : state) {
        WhisperRecogniser recogniser(whisperConfiguration(model, true), "fr");
        recogniser.load();
        for (const auto &[name, audio] : quiet)
            for (const char *language : {"fr", "en"}) {
                DecodeHints hints;
                hints.language = language;
                const std::string heard = recogniser.transcribe(audio, nullptr, hints);
                std::fprintf(stderr, "[%s] %s (%s): \"%s\"\n", model.name().c_str(), name, language, heard.c_str());
                state.counters[std::string("words_") + name + "_" + language] = double(scoredWords(heard).size());
            }
    }
}

void EngineProcess(benchmark::State &state, ModelFile model)
{
    if (skippedWithoutModel(state, model))
        return;
    char folder[] = "/tmp/tessary-bench-XXXXXX";
    ::mkdtemp(folder);
    const std::string configuration = std::string(folder) + "/engine.json";
    std::ofstream(configuration) << R"({"backend": "whisper", "language": "en", "whisper": {"model": ")"
                                 << modelPath(model) << "\"}}\n";
    const std::string wav = std::string(folder) + "/speech.wav";
    const Audio file = recordedSpeech(fileSeconds);
    writeWav(wav, file);
    const Audio session = recordedSpeech(sessionSeconds);

    for (auto _ : state) {
        const auto started = Clock::now();
        const TessaryBench::EngineProcess engine(TESSARY_ENGINE_EXECUTABLE, configuration, folder);
        httplib::Client client = engine.client(3600);
        engine.waitUntilReady();
        state.counters["ready_s"] = seconds(Clock::now() - started);
        state.counters["rss_loaded_MB"] = engine.residentMegabytes();
        sendAsSession(client, folder, session, "bench");
        state.counters["rss_peak_session_MB"] = engine.peakResidentMegabytes();
        state.counters["rss_after_session_MB"] = engine.residentMegabytes();
        const auto decoding = Clock::now();
        const double cpuStarted = engine.cpuSeconds();
        const auto answer = client.Post("/transcribe", "{\"path\":\"" + wav + "\"}", "application/json");
        if (!answer || answer->status != 200)
            state.SkipWithError("the file's transcription failed");
        state.counters["RTF_file"] = seconds(Clock::now() - decoding) / file.seconds();
        state.counters["RTF_cpu_file"] = (engine.cpuSeconds() - cpuStarted) / file.seconds();
        state.counters["rss_after_file_MB"] = engine.residentMegabytes();
        state.counters["rss_peak_MB"] = engine.peakResidentMegabytes();
    }
    ::unlink(wav.c_str());
    ::unlink(configuration.c_str());
    ::rmdir(folder);
}

const int registered = [] {
    for (const ModelFile &model : models) {
        const auto add = [&](const std::string &name, auto function, auto... arguments) {
            benchmark::RegisterBenchmark(name.c_str(), function, model, arguments...)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        add("Recognition/" + model.name() + "/fitted", Recognition, true);
        // The window's worth is measured on the models a laptop runs.
        if (model.type == "q8_0" && model.size != "medium")
            add("Recognition/" + model.name() + "/whole", Recognition, false);
        add("Silence/" + model.name(), Silence);
        add("EngineProcess/" + model.name(), EngineProcess);
    }
    return 0;
}();

} // namespace

int main(int argc, char **argv)
{
    return TessaryBench::runBenchmarks(argc, argv, [](const std::string &argument) {
        if (argument.rfind("--session-seconds=", 0) == 0)
            sessionSeconds = std::stod(argument.substr(18));
        else if (argument.rfind("--file-seconds=", 0) == 0)
            fileSeconds = std::stod(argument.substr(15));
        else if (argument.rfind("--french-voices=", 0) == 0)
            frenchVoices = parseVoices(argument.substr(16));
        else if (argument == "--show-transcripts")
            showTranscripts = true;
        else
            return false;
        return true;
    });
}
