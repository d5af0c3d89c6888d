#pragma once

#include "dictation/SoundConstants.h"

#include <cstddef>
#include <vector>

namespace Tessary::SoundDesign {

// The samples of one cue at SoundConstants::sampleRate.
std::vector<float> cue(const SoundConstants::Cue &cue);

// Number of samples of a cue: the integer part of
// (noteLength + spacing × (notes − 1)) × rate.
std::size_t length(const SoundConstants::Cue &cue);

// The two cues, synthesised on each call.
std::vector<float> start();
std::vector<float> stop();

// Length of the start cue in seconds (0.52).
double startDuration();

} // namespace Tessary::SoundDesign
