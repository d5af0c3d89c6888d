#pragma once

#include <cstdint>
#include <functional>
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

// The bytes are not a WAV file the engine reads. `code` names the reason for
// clients: "format", "sample-rate" (with `sampleRate`), "too-long", "too-large".
struct WavError : std::runtime_error {
    explicit WavError(const std::string &what, std::string code = "format", uint32_t sampleRate = 0)
        : std::runtime_error(what), code(std::move(code)), sampleRate(sampleRate)
    {
    }
    std::string code;
    uint32_t sampleRate;
};

// Where a WAV file keeps its samples, read from its chunk headers alone.
struct WavLayout {
    int sampleRate = 0;
    uint64_t dataOffset = 0;
    uint64_t dataBytes = 0; // what the file really holds, even when the chunk claims more

    double seconds() const { return sampleRate > 0 ? double(dataBytes / 2) / sampleRate : 0; }
};

// Reads up to `size` bytes at `offset` into `buffer`, answering how many it read.
using ReadAt = std::function<size_t(uint64_t offset, uint8_t *buffer, size_t size)>;

// The layout of a RIFF/WAVE file of `fileSize` bytes holding 16-bit PCM mono
// at any rate from minimumSampleRate to maximumSampleRate (plain or extensible
// format). A data chunk that claims more bytes than the file has (as
// streaming writers leave it) counts up to the end. Throws WavError.
WavLayout describeWav(const ReadAt &read, uint64_t fileSize);

// The samples of a whole WAV image, as described by describeWav(). Throws WavError.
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

// Below 8 kHz speech is not intelligible enough to transcribe.
inline constexpr int minimumSampleRate = 8000;
inline constexpr int maximumSampleRate = 768000;

} // namespace Tessary::Engine
