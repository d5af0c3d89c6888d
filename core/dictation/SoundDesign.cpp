/*
 * Synthesises the cues as float samples by adding decaying sine notes into one buffer sized
 * beforehand by length().
 */
#include "dictation/SoundDesign.h"

#include <cmath>
#include <numbers>

namespace Tessary::SoundDesign {

namespace {

constexpr double rate = SoundConstants::sampleRate;
constexpr double attackTime = 0.06;
constexpr double pi = std::numbers::pi;

} // namespace

std::size_t length(const SoundConstants::Cue &cue)
{
    const auto notes = cue.frequencies.size();
    if (notes == 0)
        return 0;
    // The last note starts after notes − 1 spacings and then rings in full: for the start cue 0.1
    // + 0.42 = 0.52 s.
    return static_cast<std::size_t>((cue.noteLength + cue.spacing * double(notes - 1)) * rate);
}

std::vector<float> cue(const SoundConstants::Cue &cue)
{
    std::vector<float> out(length(cue), 0.0f);
    const auto noteSamples = static_cast<std::size_t>(cue.noteLength * rate);
    const double release = 0.45 * cue.noteLength;
    for (std::size_t i = 0; i < cue.frequencies.size(); ++i) {
        const auto onset = static_cast<std::size_t>(cue.spacing * double(i) * rate);
        const double w = 2 * pi * cue.frequencies[i];
        for (std::size_t j = 0; j < noteSamples; ++j) {
            const std::size_t index = onset + j;
            // Onset, note length and total are each cut to whole samples separately, so this bound
            // keeps a note inside the buffer.
            if (index >= out.size())
                break;
            const double t = double(j) / rate;
            // The raised cosine climbs from 0 to 1 over the attack, avoiding a click at the onset.
            const double a = t < attackTime ? 0.5 - 0.5 * std::cos(pi * t / attackTime) : 1.0;
            // Fades from 1 at 45 % of the note to 0 at its end.
            const double e = t > release ? 0.5 * std::cos(pi * (t - release) / (cue.noteLength - release)) + 0.5 : 1.0;
            const double d = std::exp(-2.2 * t / cue.noteLength);
            // The three weights add up to 1, so a single note never exceeds the gain; the slightly
            // sharp second partial beats slowly against the first.
            const double s = 0.62 * std::sin(w * t) + 0.24 * std::sin(1.004 * w * t) + 0.14 * std::sin(0.5 * w * t);
            // Added, not assigned, because notes overlap: in the start cue the second begins at
            // 0.1 s while the first lasts until 0.42 s.
            out[index] += cue.gain * static_cast<float>(d * e * s * a);
        }
    }
    return out;
}

std::vector<float> start() { return cue(SoundConstants::start); }
std::vector<float> stop() { return cue(SoundConstants::stop); }

double startDuration() { return double(length(SoundConstants::start)) / rate; }

} // namespace Tessary::SoundDesign
