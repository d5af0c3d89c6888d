#pragma once

#include "engine/Configuration.h"
#include "engine/Recogniser.h"

#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;
struct fe_s;

namespace Tessary::Engine {

// PocketSphinx in-process. A whole recording is decoded as one utterance fed
// in chunks (so that it can stop between them), normalised by its own cepstral
// mean; an incremental utterance is normalised by the mean its stream gives
// (the configured one until the stream has heard anything): no result depends
// on the requests before it.
class PocketSphinxRecogniser final : public Recogniser, public IncrementalDecoder {
public:
    explicit PocketSphinxRecogniser(Configuration::PocketSphinx model);
    ~PocketSphinxRecogniser() override;

    void load() override;
    int sampleRate() const override { return rate; }
    using Recogniser::transcribe;
    std::string transcribe(const Audio &audio, StopCheck stop, const DecodeHints &hints) override;
    IncrementalDecoder *incremental() override { return this; }
    void release() override;

    double frameSeconds() const override { return 1.0 / frameRate; }
    void hear(Mean &mean, std::span<const int16_t> samples) override;
    void startUtterance(const Mean &mean, std::span<const int16_t> opening) override;
    void normaliseBy(const Mean &mean) override;
    void feed(std::span<const int16_t> samples) override;
    std::vector<Word> words() override;
    bool isOpen() const override { return open; }
    void endUtterance() override;

    static constexpr double chunkSeconds = 0.5;

private:
    void requireDecoder() const;
    // Runs `samples` through `frontEnd` from a fresh noise estimate, adding
    // their cepstra to `mean` when given.
    void listen(fe_s *frontEnd, std::span<const int16_t> samples, Mean *mean);

    Configuration::PocketSphinx model;
    cmd_ln_s *config = nullptr;
    ps_decoder_s *decoder = nullptr;
    // A front end of its own for hear(): the decoder's is busy within an utterance.
    fe_s *meanFrontEnd = nullptr;
    int rate = 16000;
    int frameRate = 100;
    // The configured mean, for utterances whose stream has heard nothing yet.
    std::vector<float> initialMean;
    bool open = false;
};

} // namespace Tessary::Engine
