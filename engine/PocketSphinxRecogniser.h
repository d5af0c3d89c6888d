#pragma once

#include "engine/Configuration.h"
#include "engine/Recogniser.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace Tessary::Engine {

// PocketSphinx in-process. A whole recording is decoded as one utterance
// normalised by its own cepstral mean; an incremental utterance starts from
// the mean it is given (the configured one by default): no result depends on
// the requests before it.
class PocketSphinxRecogniser final : public Recogniser, public IncrementalDecoder {
public:
    explicit PocketSphinxRecogniser(Configuration::PocketSphinx model);
    ~PocketSphinxRecogniser() override;

    void load() override;
    int sampleRate() const override { return rate; }
    std::string transcribe(const Audio &audio) override;
    IncrementalDecoder *incremental() override { return this; }

    double frameSeconds() const override { return 1.0 / frameRate; }
    void startUtterance(const Mean &mean) override;
    void feed(std::span<const int16_t> samples) override;
    std::vector<Word> words() override;
    Mean mean() const override;
    bool isOpen() const override { return open; }
    void endUtterance() override;

private:
    void requireDecoder() const;
    // The mean of the features of `samples`.
    Mean recordingMean(std::span<const int16_t> samples);

    Configuration::PocketSphinx model;
    cmd_ln_s *config = nullptr;
    ps_decoder_s *decoder = nullptr;
    int rate = 16000;
    int frameRate = 100;
    Mean initialMean;
    bool open = false;
};

} // namespace Tessary::Engine
