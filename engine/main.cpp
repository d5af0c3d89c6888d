// tessary-engine <configuration-file> <audio-dir> <port | fd:N>
// tessary-engine --convert <checkpoint-folder> <model-file> [--type q8_0|q5_1|f16]
//
// Loads the recogniser named by the configuration in the background and
// serves it on 127.0.0.1:<port> (see EngineServer.h; 0 for any free port),
// or on the listening socket its parent handed it as descriptor N
// (LoopbackListener: the application's way, with no moment when another
// socket could take the port), to the holder of the
// secret found in the environment variable TESSARY_ENGINE_SECRET (at least
// 32 characters; removed from the environment at once, so the programs the
// engine runs never see it, and wiped from the process's memory of it). Ends with status 0 on
// SIGTERM or SIGINT, 1 when the port is taken (or the descriptor is not a socket
// listening on 127.0.0.1), 2 on a wrong command line. A
// configuration it cannot use (unreadable, invalid, naming a program or
// models that are not there) or a model that does not load does not end it:
// it keeps serving and /health reports the reason, so the application can
// show it. Everything it reports goes to standard error, the port it serves
// first: "listening on 127.0.0.1:<port>".
//
// With --convert it writes the Whisper model file the engine loads from a
// folder holding a Hugging Face Whisper checkpoint (config.json, vocab.json,
// preprocessor_config.json, model.safetensors), quantised to q8_0 unless told
// otherwise, printing "progress <percent>" lines on standard error; 0 once the
// file is whole, 1 with the reason on standard error, 2 on a wrong command line.

#include "engine/Configuration.h"
#include "engine/EngineServer.h"
#include "engine/Recogniser.h"
#include "engine/WhisperLibrary.h"
#include "http/LoopbackListener.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

using namespace Tessary::Engine;

namespace {

constexpr const char *secretVariable = "TESSARY_ENGINE_SECRET";
constexpr size_t minimumSecretLength = 32;

void report(const std::string &message)
{
    std::fprintf(stderr, "tessary-engine: %s\n", message.c_str());
    std::fflush(stderr);
}

[[noreturn]] void quit(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// Where to serve: a port to bind (0 for any free one), or a listening socket
// handed over.
struct Listening {
    int port = 0;
    std::optional<int> descriptor;
};

std::optional<Listening> parseListening(const std::string &text)
{
    if (const std::optional<int> descriptor = Tessary::Http::LoopbackListener::descriptorNamedBy(text))
        return Listening{0, descriptor};
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int port = std::stoi(text);
    return port <= 65535 ? std::optional(Listening{port, {}}) : std::nullopt;
}

const char *backendName(Configuration::Backend backend)
{
    switch (backend) {
    case Configuration::Backend::pocketsphinx:
        return "pocketsphinx";
    case Configuration::Backend::whisper:
        return "whisper";
    case Configuration::Backend::command:
        break;
    }
    return "command";
}

int convert(int argc, char **argv)
{
    std::string type = "q8_0";
    if (argc == 6 && std::string(argv[4]) == "--type")
        type = argv[5];
    else if (argc != 4) {
        report("usage: tessary-engine --convert <checkpoint-folder> <model-file> [--type q8_0|q5_1|f16]");
        return 2;
    }
    try {
        const TessaryWhisperApi &api = WhisperLibrary::api();
        char *error = nullptr;
        const auto progress = [](int percent, void *) {
            std::fprintf(stderr, "progress %d\n", percent);
            std::fflush(stderr);
        };
        if (api.convert(argv[2], argv[3], type.c_str(), progress, nullptr, &error) != 0) {
            report("cannot convert " + std::string(argv[2]) + ": " + WhisperLibrary::take(error));
            return 1;
        }
    } catch (const RecogniserError &error) {
        report(error.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--convert")
        quit(convert(argc, argv));
    if (argc != 4) {
        report("usage: tessary-engine <configuration-file> <audio-dir> <port | fd:N>");
        return 2;
    }
    const std::optional<Listening> listening = parseListening(argv[3]);
    if (!listening) {
        report(std::string("invalid port: ") + argv[3]);
        return 2;
    }
    char *secretValue = std::getenv(secretVariable);
    const std::string secret = secretValue ? secretValue : "";
    // Wiped where it lies too, so /proc/<pid>/environ does not show it.
    if (secretValue)
        std::memset(secretValue, 0, secret.size());
    ::unsetenv(secretVariable);
    if (secret.size() < minimumSecretLength) {
        report(std::string("the launch secret is missing: set ") + secretVariable);
        return 2;
    }
    Configuration configuration;
    std::string unusable;
    try {
        configuration = Configuration::load(argv[1]);
        configuration.check();
    } catch (const ConfigurationError &error) {
        const std::string what = error.what();
        // load() names the file itself; check() does not.
        unusable = "configuration: " + (what.rfind(argv[1], 0) == 0 ? what : std::string(argv[1]) + ": " + what);
        report(unusable);
        Configuration unused; // never loaded: the engine only answers
        unused.language = configuration.language;
        configuration = unused;
    }

    // Termination requests are taken by this thread alone (sigwait below);
    // the threads started from here on inherit the blocked mask.
    sigset_t termination;
    sigemptyset(&termination);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&termination, signal);
    pthread_sigmask(SIG_BLOCK, &termination, nullptr);

    const std::unique_ptr<Recogniser> recogniser = makeRecogniser(configuration);
    EngineServer server(*recogniser, argv[2], secret);
    server.setLanguage(configuration.language);
    server.describe(backendName(configuration.backend), {}, {});
    if (!unusable.empty())
        server.setFailed(unusable);
    std::string error;
    if (listening->descriptor ? !server.adopt(*listening->descriptor, error) : !server.bind(listening->port, error)) {
        report("cannot listen on " + (listening->descriptor ? std::string(argv[3]) : "127.0.0.1:" + std::string(argv[3]))
               + ": " + error);
        return 1;
    }
    report("listening on 127.0.0.1:" + std::to_string(server.port()));

    std::mutex mutex;
    std::condition_variable served;
    bool serving = true;
    std::thread http([&] {
        server.listen();
        const std::lock_guard lock(mutex);
        serving = false;
        served.notify_all();
    });
    std::thread([&] {
        if (!unusable.empty())
            return;
        const auto started = std::chrono::steady_clock::now();
        try {
            recogniser->load();
        } catch (const std::exception &failure) {
            const std::string reason = std::string("cannot load the model: ") + failure.what();
            report(reason);
            server.setFailed(reason);
            return;
        }
        server.describe(backendName(configuration.backend), recogniser->modelName(), recogniser->languages());
        server.setReady();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        report("model loaded in " + std::to_string(seconds).substr(0, 4) + " s");
    }).detach();

    int signal = 0;
    sigwait(&termination, &signal);
    report(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP"));
    server.stop();
    recogniser->abort();
    // Answers under way get a moment to leave; a decode or a model load that
    // cannot be interrupted does not hold the exit back.
    std::unique_lock lock(mutex);
    if (served.wait_for(lock, std::chrono::seconds(1), [&] { return !serving; })) {
        lock.unlock();
        http.join();
    }
    quit(0);
}
