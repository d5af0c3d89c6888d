#pragma once

#include "engine/Configuration.h"
#include "engine/Recogniser.h"
#include "engine/SpeechGate.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

struct TessaryWhisperModel;
struct TessaryWhisperRequest;

namespace Tessary::Engine {

// Whisper-class recognition through whisper.cpp (engine/whisper, opened by
// WhisperLibrary). Each request is decoded on its own, nothing carried over
// from the one before: the language forced as the request names it (else the
// configured one; "auto" detects it, at the cost of one more encoder pass),
// the user's words as the decoder's prompt, greedy decoding with one fallback,
// the encoder's window sized to the audio. What the speech gate finds no
// speech in gives no words without reaching the decoder, and the phrases
// Whisper invents on noise are dropped. A preview is decoded by the
// preview model when one is configured.
class WhisperRecogniser final : public Recogniser {
public:
    explicit WhisperRecogniser(Configuration::Whisper configuration, std::string language);
    ~WhisperRecogniser() override;

    void load() override;
    int sampleRate() const override { return rate; }
    using Recogniser::transcribe;
    std::string transcribe(const Audio &audio, StopCheck stop, const DecodeHints &hints) override;
    void abort() override { aborting = true; }

    // The loaded model's size name ("small").
    std::string modelName() const override { return name; }
    std::vector<std::string> languages() const override;

    static constexpr int rate = 16000;
    // The encoder's frames for a second of audio, and the most it takes.
    static constexpr int encoderFramesPerSecond = 50;
    static constexpr int encoderFrames = 1500;
    // Beyond the audio, the encoder's window keeps this much room: a window
    // cut to the last word makes stock models repeat themselves.
    static constexpr double encoderMarginSeconds = 2.0;
    static constexpr float noSpeechThreshold = 0.6f;

    // The encoder's window for `seconds` of audio (0: the whole window).
    static int encoderWindow(double seconds);

private:
    struct Model;
    static std::unique_ptr<Model> open(const std::string &path);
    std::string decode(Model &model, const Audio &audio, StopCheck stop, const DecodeHints &hints);
    static std::string run(Model &model, const std::vector<float> &samples, const TessaryWhisperRequest &request);

    Configuration::Whisper configuration;
    std::string language;
    std::unique_ptr<Model> model, previewModel;
    std::string name;
    SpeechGate gate;
    std::atomic<bool> aborting{false};
};

} // namespace Tessary::Engine
