#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Tessary::Engine {

// Where speech may lie in a recording: 20 ms frames louder than both an
// absolute floor and the recording's own noise floor (its quiet frames'
// level) by a margin, of which enough are voiced (periodic at a pitch a voice
// has, as vowels are and a cough, a knock or a rustle are not). Whisper
// invents sentences on silence and noise; what this finds no speech in
// never reaches it.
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
    // Nor is loud audio with fewer voiced frames than this.
    double minimumVoicedSeconds = 0.1;
    // A frame is voiced when its normalised autocorrelation reaches this at
    // a lag of one period of 60 to 400 Hz.
    double voicingCorrelation = 0.6;
    // Kept around the loud frames, for the soft starts and ends of words.
    double paddingSeconds = 0.3;

    // The stretch from the first to the last speech frame, padded; nothing
    // when the recording holds too little speech.
    std::optional<SpeechSpan> speech(std::span<const int16_t> samples, int sampleRate) const;

    // The peak of the normalised autocorrelation of the `length` samples
    // at `at` over lags of one period of 60 to 400 Hz (0 to 1).
    static double periodicity(std::span<const int16_t> samples, size_t at, size_t length, int sampleRate);
};

// `text` without what Whisper writes on audio that holds no words: the
// phrases it learnt from subtitles (« Sous-titres réalisés par la communauté
// d'Amara.org », "Thank you for watching", …) when they are all it wrote, and
// bracketed sound descriptions ("[Musique]", "(tousse)", "*cough*").
std::string withoutInventedText(const std::string &text);

// `text` without the loops a decoder caught in one writes: a phrase of four
// words or more twice in a row, of two or three words three times, or one
// word six times, kept once.
std::string withoutLoops(const std::string &text);

} // namespace Tessary::Engine
