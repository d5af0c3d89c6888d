#pragma once

#include "engine/Configuration.h"
#include "engine/Recogniser.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace Tessary::Engine {

// PocketSphinx in-process. Each request is decoded as one whole utterance,
// so that its result does not depend on the requests before it.
class PocketSphinxRecogniser final : public Recogniser {
public:
    explicit PocketSphinxRecogniser(Configuration::PocketSphinx model);
    ~PocketSphinxRecogniser() override;

    void load() override;
    int sampleRate() const override { return rate; }
    std::string transcribe(const Audio &audio) override;

private:
    Configuration::PocketSphinx model;
    cmd_ln_s *config = nullptr;
    ps_decoder_s *decoder = nullptr;
    int rate = 16000;
};

} // namespace Tessary::Engine
