#pragma once

#include "engine/Recogniser.h"
#include "engine/StreamingSession.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tessary::Http {
class GuardedServer;
}

namespace Tessary::Engine {

// The engine's HTTP face, on 127.0.0.1 only, for the application alone: every
// request carries "Authorization: Bearer <secret>", the secret the
// application made for this launch.
//   GET  /health      200 once the model is loaded, 503 before and when the
//                     engine cannot transcribe at all; the body, JSON
//                     {"status": "ready"|"loading"|"failed", "language": "<code>",
//                     "reason": "<why it failed>", "backend": "pocketsphinx"|"whisper"|"command",
//                     "model": "<name>", "languages": ["<code>", …]} ("language" when the
//                     configuration states it, "reason" when failed, "model" and
//                     "languages" once a model that names them is loaded);
//   POST /transcribe  {"path": "<WAV file in the audio directory>"} → 200 {"text": "…"};
//                     with "stream": "<listening session id>", "start": <index of
//                     the file's first sample in that session's recording>, the
//                     file continues the session's stream (StreamingSessions);
//                     "language" ("fr", "en", "auto"), "prompt" (the user's
//                     words) and "preview" (true for a live preview) guide the
//                     decoding (DecodeHints). A preview in progress gives way to
//                     any request that comes while it decodes: it ends with 409.
// Only connections of the user running the engine are read (Http::GuardedServer).
// Refusals carry their reason as plain text: 400 (body not the expected JSON
// object, a "start" outside 0…StreamPlace::maximumStart, several Host or
// length headers, a length not in digits, a length and chunks), 401 (no or
// wrong secret), 408 (the request not in within 2 s), 403
// (file not inside the audio directory, reached through a link, with hard
// links, or a request addressed to another host name), 413 (body too large),
// 415 (not JSON, or an encoded body), 422 (not a 16-bit PCM mono WAV from
// 8 kHz, or longer than two hours; this one as JSON {"error", "code",
// "sampleRate"} with the code of WavError), 414 and 431 (request line or
// header too large), 501 (a transfer coding other than chunked), 500 (the
// recogniser failed), 503 (still loading, or
// failed: then with the reason). Transcriptions run one at a time; one whose client hangs
// up stops at the recogniser's next chunk. Between requests, a thread of its
// own does the work streams put off (StreamingSessions::catchUp).
class EngineServer {
public:
    EngineServer(Recogniser &recogniser, std::string audioDirectory, std::string secret);
    ~EngineServer();

    // Binds 127.0.0.1:port (any free one for 0) without sharing it with
    // another socket. False (with errno's reason in `error`) when the port is
    // taken.
    bool bind(int port, std::string &error);
    // Serves the listening socket its parent handed it (LoopbackListener),
    // which must listen on 127.0.0.1. False with the reason in `error`.
    bool adopt(int descriptor, std::string &error);
    // The port served, 0 before bind() or adopt().
    int port() const;
    // Serves until stop(); call after a successful bind() or adopt().
    void listen();
    void stop();
    // The recogniser has loaded its model.
    void setReady() { ready = true; }
    // The engine cannot transcribe (an unusable configuration, a model that
    // does not load); /health says so with `reason` until the engine ends.
    void setFailed(const std::string &reason);
    // The language the recogniser understands, as the configuration names it.
    void setLanguage(const std::string &code);
    // What /health says of the recogniser: its backend, and the model and
    // languages it loaded.
    void describe(const std::string &backend, const std::string &model, const std::vector<std::string> &languages);

    static constexpr size_t maximumBodyBytes = 64 * 1024;
    static constexpr size_t maximumPromptBytes = 4096;
    static constexpr size_t maximumAudioBytes = 256u * 1024 * 1024;
    static constexpr double maximumAudioSeconds = 2 * 60 * 60;
    // After a whole decode longer than this, the idle worker reloads the
    // recogniser to hand its memory back.
    static constexpr double releaseAfterSeconds = 60;

private:
    struct Answer {
        int status;
        std::string body, contentType;
    };
    Answer transcribe(const std::string &contentType, const std::string &body);
    void catchUpWhenIdle();
    // Sets `hosts` from the port bound.
    void nameHosts();

    Recogniser &recogniser;
    StreamingSessions streams;
    std::string audioDirectory;
    std::string secret;
    // The Host headers accepted: 127.0.0.1 and localhost at the port served.
    std::vector<std::string> hosts;
    std::atomic<bool> ready{false};
    mutable std::mutex stateMutex; // guards failure, language and the description
    std::string failure;
    std::string language;
    std::string backend, model;
    std::vector<std::string> languages;
    std::mutex decoding;
    // Requests waiting for the decoder, which a preview gives way to.
    std::atomic<int> waiting{0};
    std::unique_ptr<Http::GuardedServer> server;
    // The idle worker: woken after each transcription, ended with the server.
    std::mutex idleMutex;
    std::condition_variable idleWake;
    bool workWaiting = false;
    // A decode long enough that its memory is worth handing back.
    bool releaseWaiting = false;
    bool ending = false;
    std::thread idleWorker;
};

} // namespace Tessary::Engine
