#include "engine/EngineServer.h"

#include "engine/AudioPath.h"
#include "http/GuardedServer.h"
#include "http/HeaderText.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include <malloc.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace Tessary::Engine {

using Http::GuardedServer;
using Http::lowered;
using Http::mediaType;
using nlohmann::json;

namespace {

constexpr const char *plainText = "text/plain; charset=utf-8";
constexpr const char *bearerPrefix = "Bearer ";

// Equality of two strings in a time that does not depend on where they differ.
bool sameSecret(const std::string &given, const std::string &expected)
{
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i % std::max<size_t>(expected.size(), 1)]);
    return difference == 0 && !expected.empty();
}

// The engine's own checks on a request's head, after the HTTP layer's:
// exactly one Host header naming one of `hosts` (400 when several, 403 when
// another: a web page that renamed its own host to 127.0.0.1 still sends its
// own name), then "Authorization: Bearer <secret>" (401, compared in
// constant time). The status and reason of a refusal, else none.
std::optional<Http::Refusal> screenRequest(const httplib::Request &request, const std::vector<std::string> &hosts,
                                           const std::string &secret)
{
    if (request.get_header_value_count("Host") != 1)
        return Http::Refusal{400, "host_count", "exactly one Host header is required"};
    if (std::find(hosts.begin(), hosts.end(), lowered(request.get_header_value("Host"))) == hosts.end())
        return Http::Refusal{403, "other_host", "unexpected Host header"};
    const std::string authorization = request.get_header_value("Authorization");
    const bool bearer = request.get_header_value_count("Authorization") == 1
        && authorization.compare(0, std::strlen(bearerPrefix), bearerPrefix) == 0;
    if (!bearer || !sameSecret(authorization.substr(std::min(authorization.size(), std::strlen(bearerPrefix))), secret))
        return Http::Refusal{401, "unauthenticated", "the launch secret is missing or wrong"};
    return std::nullopt;
}

// The HTTP layer's settings for the engine's one client, the application of
// the same user: other local users are closed unread; idle connections wait
// without a thread and the oldest make room for new ones (the application's
// newest request is the one that matters); a request has 2 s in all.
const GuardedServer::Options httpOptions{
    .workers = 64,
    .connections = 256,
    .whenFull = GuardedServer::WhenFull::closeOldest,
    .perClient = 0,
    .ownerOnly = true,
    .headTime = std::chrono::milliseconds(2000),
    .requestTime = std::chrono::milliseconds(2000),
    .writeTime = std::chrono::milliseconds(5000),
    .head = {},
    .bodyBytes = EngineServer::maximumBodyBytes,
};

// The optional members that place the file in a listening session: "stream"
// (a non-empty string) and "start" (its first sample's index in the session's
// recording). Any member besides these, "path" and the hints (readHints) is
// refused. The reason of a refusal, else "".
std::string readStreamPlace(const json &request, std::optional<StreamPlace> &place)
{
    static const std::set<std::string> known{"path", "stream", "start", "language", "prompt", "preview"};
    for (const auto &member : request.items())
        if (!known.contains(member.key()))
            return "the body may only have the members \"path\", \"stream\", \"start\", \"language\", "
                   "\"prompt\" and \"preview\"";
    const auto stream = request.find("stream");
    const auto start = request.find("start");
    if (stream == request.end() && start == request.end())
        return {};
    if (stream == request.end() || !stream->is_string() || stream->get<std::string>().empty() ||
        stream->get<std::string>().size() > 200)
        return "\"stream\" must be a non-empty string of at most 200 bytes";
    // Checked as the JSON number it is, before any arithmetic: a value past
    // the bound (or past 64 bits) would overflow the stream's sample counts.
    const bool inRange = start != request.end() &&
        ((start->is_number_unsigned() && start->get<uint64_t>() <= uint64_t(StreamPlace::maximumStart)) ||
         (start->is_number_integer() && !start->is_number_unsigned() && start->get<int64_t>() >= 0 &&
          start->get<int64_t>() <= StreamPlace::maximumStart));
    if (!inRange)
        return "\"start\" must be a whole number from 0 to " + std::to_string(StreamPlace::maximumStart);
    place = StreamPlace{stream->get<std::string>(), start->get<int64_t>()};
    return {};
}

// The optional members that guide the decoding: "language" ("auto" or a
// code of two or three lower-case letters), "prompt" (the user's words, a
// string of at most maximumPromptBytes) and "preview" (true for a live
// preview). The reason of a refusal, else "".
std::string readHints(const json &request, DecodeHints &hints)
{
    if (const auto language = request.find("language"); language != request.end()) {
        const bool valid = language->is_string() &&
            (language->get<std::string>() == "auto" ||
             (language->get<std::string>().size() >= 2 && language->get<std::string>().size() <= 3 &&
              std::all_of(language->get_ref<const std::string &>().begin(), language->get_ref<const std::string &>().end(),
                          [](char c) { return c >= 'a' && c <= 'z'; })));
        if (!valid)
            return "\"language\" must be \"auto\" or a language code such as \"fr\"";
        hints.language = language->get<std::string>();
    }
    if (const auto prompt = request.find("prompt"); prompt != request.end()) {
        if (!prompt->is_string() || prompt->get_ref<const std::string &>().size() > EngineServer::maximumPromptBytes ||
            prompt->get_ref<const std::string &>().find('\0') != std::string::npos)
            return "\"prompt\" must be a string of at most " + std::to_string(EngineServer::maximumPromptBytes) +
                   " bytes without NUL";
        hints.prompt = prompt->get<std::string>();
    }
    if (const auto preview = request.find("preview"); preview != request.end()) {
        if (!preview->is_boolean())
            return "\"preview\" must be true or false";
        hints.preview = preview->get<bool>();
    }
    return {};
}

// Set, on the thread decoding a preview, to the count of requests waiting
// for the decoder: a preview gives way to any of them.
thread_local const std::atomic<int> *requestsWaiting = nullptr;

bool previewStops() { return GuardedServer::clientLeft() || (requestsWaiting && *requestsWaiting > 0); }

// Set when the engine shuts down: ends the idle worker's replay early.
std::atomic<bool> shuttingDown{false};
bool isShuttingDown() { return shuttingDown; }

} // namespace

EngineServer::EngineServer(Recogniser &recogniser, std::string audioDirectory, std::string secret)
    : recogniser(recogniser)
    , streams(recogniser)
    , audioDirectory(std::move(audioDirectory))
    , secret(std::move(secret))
    , server(std::make_unique<GuardedServer>(httpOptions))
{
    // `hosts` is set before serving starts, and not changed after.
    server->setScreen([this](const httplib::Request &request, httplib::Response &response) {
        const std::optional<Http::Refusal> refusal = screenRequest(request, hosts, this->secret);
        if (!refusal)
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = refusal->status;
        if (refusal->status == 401)
            response.set_header("WWW-Authenticate", "Bearer");
        response.set_content(std::string(refusal->reason), plainText);
        return httplib::Server::HandlerResponse::Handled;
    });

    // Refusals made by the HTTP layer itself (unknown path, body too large…)
    // get a reason too.
    server->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request &, httplib::Response &response) {
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            response.set_content(response.status == 413 ? "the body is too large"
                                 : response.status == 404 ? "no such endpoint"
                                                          : "refused",
                                 plainText);
            return httplib::Server::HandlerResponse::Handled;
        }));

    server->Get("/health", [this](const httplib::Request &, httplib::Response &response) {
        json health;
        {
            const std::lock_guard lock(stateMutex);
            health["status"] = !failure.empty() ? "failed" : ready ? "ready" : "loading";
            if (!failure.empty())
                health["reason"] = failure;
            if (!language.empty())
                health["language"] = language;
            health["backend"] = backend;
            if (!model.empty())
                health["model"] = model;
            if (!languages.empty())
                health["languages"] = languages;
        }
        response.status = health["status"] == "ready" ? 200 : 503;
        response.set_content(health.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    });
    server->Post("/transcribe", [this](const httplib::Request &request, httplib::Response &response) {
        Answer answer;
        try {
            answer = transcribe(request.get_header_value("Content-Type"), request.body);
        } catch (const std::exception &error) {
            answer = {500, std::string("internal error: ") + error.what(), plainText};
        }
        response.status = answer.status;
        response.set_content(answer.body, answer.contentType.c_str());
        if (answer.status != 200)
            std::fprintf(stderr, "transcribe: %d %s\n", answer.status, answer.body.c_str());
    });

    idleWorker = std::thread(&EngineServer::catchUpWhenIdle, this);
}

EngineServer::~EngineServer()
{
    {
        const std::lock_guard lock(idleMutex);
        ending = true;
    }
    idleWake.notify_all();
    if (idleWorker.joinable())
        idleWorker.join();
}

void EngineServer::catchUpWhenIdle()
{
    std::unique_lock lock(idleMutex);
    for (;;) {
        idleWake.wait(lock, [this] { return workWaiting || releaseWaiting || ending; });
        if (ending)
            return;
        // The flags are taken and cleared before the work starts, so a transcription that ends
        // meanwhile sets them again and causes another round.
        const bool release = releaseWaiting;
        workWaiting = releaseWaiting = false;
        // idleMutex must be free before `decoding` is taken: transcribe() takes idleMutex while it
        // holds `decoding`, and the opposite order here could deadlock.
        lock.unlock();
        {
            // A request that comes meanwhile waits for this replay, which
            // it would need anyway.
            const std::lock_guard decodingLock(decoding);
            const auto started = std::chrono::steady_clock::now();
            bool worked = false;
            try {
                // Repeats until catchUp() reports nothing more to do. An exception is logged and
                // ends this round; if it left the thread's function, the process would terminate.
                while (!shuttingDown && streams.catchUp(&isShuttingDown))
                    worked = true;
            } catch (const std::exception &error) {
                std::fprintf(stderr, "catch-up: %s\n", error.what());
            }
            if (worked)
                std::fprintf(stderr, "catch-up: a stream restarted at its cut in %.2f s\n",
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            if (release && !shuttingDown) {
                try {
                    streams.release();
                    ::malloc_trim(0);
                    std::fprintf(stderr, "release: the recogniser reloaded after a long decode\n");
                } catch (const std::exception &error) {
                    std::fprintf(stderr, "release: %s\n", error.what());
                }
            }
        }
        lock.lock();
    }
}

bool EngineServer::bind(int port, std::string &error)
{
    if (!server->bind("127.0.0.1", port)) {
        error = std::strerror(errno);
        return false;
    }
    nameHosts();
    return true;
}

bool EngineServer::adopt(int descriptor, std::string &error)
{
    if (!server->adopt(descriptor, "127.0.0.1")) {
        error = errno == EINVAL || errno == EBADF || errno == ENOTSOCK
                    ? "descriptor " + std::to_string(descriptor) + " is not a socket listening on 127.0.0.1"
                    : std::strerror(errno);
        return false;
    }
    nameHosts();
    return true;
}

int EngineServer::port() const { return server->port(); }

void EngineServer::nameHosts()
{
    const std::string port = std::to_string(server->port());
    hosts = {"127.0.0.1:" + port, "localhost:" + port};
}

void EngineServer::listen() { server->serve(); }

void EngineServer::setFailed(const std::string &reason)
{
    const std::lock_guard lock(stateMutex);
    failure = reason.empty() ? "failed" : reason;
}

void EngineServer::setLanguage(const std::string &code)
{
    const std::lock_guard lock(stateMutex);
    language = code;
}

void EngineServer::describe(const std::string &backendName, const std::string &modelName,
                            const std::vector<std::string> &languageCodes)
{
    const std::lock_guard lock(stateMutex);
    backend = backendName;
    model = modelName;
    languages = languageCodes;
}

void EngineServer::stop()
{
    shuttingDown = true;
    server->stop();
}

EngineServer::Answer EngineServer::transcribe(const std::string &contentType, const std::string &body)
{
    if (mediaType(contentType) != "application/json")
        return {415, "the body must be application/json", plainText};
    const json request = json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return {400, "the body must be a JSON object", plainText};
    if (!request.contains("path") || !request["path"].is_string())
        return {400, "the body must have a member \"path\", a string", plainText};
    std::optional<StreamPlace> place;
    if (const std::string refusal = readStreamPlace(request, place); !refusal.empty())
        return {400, refusal, plainText};
    DecodeHints hints;
    if (const std::string refusal = readHints(request, hints); !refusal.empty())
        return {400, refusal, plainText};
    const std::string path = request["path"].get<std::string>();
    if (path.find('\0') != std::string::npos)
        return {400, "the path contains a NUL character", plainText};

    Audio audio;
    try {
        const AudioFile file(path, audioDirectory);
        const WavLayout layout = file.layout();
        if (layout.seconds() > maximumAudioSeconds)
            throw WavError("the audio is longer than two hours", "too-long");
        if (layout.dataBytes > maximumAudioBytes)
            throw WavError("the audio is larger than " + std::to_string(maximumAudioBytes) + " bytes", "too-large");
        audio = file.samples(layout);
    } catch (const ForbiddenPath &error) {
        return {403, error.what(), plainText};
    } catch (const WavError &error) {
        json refusal{{"error", error.what()}, {"code", error.code}};
        if (error.sampleRate)
            refusal["sampleRate"] = error.sampleRate;
        return {422, refusal.dump(), "application/json"};
    }
    {
        const std::lock_guard lock(stateMutex);
        if (!failure.empty())
            return {503, "the engine cannot transcribe: " + failure, plainText};
    }
    if (!ready)
        return {503, "loading the model", plainText};

    ++waiting;
    std::unique_lock lock(decoding);
    --waiting;
    const auto started = std::chrono::steady_clock::now();
    std::string text;
    try {
        requestsWaiting = hints.preview ? &waiting : nullptr;
        text = streams.transcribe(audio, place, hints.preview ? &previewStops : &GuardedServer::clientLeft, hints);
        requestsWaiting = nullptr;
    } catch (const RecogniserStopped &) {
        requestsWaiting = nullptr;
        if (GuardedServer::clientLeft())
            return {499, "the client left", plainText};
        return {409, "the preview gave way to a newer request", plainText};
    } catch (const RecogniserError &error) {
        return {500, error.what(), plainText};
    } catch (const WavError &error) {
        return {500, error.what(), plainText};
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "transcribe: %.2f s of audio in %.2f s (%s)\n", audio.seconds(), seconds,
                 StreamingSessions::name(streams.lastPath()));
    // A long whole decode leaves the recogniser large: the idle worker
    // reloads it. A stream may have work to do between two passes.
    const bool longDecode = streams.lastPath() != StreamingSessions::Path::continued &&
                            audio.seconds() > releaseAfterSeconds;
    audio = {};
    // Long recordings leave the allocator's free lists large: hand them back.
    ::malloc_trim(0);
    if (place || longDecode) {
        {
            const std::lock_guard lock(idleMutex);
            workWaiting = workWaiting || place.has_value();
            releaseWaiting = releaseWaiting || longDecode;
        }
        idleWake.notify_one();
    }
    const json reply{{"text", text}};
    return {200, reply.dump(-1, ' ', false, json::error_handler_t::replace), "application/json"};
}

} // namespace Tessary::Engine
