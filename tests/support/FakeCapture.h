#pragma once

#include "dictation/AudioCapture.h"

#include <QList>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <vector>

namespace TessaryTest {

// A microphone that records what the test appends. Files written by write()
// hold the raw samples of the range (no WAV header) in a private temporary
// directory; rangeOf() tells which range a file holds.
class FakeCapture : public Tessary::AudioCapture {
public:
    explicit FakeCapture(int sampleRate = 48000);

    // Called by start() before it starts; may throw (AudioCaptureError or anything else).
    std::function<void(double skippingSeconds)> onStart;
    // When true, write() fails (returns nothing).
    bool failWrites = false;
    // Told of every call, as "start 0.6", "stop", "discard", "keep", "write 0-48000".
    std::function<void(const QString &)> log;

    // Captured audio, kept only while recording (as a real microphone).
    void append(const std::vector<float> &samples);
    void appendSilence(double seconds);
    // A steady tone of the given amplitude (the energy search sees it as speech).
    void appendTone(double seconds, float amplitude = 0.5f);

    bool isRecording() const override { return m_recording; }
    double duration() const override;
    int sampleRate() const override { return m_sampleRate; }
    QCoro::Task<void> start(double skippingSeconds) override;
    void readSamples(const std::function<void(std::span<const float>)> &body) override;
    std::optional<QString> write(Tessary::SampleRange range) override;
    void stop() override;
    void discard() override;
    void keep() override;

    const std::vector<float> &samples() const { return m_samples; }
    // Skip of every start() call, in order.
    const QList<double> &starts() const { return m_starts; }
    int stops() const { return m_stops; }
    int discards() const { return m_discards; }
    int keeps() const { return m_keeps; }
    // Every file written, in order, and the (clamped) range it holds.
    const QStringList &files() const { return m_files; }
    Tessary::SampleRange rangeOf(const QString &file) const { return m_ranges.at(file); }
    // Files written and still on disk.
    QStringList filesLeft() const;
    QString directory() const { return m_directory.path(); }

private:
    void note(const QString &event) const;

    int m_sampleRate;
    bool m_recording = false;
    std::vector<float> m_samples;
    QList<double> m_starts;
    int m_stops = 0;
    int m_discards = 0;
    int m_keeps = 0;
    QStringList m_files;
    std::map<QString, Tessary::SampleRange> m_ranges;
    QTemporaryDir m_directory;
};

} // namespace TessaryTest
