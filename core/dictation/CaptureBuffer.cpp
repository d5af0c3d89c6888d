/*
 * Keeps the mono samples of a capture behind one mutex. A capture begins with close(), whose
 * returned number has to be handed to open(); until that succeeds, append() drops what it is
 * given. Closing leaves the held samples in place, so read() and copy() still work after a capture
 * has ended, until open() or clear() empties them.
 */
#include "dictation/CaptureBuffer.h"

#include <algorithm>

namespace Tessary {

std::uint64_t CaptureBuffer::close()
{
    std::lock_guard guard(lock);
    accepting = false;
    return ++session;
}

bool CaptureBuffer::open(std::uint64_t expected, int newRate, double skippingSeconds)
{
    std::lock_guard guard(lock);
    // If close() returned 5 and then ran again, the session is 6 and open(5) stops here, before
    // the old samples are touched.
    if (session != expected)
        return false;
    // A long earlier session must not leave its storage behind.
    std::vector<float>().swap(samples);
    rate = newRate;
    framesToSkip = skippingSeconds > 0 ? static_cast<qint64>(skippingSeconds * newRate) : 0;
    accepting = true;
    return true;
}

void CaptureBuffer::append(std::span<const float> interleaved, int channels)
{
    if (channels <= 0)
        return;
    const auto frames = static_cast<qint64>(interleaved.size() / std::size_t(channels));
    std::lock_guard guard(lock);
    if (!accepting || frames == 0)
        return;
    // The skip may span buffers: with 700 frames to skip and buffers of 512, the first is dropped
    // whole and the second loses 188 and keeps 324.
    const qint64 skipped = std::min(frames, framesToSkip);
    framesToSkip -= skipped;
    const auto kept = std::size_t(frames - skipped);
    if (kept == 0)
        return;
    const std::size_t at = samples.size();
    samples.resize(at + kept);
    float *out = samples.data() + at;
    const float *in = interleaved.data() + skipped * channels;
    if (channels == 1) {
        std::copy(in, in + kept, out);
        return;
    }
    if (channels == 2) {
        // Halving is exact, so this equals the general sum below bit for bit.
        for (std::size_t f = 0; f < kept; ++f)
            out[f] = in[2 * f] * 0.5f + in[2 * f + 1] * 0.5f;
        return;
    }
    const float divisor = float(channels);
    for (std::size_t f = 0; f < kept; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += in[f * std::size_t(channels) + std::size_t(c)] / divisor;
        out[f] = sum;
    }
}

void CaptureBuffer::read(const std::function<void(std::span<const float>)> &body)
{
    std::lock_guard guard(lock);
    // The mutex is not recursive, so `body` must not call back into this buffer, and the span is
    // valid only during the call.
    body(std::span<const float>(samples.data(), samples.size()));
}

std::vector<float> CaptureBuffer::copy(SampleRange range, int *rateOut)
{
    std::lock_guard guard(lock);
    const auto held = static_cast<qsizetype>(samples.size());
    const qsizetype lower = std::clamp<qsizetype>(range.lowerBound, 0, held);
    // With 1000 samples held, [900, 1200) yields the last 100 and [1200, 1300) collapses to
    // nothing.
    const qsizetype upper = std::clamp<qsizetype>(range.upperBound, 0, held);
    if (rateOut)
        *rateOut = rate;
    if (upper <= lower)
        return {};
    return std::vector<float>(samples.begin() + lower, samples.begin() + upper);
}

void CaptureBuffer::clear()
{
    // Acceptance and the session number stay as they are, so an open capture goes on appending
    // from index 0.
    std::lock_guard guard(lock);
    samples.clear();
    samples.shrink_to_fit();
}

double CaptureBuffer::duration()
{
    std::lock_guard guard(lock);
    return rate > 0 ? double(samples.size()) / rate : 0.0;
}

int CaptureBuffer::sampleRate()
{
    std::lock_guard guard(lock);
    return rate;
}

} // namespace Tessary
