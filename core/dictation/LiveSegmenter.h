#pragma once

#include "dictation/AudioCapture.h"

#include <QString>

#include <optional>
#include <span>

namespace Tessary {

// Cuts a growing recording into committed segments for the live preview.
// Once the audio not yet committed is longer than maxTail, the next segment
// ends at the quietest short window found between minSegment after the offset
// and keepLive before the end; its text is then frozen with commit() and later
// passes only transcribe what follows. A plain value, used on the main thread.
class LiveSegmenter {
public:
    explicit LiveSegmenter(int sampleRate);

    int sampleRate() const { return m_sampleRate; }

    double maxTail() const { return m_maxTail; }
    void setMaxTail(double seconds) { m_maxTail = seconds; }
    double minSegment() const { return m_minSegment; }
    void setMinSegment(double seconds) { m_minSegment = seconds; }
    double keepLive() const { return m_keepLive; }

    const QString &committedText() const { return m_committedText; }
    qsizetype offset() const { return m_offset; }

    // The next segment to commit, from offset to a quiet point, or nothing.
    std::optional<SampleRange> segmentToCommit(std::span<const float> samples) const;
    // Appends the segment's text and moves the offset to `end`.
    void commit(const QString &text, qsizetype end);
    // From offset up to max(offset, count).
    SampleRange tail(qsizetype count) const;
    // Committed text joined with the text of the tail.
    QString text(const QString &tailText) const;

    // Middle of the quietest window of length `window` between start and end
    // (end excluded); windows advance by half their length, the energy is a
    // 32-bit float sum of squares and on equal energy the later window wins.
    static std::optional<qsizetype> quietestPoint(std::span<const float> samples, qsizetype start, qsizetype end,
                                                  qsizetype window);
    // Trims both strings (white space and line breaks), drops the empty ones
    // and joins the rest with one space.
    static QString join(const QString &a, const QString &b);

private:
    int m_sampleRate;
    double m_maxTail = 7.0;
    double m_minSegment = 3.0;
    double m_keepLive = 1.5;
    QString m_committedText;
    qsizetype m_offset = 0;
};

} // namespace Tessary
