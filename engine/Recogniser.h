#pragma once

#include "engine/Wav.h"

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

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

// What a request asks of its decoding beside the audio; a backend that
// cannot use a hint ignores it.
struct DecodeHints {
    // The language spoken, as a code ("fr", "en"), "auto" to detect it, or
    // empty for the configured one.
    std::string language;
    // Words the speaker uses (names, product words), separated by ", ".
    std::string prompt;
    // A live preview, which the final pass replaces: speed before accuracy.
    bool preview = false;
};

// One utterance decoded as its audio arrives, for backends that can: one
// utterance open at a time, any decode of a whole recording in between ends it.
class IncrementalDecoder {
public:
    // A word of the best hypothesis so far, in frames from the utterance's start
    // (first and last frame included).
    struct Word {
        std::string text;
        int firstFrame = 0, lastFrame = 0;
    };
    // What the cepstra of a stretch of audio add up to: their mean is what
    // the features are normalised with.
    struct Mean {
        std::vector<double> sums;
        int64_t frames = 0;
    };

    virtual ~IncrementalDecoder() = default;
    virtual double frameSeconds() const = 0;
    // Adds the cepstra of `samples` (at the recogniser's rate) to `mean`,
    // without decoding them.
    virtual void hear(Mean &mean, std::span<const int16_t> samples) = 0;
    // Opens an utterance normalised by `mean` (the configured one while it
    // holds no frame) whose front end has listened to `opening` (the audio
    // it starts with) for the noise it removes: what the utterance hears
    // depends on nothing decoded before it.
    virtual void startUtterance(const Mean &mean, std::span<const int16_t> opening) = 0;
    // The open utterance normalises what it decodes next by `mean`.
    virtual void normaliseBy(const Mean &mean) = 0;
    // Decodes the next samples (at the recogniser's rate) of the open utterance.
    virtual void feed(std::span<const int16_t> samples) = 0;
    // The words heard so far in the open utterance, fillers left out.
    virtual std::vector<Word> words() = 0;
    virtual bool isOpen() const = 0;
    virtual void endUtterance() = 0;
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

    // The transcript of `audio` (already at sampleRate()). `stop` (when given)
    // is asked at least once a second: true ends the work with
    // RecogniserStopped. Throws RecogniserError.
    virtual std::string transcribe(const Audio &audio, StopCheck stop, const DecodeHints &hints) = 0;
    std::string transcribe(const Audio &audio, StopCheck stop) { return transcribe(audio, stop, {}); }
    std::string transcribe(const Audio &audio) { return transcribe(audio, nullptr, {}); }

    // Hands back the memory the backend keeps from its longest decode (may
    // reload the model: slow). Ends any open incremental utterance.
    virtual void release() {}

    // Incremental decoding when the backend has it, else null.
    virtual IncrementalDecoder *incremental() { return nullptr; }

    // Called from another thread when the engine shuts down: end a running
    // transcribe() early if the backend can.
    virtual void abort() {}

    // The loaded model's name and the languages it understands (codes),
    // for backends that know them; valid after load().
    virtual std::string modelName() const { return {}; }
    virtual std::vector<std::string> languages() const { return {}; }
};

std::unique_ptr<Recogniser> makeRecogniser(const Configuration &configuration);

} // namespace Tessary::Engine
