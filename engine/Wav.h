#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct soxr;

namespace Tessary::Engine {

// Mono 16-bit samples at a sample rate.
struct Audio {
    int sampleRate = 0;
    std::vector<int16_t> samples;

    double seconds() const { return sampleRate > 0 ? double(samples.size()) / sampleRate : 0; }
};

// The bytes are not a WAV file the engine reads.
struct WavError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a RIFF/WAVE image holding 16-bit PCM mono at any rate (plain or
// extensible format). A data chunk that claims more bytes than the file has
// (as streaming writers leave it) is read up to the end. Throws WavError.
Audio parseWav(const std::vector<uint8_t> &bytes);

// A canonical 44-byte-header WAV image of `audio`.
std::vector<uint8_t> encodeWav(const Audio &audio);

// `audio` converted to `rate` (high quality, libsoxr); unchanged when already there.
Audio resample(const Audio &audio, int rate);

// A running conversion from one rate to another (libsoxr's streaming state):
// each call turns the next samples of one recording into the next samples at
// the other rate. The filter's look-ahead holds the last few milliseconds
// back until more input comes; output stays aligned with input time.
class Resampler {
public:
    Resampler(int from, int to);
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    std::vector<int16_t> process(std::span<const int16_t> samples);

private:
    int from, to;
    ::soxr *state = nullptr;
};

inline constexpr int minimumSampleRate = 1000;
inline constexpr int maximumSampleRate = 768000;

} // namespace Tessary::Engine
