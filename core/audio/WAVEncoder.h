#pragma once

#include <QByteArray>

#include <span>

namespace Tessary::WAVEncoder {

// The bytes of a complete mono 16-bit PCM WAV file holding `samples` at
// `sampleRate`. Each sample x becomes 32767 when x >= 1 or x is NaN, otherwise
// round(max(x, -1) * 32767) with halves rounded away from zero, so the most
// negative value written is -32767. Header fields are 32-bit: the rate must be
// below 2^31 and there must be fewer than (2^32 - 36) / 2 samples.
QByteArray encode(std::span<const float> samples, int sampleRate);

// The 16-bit value `encode` writes for one sample.
qint16 quantize(float sample);

} // namespace Tessary::WAVEncoder
