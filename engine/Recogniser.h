#pragma once

#include "engine/Wav.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace Tessary::Engine {

struct Configuration;

// A failure of the recogniser itself (not of the request): answered with 500.
struct RecogniserError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A transcription ended early because its client no longer wants it.
struct RecogniserStopped : std::runtime_error {
    RecogniserStopped() : std::runtime_error("stopped") {}
};

// Asked between chunks of a transcription: true to stop it.
using StopCheck = bool (*)();

// Turns one utterance into text. load() runs once, on a thread of its own,
// before any transcribe(); transcribe() calls never overlap.
class Recogniser {
public:
    virtual ~Recogniser() = default;

    // Loads the model; slow. Throws RecogniserError.
    virtual void load() = 0;

    // The sample rate the audio must have, 0 when any rate will do. Valid after load().
    virtual int sampleRate() const = 0;

    // The transcript of `audio` (already at sampleRate()). `stop` (when given)
    // is asked at least once a second: true ends the work with
    // RecogniserStopped. Throws RecogniserError.
    virtual std::string transcribe(const Audio &audio, StopCheck stop) = 0;
    std::string transcribe(const Audio &audio) { return transcribe(audio, nullptr); }

    // Called from another thread when the engine shuts down: end a running
    // transcribe() early if the backend can.
    virtual void abort() {}
};

std::unique_ptr<Recogniser> makeRecogniser(const Configuration &configuration);

} // namespace Tessary::Engine
