#pragma once

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <span>

namespace Tessary {

// One source of the sound server a dictation can be captured from: a
// microphone, the monitor of an output, a virtual source.
struct AudioSource {
    QString name;        // the server's own name, stable across launches (what is stored)
    QString description; // what the desktop's sound settings call it
    bool operator==(const AudioSource &) const = default;
};

// How loud `samples` are for a level bar, from 0 (silence, or quieter than
// −60 dBFS) to 1 (full scale): their RMS in decibels, spread evenly over
// those 60 dB, as the ear hears loudness.
inline double audioLevel(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double energy = 0;
    for (const float sample : samples)
        energy += double(sample) * double(sample);
    const double rms = std::sqrt(energy / double(samples.size()));
    constexpr double floorDecibels = -60;
    if (rms <= 0)
        return 0;
    return std::clamp((20 * std::log10(rms) - floorDecibels) / -floorDecibels, 0.0, 1.0);
}

} // namespace Tessary
