/*
 * Holds the appended samples in memory and answers the capture calls from them, logging and
 * counting as it goes. Samples are accepted from start() until stop(), keep() or discard().
 * start() and discard() empty the buffer, while stop() and keep() leave it, so it can still be
 * read and written afterwards.
 */
#include "FakeCapture.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace TessaryTest {

FakeCapture::FakeCapture(int sampleRate)
    : m_sampleRate(sampleRate)
{
}

void FakeCapture::append(const std::vector<float> &samples)
{
    if (m_recording)
        m_samples.insert(m_samples.end(), samples.begin(), samples.end());
}

void FakeCapture::appendSilence(double seconds)
{
    // Rounded, not truncated, so a product just under a whole number loses no sample: 0.6 s at
    // 48000 Hz gives 28800. The duration must not be negative, as the count is converted to an
    // unsigned size.
    append(std::vector<float>(static_cast<size_t>(std::llround(seconds * m_sampleRate)), 0.0f));
}

void FakeCapture::appendTone(double seconds, float amplitude)
{
    const auto count = static_cast<size_t>(std::llround(seconds * m_sampleRate));
    std::vector<float> tone(count);
    for (size_t i = 0; i < count; ++i)
        tone[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * double(i) / m_sampleRate));
    append(tone);
}

double FakeCapture::duration() const
{
    return double(m_samples.size()) / m_sampleRate;
}

QCoro::Task<void> FakeCapture::start(double skippingSeconds)
{
    note(QStringLiteral("start %1").arg(skippingSeconds));
    m_starts.append(skippingSeconds);
    // If this throws, the call is already logged and listed in m_starts, but the old samples and
    // the recording flag stay as they were.
    if (onStart)
        onStart(skippingSeconds);
    m_samples.clear();
    m_recording = true;
    co_return;
}

void FakeCapture::readSamples(const std::function<void(std::span<const float>)> &body)
{
    // The span points into m_samples, so the body must neither keep it nor append while using it.
    body(std::span<const float>(m_samples.data(), m_samples.size()));
}

std::optional<QString> FakeCapture::write(Tessary::SampleRange range)
{
    const auto held = static_cast<qsizetype>(m_samples.size());
    // With 1000 samples held, 500-2000 becomes 500-1000, and 1200-2000 becomes 1000-1000, which is
    // empty and writes nothing. The log shows the clamped bounds, even for a write that then
    // fails.
    const Tessary::SampleRange clamped{std::clamp(range.lowerBound, qsizetype(0), held),
                                       std::clamp(range.upperBound, qsizetype(0), held)};
    note(QStringLiteral("write %1-%2").arg(clamped.lowerBound).arg(clamped.upperBound));
    if (clamped.isEmpty() || failWrites || !m_directory.isValid())
        return std::nullopt;
    const QString path = m_directory.filePath(QStringLiteral("capture-%1.wav").arg(m_files.size()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.write(reinterpret_cast<const char *>(m_samples.data() + clamped.lowerBound),
               clamped.count() * qsizetype(sizeof(float)));
    // Listed only once the file has been opened, so a failed attempt uses up no file number.
    m_files.append(path);
    m_ranges[path] = clamped;
    return path;
}

void FakeCapture::stop()
{
    note(QStringLiteral("stop"));
    ++m_stops;
    m_recording = false;
}

void FakeCapture::discard()
{
    note(QStringLiteral("discard"));
    ++m_discards;
    m_recording = false;
    m_samples.clear();
}

void FakeCapture::keep()
{
    note(QStringLiteral("keep"));
    ++m_keeps;
    m_recording = false;
}

QStringList FakeCapture::filesLeft() const
{
    QStringList left;
    for (const auto &file : m_files)
        if (QFile::exists(file))
            left.append(file);
    return left;
}

void FakeCapture::note(const QString &event) const
{
    if (log)
        log(event);
}

} // namespace TessaryTest
