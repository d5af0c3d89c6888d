#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Tessary::Engine {

// Where speech may lie in a recording, judged by energy alone: 20 ms frames
// louder than both an absolute floor and the recording's own noise floor
// (its quiet frames' level) by a margin. Whisper invents sentences on
// silence and steady noise; what this finds no speech in never reaches it.
struct SpeechSpan {
    size_t begin = 0, end = 0; // samples, end excluded, padded on both sides
};

struct SpeechGate {
    double frameSeconds = 0.02;
    // Frames quieter than this (dB below full scale) are never speech.
    double absoluteFloorDb = -50;
    // Speech stands this far above the recording's noise floor.
    double marginDb = 12;
    // Less loud audio than this in all is not speech (a click, a knock).
    double minimumSpeechSeconds = 0.25;
    // Kept around the loud frames, for the soft starts and ends of words.
    double paddingSeconds = 0.3;

    // The stretch from the first to the last speech frame, padded; nothing
    // when the recording holds too little speech.
    std::optional<SpeechSpan> speech(std::span<const int16_t> samples, int sampleRate) const;
};

// `text` without what Whisper writes on audio that holds no words: the
// phrases it learnt from subtitles (« Sous-titres réalisés par la communauté
// d'Amara.org », "Thank you for watching", …) when they are all it wrote, and
// bracketed sound descriptions ("[Musique]", "(tousse)", "*cough*").
std::string withoutInventedText(const std::string &text);

} // namespace Tessary::Engine
