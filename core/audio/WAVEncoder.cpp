/*
 * Builds a whole mono 16-bit WAV file in memory: a 44-byte header written at fixed offsets, then
 * each float sample passed through quantize and stored little-endian, whatever the host's byte
 * order.
 */
#include "audio/WAVEncoder.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace Tessary::WAVEncoder {

namespace {

constexpr qsizetype headerSize = 44;

void put32(char *at, quint32 value) { qToLittleEndian(value, at); }
void put16(char *at, quint16 value) { qToLittleEndian(value, at); }

} // namespace

qint16 quantize(float sample)
{
    if (!(sample < 1.0f)) // also NaN
        return 32767;
    // The product is taken in single precision; adding ±0.5 in double
    // precision and truncating is then an exact round-half-away-from-zero.
    const float scaled = std::max(sample, -1.0f) * 32767.0f;
    return static_cast<qint16>(static_cast<int>(double(scaled) + (scaled >= 0 ? 0.5 : -0.5)));
}

QByteArray encode(std::span<const float> samples, int sampleRate)
{
    const auto n = static_cast<quint32>(samples.size());
    const auto rate = static_cast<quint32>(sampleRate);
    // Can stay uninitialized because every byte is written below: the fields cover offsets 0 to 43
    // without a gap, and the loop fills two bytes per sample.
    QByteArray data(headerSize + 2 * qsizetype(samples.size()), Qt::Uninitialized);
    char *out = data.data();
    std::memcpy(out, "RIFF", 4);
    // Counts what follows this field: 36 remaining header bytes plus the samples, so 100 samples
    // give 236.
    put32(out + 4, 36 + 2 * n);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    put32(out + 16, 16);
    put16(out + 20, 1); // PCM
    put16(out + 22, 1); // one channel
    put32(out + 24, rate);
    put32(out + 28, rate * 2);
    put16(out + 32, 2);
    put16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, 2 * n);
    char *pcm = out + headerSize;
    for (const float sample : samples) {
        put16(pcm, static_cast<quint16>(quantize(sample)));
        pcm += 2;
    }
    return data;
}

} // namespace Tessary::WAVEncoder
