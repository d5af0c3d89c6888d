#pragma once

#include "engine/Configuration.h"
#include "engine/Recogniser.h"

#include <atomic>
#include <sys/types.h>

namespace Tessary::Engine {

// Runs a user-installed command-line recogniser once per request: the
// configured argument list (no shell), "{wav}" replaced by the path of a
// private copy of the audio, standard output taken as the transcript. A
// command that outlives its time-out, or runs when the engine stops, is killed
// with every process it started, those that left its session included (the
// engine is their subreaper).
class CommandRecogniser final : public Recogniser {
public:
    explicit CommandRecogniser(Configuration::Command command);

    void load() override {}
    int sampleRate() const override { return command.sampleRate; }
    using Recogniser::transcribe;
    std::string transcribe(const Audio &audio, StopCheck stop, const DecodeHints &hints) override;
    void abort() override;

    static constexpr size_t maximumOutputBytes = 1 << 20;

private:
    Configuration::Command command;
    std::atomic<pid_t> running{0};
    std::atomic<bool> aborted{false};
};

} // namespace Tessary::Engine
