#pragma once

#include "engine/Configuration.h"
#include "engine/Recogniser.h"

#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;

namespace Tessary::Engine {

// PocketSphinx in-process. Each request is one utterance fed in chunks (so
// that it can stop between them), starting from the utterance's own mean
// cepstrum, so that its result does not depend on the requests before it.
class PocketSphinxRecogniser final : public Recogniser {
public:
    explicit PocketSphinxRecogniser(Configuration::PocketSphinx model);
    ~PocketSphinxRecogniser() override;

    void load() override;
    int sampleRate() const override { return rate; }
    using Recogniser::transcribe;
    std::string transcribe(const Audio &audio, StopCheck stop) override;

    static constexpr double chunkSeconds = 0.5;

private:
    Configuration::PocketSphinx model;
    cmd_ln_s *config = nullptr;
    ps_decoder_s *decoder = nullptr;
    int rate = 16000;

    std::vector<float> meanCepstrum(const Audio &audio);
};

} // namespace Tessary::Engine
