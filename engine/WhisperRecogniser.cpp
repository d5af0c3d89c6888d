/*
 * Turns recorded audio into text by driving a Whisper library through its C function table. load()
 * opens the models and must succeed before transcribe(), which picks a model and passes it to
 * decode(). That trims the audio to its speech, scales it, fills in a request and hands it to
 * run() for the library call, then cleans the text that comes back. Failures leave as
 * RecogniserError, a requested stop as RecogniserStopped.
 */
#include "engine/WhisperRecogniser.h"

#include "engine/WhisperLibrary.h"

#include <cmath>
#include <vector>

namespace Tessary::Engine {

// Owns one library handle. The handle stays null when opening fails, so the destructor checks it
// before closing.
struct WhisperRecogniser::Model {
    TessaryWhisperModel *handle = nullptr;
    ~Model()
    {
        if (handle)
            WhisperLibrary::api().close(handle);
    }
};

std::unique_ptr<WhisperRecogniser::Model> WhisperRecogniser::open(const std::string &path)
{
    const TessaryWhisperApi &api = WhisperLibrary::api();
    char *error = nullptr;
    auto model = std::make_unique<WhisperRecogniser::Model>();
    model->handle = api.open(path.c_str(), &error);
    if (!model->handle)
        throw RecogniserError(WhisperLibrary::take(error));
    return model;
}

namespace {

// What the library asks while it decodes.
struct Stopping {
    StopCheck stop;
    const std::atomic<bool> *aborting;
    // A static function, so that the C library can call it through a plain pointer. The abort flag
    // is read first, and an empty stop check counts as "go on".
    static int ask(void *user)
    {
        const auto *self = static_cast<const Stopping *>(user);
        return *self->aborting || (self->stop && self->stop());
    }
};

} // namespace

WhisperRecogniser::WhisperRecogniser(Configuration::Whisper configuration, std::string language)
    : configuration(std::move(configuration)), language(language.empty() ? "auto" : std::move(language))
{
}

// Defaulted here, where Model is complete: the header only declares it, and unique_ptr needs the
// whole type to delete it.
WhisperRecogniser::~WhisperRecogniser() = default;

void WhisperRecogniser::load()
{
    model = open(configuration.model);
    name = WhisperLibrary::api().sizeName(model->handle);
    // A preview path equal to the main one is not loaded twice; previewModel stays null and
    // previews use the main model.
    if (!configuration.previewModel.empty() && configuration.previewModel != configuration.model)
        previewModel = open(configuration.previewModel);
}

std::vector<std::string> WhisperRecogniser::languages() const
{
    std::vector<std::string> codes;
    if (!model)
        return codes;
    const TessaryWhisperApi &api = WhisperLibrary::api();
    for (int i = 0; const char *code = api.languageCode(model->handle, i); ++i)
        codes.emplace_back(code);
    return codes;
}

int WhisperRecogniser::encoderWindow(double seconds)
{
    // 3 s of audio gives (3 + 2) * 50 = 250 frames; from 28 s on the count reaches 1500 and 0 is
    // returned.
    const int frames = int(std::ceil((seconds + encoderMarginSeconds) * encoderFramesPerSecond));
    // whisper.cpp decodes longer audio window by window, each whole.
    return frames >= encoderFrames ? 0 : frames;
}

std::string WhisperRecogniser::transcribe(const Audio &audio, StopCheck stop, const DecodeHints &hints)
{
    if (!model)
        throw RecogniserError("the model is not loaded");
    Model &chosen = hints.preview && previewModel ? *previewModel : *model;
    return decode(chosen, audio, stop, hints);
}

std::string WhisperRecogniser::decode(Model &chosen, const Audio &audio, StopCheck stop, const DecodeHints &hints)
{
    const std::optional<SpeechSpan> speech = gate.speech(audio.samples, audio.sampleRate);
    if (!speech)
        return {};
    std::vector<float> samples;
    samples.reserve(speech->end - speech->begin);
    // Dividing by 32768 brings 16-bit samples into the [-1, 1] the library takes: 16384 becomes
    // 0.5.
    for (size_t i = speech->begin; i < speech->end; ++i)
        samples.push_back(float(audio.samples[i]) / 32768.0f);

    // The request only borrows pointers, so this string, `stopping` and the hints must outlive the
    // call to run().
    const std::string spoken = hints.language.empty() ? language : hints.language;
    const Stopping stopping{stop, &aborting};
    TessaryWhisperRequest request{};
    request.language = spoken.c_str();
    request.prompt = hints.prompt.empty() ? nullptr : hints.prompt.c_str();
    request.threads = configuration.threads;
    // Measured on the trimmed speech, not on the whole recording.
    request.audioContext = configuration.fittedWindow ? encoderWindow(double(samples.size()) / rate) : 0;
    request.noSpeechThreshold = noSpeechThreshold;
    request.shouldStop = &Stopping::ask;
    request.user = const_cast<Stopping *>(&stopping);

    // A window cut to the audio now and then sends a model round in a loop,
    // the sentence said again and again: it is kept once.
    const std::string text = withoutLoops(run(chosen, samples, request));
    return withoutInventedText(text);
}

std::string WhisperRecogniser::run(Model &chosen, const std::vector<float> &samples, const TessaryWhisperRequest &request)
{
    char *text = nullptr, *decodedLanguage = nullptr, *error = nullptr;
    const int status = WhisperLibrary::api().transcribe(chosen.handle, samples.data(), samples.size(), &request, &text,
                                                        &decodedLanguage, &error);
    // The language is not used, but its string is ours to free, so it is taken before either
    // throw.
    WhisperLibrary::take(decodedLanguage);
    if (status == TESSARY_WHISPER_ABORTED)
        throw RecogniserStopped();
    if (status != TESSARY_WHISPER_OK)
        throw RecogniserError(WhisperLibrary::take(error));
    return WhisperLibrary::take(text);
}

} // namespace Tessary::Engine
