/*
 * Splits a growing recording into text already frozen and a tail still being heard, so later
 * passes need not transcribe it all again. The segment to commit and the tail both start at the
 * same offset, which moves only in commit(); a committed segment must therefore be recorded before
 * the tail is asked for, or its audio would be heard twice.
 */
#include "dictation/LiveSegmenter.h"

#include <algorithm>
#include <limits>

namespace Tessary {

namespace {
// Length of the window searched for a quiet point, in seconds.
constexpr double searchWindowSeconds = 0.15;
} // namespace

LiveSegmenter::LiveSegmenter(int sampleRate)
    : m_sampleRate(sampleRate)
{
}

std::optional<SampleRange> LiveSegmenter::segmentToCommit(std::span<const float> samples) const
{
    const auto count = static_cast<qsizetype>(samples.size());
    const double rate = m_sampleRate;
    // With the default settings, offset 0 and 16000 samples per second, 120000 samples last 7.5 s,
    // over the 7 s limit; the cut is then sought between samples 48000 and 96000, in windows of
    // 2400.
    if (!(static_cast<double>(count - m_offset) / rate > m_maxTail))
        return std::nullopt;
    const qsizetype start = m_offset + static_cast<qsizetype>(m_minSegment * rate);
    const qsizetype end = std::min(count - static_cast<qsizetype>(m_keepLive * rate), count);
    const auto window = static_cast<qsizetype>(rate * searchWindowSeconds);
    const auto point = quietestPoint(samples, start, end, window);
    if (!point)
        return std::nullopt;
    return SampleRange{m_offset, *point};
}

void LiveSegmenter::commit(const QString &text, qsizetype end)
{
    m_committedText = join(m_committedText, text);
    m_offset = end;
}

SampleRange LiveSegmenter::tail(qsizetype count) const
{
    // A count below the offset gives an empty range, never a reversed one.
    return SampleRange{m_offset, std::max(m_offset, count)};
}

QString LiveSegmenter::text(const QString &tailText) const
{
    return join(m_committedText, tailText);
}

std::optional<qsizetype> LiveSegmenter::quietestPoint(std::span<const float> samples, qsizetype start, qsizetype end,
                                                      qsizetype window)
{
    if (window <= 0)
        return std::nullopt;
    end = std::min(end, static_cast<qsizetype>(samples.size()));
    start = std::max(start, qsizetype(0));
    if (end - start < window)
        return std::nullopt;
    // Half of a window of 1 rounds down to 0, which would keep the loop in place forever.
    const qsizetype step = window == 1 ? 1 : window / 2;
    float bestEnergy = std::numeric_limits<float>::max();
    qsizetype best = start;
    const float *data = samples.data();
    for (qsizetype p = start; p + window <= end; p += step) {
        // Summed in order, in single precision: the same figures on every run.
        float energy = 0.0f;
        for (const float *s = data + p, *last = data + p + window; s != last; ++s)
            energy += *s * *s;
        // In even silence the last window wins, which makes the committed segment as long as
        // possible.
        if (energy <= bestEnergy) {
            bestEnergy = energy;
            best = p;
        }
    }
    return best + window / 2;
}

QString LiveSegmenter::join(const QString &a, const QString &b)
{
    const QString first = a.trimmed();
    const QString second = b.trimmed();
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + QLatin1Char(' ') + second;
}

} // namespace Tessary
