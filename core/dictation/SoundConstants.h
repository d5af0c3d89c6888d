#pragma once

#include <vector>

namespace Tessary::SoundConstants {

// Samples per second of both cues.
inline constexpr int sampleRate = 44100;

// One cue: notes played in order, each starting `spacing` seconds after the
// previous one and lasting `noteLength` seconds, scaled by `gain`.
struct Cue {
    std::vector<double> frequencies; // Hz
    double spacing = 0;              // seconds between note starts
    double noteLength = 0;           // seconds
    float gain = 1;
};

// Two notes rising (G4 then D5) when the microphone opens.
inline const Cue start{{392.0, 587.33}, 0.1, 0.42, 0.15f};
// Two notes falling (C5 then F4) when it closes.
inline const Cue stop{{523.25, 349.23}, 0.12, 0.5, 0.13f};

} // namespace Tessary::SoundConstants
