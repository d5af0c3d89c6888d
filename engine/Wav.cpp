/*
 * Reads and writes 16-bit mono PCM WAV images and converts samples between rates with libsoxr.
 * describeWav() walks the chunk headers through a caller's read function, so a layout can be had
 * without loading the samples; parseWav() runs the same walk over bytes in memory and then copies
 * the samples out. Rate conversion comes in two forms, one call for a whole recording and a
 * Resampler that keeps filter state from one piece to the next. Both take the same undithered
 * sample format and quality, and failures of parsing or conversion are thrown as WavError.
 */
#include "engine/Wav.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessary::Engine {

namespace {

// WAV fields are little-endian; building them byte by byte works whatever the host's byte order
// and the pointer's alignment.
uint32_t u32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

constexpr uint16_t formatPCM = 1;
constexpr uint16_t formatExtensible = 0xFFFE;
// The tail shared by the GUIDs of the extensible subformats (after the 2-byte format code).
constexpr uint8_t subformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// 16-bit in and out, without dither: libsoxr's default dither draws its noise
// from a seed taken from the clock, so the same file would come out different
// on every run (and be heard differently).
soxr_io_spec_t exactIo()
{
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    return io;
}

} // namespace

WavLayout describeWav(const ReadAt &read, uint64_t fileSize)
{
    uint8_t header[12];
    if (fileSize < 12 || read(0, header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0
        || std::memcmp(header + 8, "WAVE", 4) != 0)
        throw WavError("not a WAV file");

    bool haveFormat = false;
    WavLayout layout;
    uint64_t offset = 12;
    // A chunk header takes 8 bytes, so a shorter remainder ends the walk. The same condition keeps
    // body within fileSize, so the subtraction for available cannot wrap.
    while (offset + 8 <= fileSize) {
        // Room for the 8-byte chunk header and the 40 bytes of an extensible format body.
        uint8_t chunk[8 + 40];
        if (read(offset, chunk, 8) != 8)
            throw WavError("truncated chunk header");
        const uint64_t length = u32(chunk + 4);
        const uint64_t body = offset + 8;
        const uint64_t available = fileSize - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || length > available)
                throw WavError("truncated format chunk");
            // A longer format chunk is read only this far; the step to the next chunk still uses
            // its full length.
            const size_t wanted = size_t(std::min<uint64_t>(length, 40));
            if (read(body, chunk + 8, wanted) != wanted)
                throw WavError("truncated format chunk");
            uint16_t format = u16(chunk + 8);
            const uint16_t channels = u16(chunk + 10);
            const uint32_t rate = u32(chunk + 12);
            const uint16_t blockAlign = u16(chunk + 20);
            const uint16_t bits = u16(chunk + 22);
            // An extensible header keeps the real format code in the first two bytes of its
            // subformat GUID, at body offset 24. The length test comes first because a shorter
            // chunk would leave those bytes of the buffer unread.
            if (format == formatExtensible) {
                if (length < 40 || std::memcmp(chunk + 8 + 26, subformatTail, sizeof subformatTail) != 0)
                    throw WavError("unknown extensible format");
                format = u16(chunk + 8 + 24);
            }
            if (format != formatPCM)
                throw WavError("not PCM (format " + std::to_string(format) + ")");
            if (channels != 1)
                throw WavError("not mono (" + std::to_string(channels) + " channels)");
            if (bits != 16 || blockAlign != 2)
                throw WavError("not 16-bit (" + std::to_string(bits) + " bits per sample)");
            if (rate < uint32_t(minimumSampleRate) || rate > uint32_t(maximumSampleRate))
                throw WavError("unsupported sample rate " + std::to_string(rate), "sample-rate", rate);
            layout.sampleRate = int(rate);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                throw WavError("data before format chunk");
            layout.dataOffset = body;
            // Rounded down to whole samples: a chunk claiming 5000 bytes with 1001 left in the
            // file gives 1000 bytes, or 500 samples.
            layout.dataBytes = std::min(length, available) & ~uint64_t(1);
            return layout;
        }
        // Chunks are padded to an even length that the header does not count: one of 5 bytes with
        // its body at 20 puts the next at 26. The sum is 64-bit, so a huge claimed length ends the
        // loop instead of wrapping.
        offset = body + length + (length & 1);
    }
    throw WavError(haveFormat ? "no data chunk" : "no format chunk");
}

Audio parseWav(const std::vector<uint8_t> &bytes)
{
    // Answers a short count at the end of the bytes, which describeWav() turns into a WavError.
    const ReadAt read = [&bytes](uint64_t offset, uint8_t *buffer, size_t size) -> size_t {
        if (offset >= bytes.size())
            return 0;
        const size_t n = size_t(std::min<uint64_t>(size, bytes.size() - offset));
        std::memcpy(buffer, bytes.data() + offset, n);
        return n;
    };
    const WavLayout layout = describeWav(read, bytes.size());
    Audio audio{layout.sampleRate, std::vector<int16_t>(size_t(layout.dataBytes / 2))};
    const uint8_t *data = bytes.data() + layout.dataOffset;
    for (size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] = int16_t(u16(data + 2 * i));
    return audio;
}

std::vector<uint8_t> encodeWav(const Audio &audio)
{
    const uint32_t dataBytes = uint32_t(audio.samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 bytes of the 44-byte header: 100 samples make 200 data
    // bytes, a size of 236 and an image of 244.
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, formatPCM);
    put16(out, 1);
    put32(out, uint32_t(audio.sampleRate));
    // Bytes per second: one channel of two bytes per sample.
    put32(out, uint32_t(audio.sampleRate) * 2);
    put16(out, 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (int16_t sample : audio.samples)
        put16(out, uint16_t(sample));
    return out;
}

Audio resample(const Audio &audio, int rate)
{
    // Empty input is answered here too, relabelled with the new rate, and never reaches libsoxr.
    if (audio.sampleRate == rate || audio.samples.empty())
        return {rate, audio.samples};
    const double ratio = double(rate) / audio.sampleRate;
    // An upper estimate with a little slack, cut to the real count afterwards: 1000 samples from
    // 48000 to 16000 Hz get 334 + 16 places.
    Audio out{rate, std::vector<int16_t>(size_t(std::ceil(audio.samples.size() * ratio)) + 16)};
    const soxr_io_spec_t io = exactIo();
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t produced = 0;
    const soxr_error_t error = soxr_oneshot(audio.sampleRate, rate, 1, audio.samples.data(), audio.samples.size(),
                                            nullptr, out.samples.data(), out.samples.size(), &produced, &io,
                                            &quality, nullptr);
    if (error)
        throw WavError(std::string("resampling failed: ") + error);
    out.samples.resize(produced);
    return out;
}

Resampler::Resampler(int from, int to) : from(from), to(to)
{
    // With equal rates state stays null, which process() takes as the sign to pass samples through
    // unchanged.
    if (from == to)
        return;
    const soxr_io_spec_t io = exactIo();
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    state = soxr_create(from, to, 1, &error, &io, &quality, nullptr);
    if (error)
        throw WavError(std::string("resampling failed: ") + error);
}

Resampler::~Resampler()
{
    if (state)
        soxr_delete(state);
}

std::vector<int16_t> Resampler::process(std::span<const int16_t> samples)
{
    if (!state)
        return {samples.begin(), samples.end()};
    // No input at all would tell libsoxr that the input has ended.
    if (samples.empty())
        return {};
    // The slack leaves room for output held back from earlier calls: 480 samples from 48000 to
    // 16000 Hz get 160 + 64 places.
    std::vector<int16_t> out(size_t(std::ceil(double(samples.size()) * to / from)) + 64);
    size_t used = 0, produced = 0;
    const soxr_error_t error = soxr_process(state, samples.data(), samples.size(), &used, out.data(), out.size(), &produced);
    if (error)
        throw WavError(std::string("resampling failed: ") + error);
    out.resize(produced);
    return out;
}

} // namespace Tessary::Engine
