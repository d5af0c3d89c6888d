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

// Turns one utterance into text. load() runs once, on a thread of its own,
// before any transcribe(); transcribe() calls never overlap.
class Recogniser {
public:
    virtual ~Recogniser() = default;

    // Loads the model; slow. Throws RecogniserError.
    virtual void load() = 0;

    // The sample rate the audio must have, 0 when any rate will do. Valid after load().
    virtual int sampleRate() const = 0;

    // The transcript of `audio` (already at sampleRate()). Throws RecogniserError.
    virtual std::string transcribe(const Audio &audio) = 0;

    // Called from another thread when the engine shuts down: end a running
    // transcribe() early if the backend can.
    virtual void abort() {}
};

std::unique_ptr<Recogniser> makeRecogniser(const Configuration &configuration);

} // namespace Tessary::Engine
