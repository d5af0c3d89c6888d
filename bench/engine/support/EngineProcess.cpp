/*
 * Runs the engine as a child process, measures it from outside through /proc, and plays recorded
 * audio to it over HTTP. The constructor opens the listening socket, notes its port and spawns the
 * program with that socket; client() connects to the port, and waitUntilReady() has to return
 * before the figures describe a loaded recogniser. The process id set by the spawn serves the
 * measurements and the destructor, which waits for the child to end.
 */
#include "EngineProcess.h"

#include "Speech.h"
#include "dictation/LiveSegmenter.h"
#include "http/LoopbackListener.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace TessaryBench {

namespace {

// One constant goes into the child's environment and into each client's bearer token, so both
// sides hold the same value.
const std::string launchSecret(64, 's');

double statusMegabytes(pid_t pid, const std::string &field)
{
    // A line such as "VmRSS: 204800 kB" gives 200: stod skips the blanks and stops at the unit. A
    // missing file or field gives 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) / 1024;
    return 0;
}

} // namespace

EngineProcess::EngineProcess(const std::string &executable, const std::string &configuration, const std::string &folder)
{
    // Handed its socket already listening, as the application hands it.
    const std::optional<Tessary::Http::LoopbackListener> listener = Tessary::Http::LoopbackListener::open();
    if (!listener)
        throw std::runtime_error(std::string("no loopback port: ") + std::strerror(errno));
    listening = listener->port();
    std::string program = executable, configurationPath = configuration, audio = folder,
                portText = Tessary::Http::LoopbackListener::argument();
    char *argv[] = {program.data(), configurationPath.data(), audio.data(), portText.data(), nullptr};
    std::vector<std::string> variables{"TESSARY_ENGINE_SECRET=" + launchSecret};
    for (char **variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    // Pointers are taken only once `variables` has stopped growing, since a reallocation would
    // move the strings they point into.
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, listener->descriptor(), Tessary::Http::LoopbackListener::handedDescriptor);
    ::posix_spawn(&process, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
}

EngineProcess::~EngineProcess()
{
    ::kill(process, SIGTERM);
    ::waitpid(process, nullptr, 0);
}

httplib::Client EngineProcess::client(int readSeconds) const
{
    httplib::Client client("127.0.0.1", listening);
    client.set_read_timeout(readSeconds);
    client.set_bearer_token_auth(launchSecret.c_str());
    return client;
}

void EngineProcess::waitUntilReady() const
{
    httplib::Client health = client();
    // A refused connection and a status other than 200 are retried alike, without a limit on the
    // tries; the 10 ms pause bounds how finely a start-up time can be measured.
    for (;;) {
        auto result = health.Get("/health");
        if (result && result->status == 200)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

double EngineProcess::residentMegabytes() const
{
    return statusMegabytes(process, "VmRSS:");
}

double EngineProcess::peakResidentMegabytes() const
{
    return statusMegabytes(process, "VmHWM:");
}

double EngineProcess::cpuSeconds() const
{
    // Fields 14 and 15 of /proc/<pid>/stat, after the parenthesised name.
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The name may itself hold spaces or parentheses, hence the search for the last one. Skipping
    // ") " leaves field 3 in front, so the count starts at 3.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

void sendAsSession(httplib::Client &client, const std::string &folder, const Tessary::Engine::Audio &audio,
                   const std::string &stream)
{
    Tessary::LiveSegmenter segmenter(audio.sampleRate);
    std::vector<float> samples;
    // -32768 becomes -1.0 and 16384 becomes 0.5. Only the segmenter reads these floats; the parts
    // sent are cut from the original integers.
    for (int16_t sample : audio.samples)
        samples.push_back(float(sample) / 32768.0f);
    const auto send = [&](Tessary::SampleRange range) {
        if (range.isEmpty())
            return std::string();
        // One file name serves every part, because Post blocks until the answer is in and the file
        // is removed before the next is written.
        const std::string path = folder + "/part.wav";
        writeWav(path, {audio.sampleRate, std::vector<int16_t>(audio.samples.begin() + range.lowerBound,
                                                              audio.samples.begin() + range.upperBound)});
        auto result = client.Post("/transcribe",
                                  "{\"path\":\"" + path + "\",\"stream\":\"" + stream +
                                      "\",\"start\":" + std::to_string(range.lowerBound) + "}",
                                  "application/json");
        ::unlink(path.c_str());
        return result && result->status == 200 ? result->body : std::string();
    };
    const auto total = qsizetype(samples.size());
    for (qsizetype count = 0; count < total;) {
        // At 16000 Hz a pass adds 7200 samples, so one second of audio is covered by counts of
        // 7200, 14400 and 16000, the last held back by min.
        count = std::min(total, count + qsizetype(0.45 * audio.sampleRate));
        if (const auto range = segmenter.segmentToCommit(std::span<const float>(samples.data(), size_t(count)))) {
            send(*range);
            segmenter.commit(QString(), range->upperBound);
        }
        send(segmenter.tail(count));
    }
}

} // namespace TessaryBench
