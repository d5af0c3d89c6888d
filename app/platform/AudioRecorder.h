#pragma once

#include "dictation/AudioCapture.h"
#include "history/RecordingJournal.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>

class QTimer;

namespace Tessary {

// The microphone: the sound server's default source through QAudioSource.
// The source runs on a capture thread of its own, which mixes each delivered
// buffer to mono 32-bit floats at the device's own rate and appends it to the
// shared buffer under its lock; every other operation runs on the main thread.
// The WAV files it writes that are still there when it goes are removed.
// While a recordings folder is set, each capture is also written there as it
// is recorded (a RecordingJournal, brought up to date twice a second), so
// that a session cut short by the end of the process can be recovered; it
// goes with discard().
class AudioRecorder final : public AudioCapture {
public:
    // Opening a source the sound server holds suspended blocks until it is
    // resumed: a start still opening after `openTimeout` gives up.
    explicit AudioRecorder(std::chrono::milliseconds openTimeout = std::chrono::seconds(5));
    ~AudioRecorder() override;

    bool isRecording() const override;
    double duration() const override;
    int sampleRate() const override;

    // Opens the default input and starts capturing. Throws
    // AudioCaptureError::microphoneDenied when the sound server refuses us,
    // couldNotStart when there is no usable input, it has no usable format,
    // it refuses to start or does not open in time, or the audio folder
    // cannot be created.
    QCoro::Task<void> start(double skippingSeconds) override;
    void readSamples(const std::function<void(std::span<const float>)> &body) override;
    std::optional<QString> write(SampleRange range) override;
    void stop() override;
    void discard() override;
    // Also when the process ends with a session under way.
    void keep() override;

    // Where the next captures are written as they are recorded; empty: nowhere.
    void setRecordingsFolder(const QString &folder) { recordingsFolder = folder; }
    // The file of the current (or last, not yet discarded) capture; empty when none.
    QString recordingPath() const;

    // "tessary-audio" in the per-user private temporary directory, created
    // 0700 when missing; empty when it cannot be made.
    static QString directory();

    // Removes the files write() made that are still there (a transcription
    // under way when the application quits never removes its own).
    void removeWrittenFiles();
    // Removes the recordings (*.wav) in directory() last modified more than
    // `age` ago: left by a run that was killed. Younger ones may belong to a
    // running `tessary --transcribe`.
    static void removeLeftovers(std::chrono::seconds age = leftoverAge);
    static constexpr std::chrono::seconds leftoverAge{10 * 60};

private:
    // Appends what was captured since the last call to the recording file.
    void writeRecording();

    struct Capture;
    std::unique_ptr<Capture> capture; // also holds the samples
    const std::chrono::milliseconds openTimeout;
    bool running = false;
    std::uint64_t session = 0;
    QStringList written;
    QString recordingsFolder;
    std::unique_ptr<RecordingJournal> journal;
    std::unique_ptr<QTimer> journalTimer;
};

} // namespace Tessary
