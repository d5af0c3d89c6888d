#pragma once

#include "dictation/AudioCapture.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>

namespace Tessary {

// The microphone: the source chosen in the settings, or the sound server's
// default source, whatever it is (see SoundServer::RecordStream); a chosen
// source the server no longer has gives way to the default, with a line in
// the application log. The stream's own thread mixes each fragment it
// receives to mono 32-bit floats at the device's own rate and appends it to
// the shared buffer under its lock; every other operation runs on the main
// thread. The WAV files it writes that are still there when it goes are
// removed. While a recordings folder is set, each capture is also written
// there as it is recorded (a RecordingJournal, written and handed to the
// system at every fragment, on the stream's thread), so that a session cut
// short by the end of the process can be recovered; it goes with discard().
// Why a start failed goes to the application log.
class AudioRecorder final : public AudioCapture {
public:
    // A start that has received no audio after `openTimeout` gives up (a
    // source the server holds suspended, a virtual source nothing feeds).
    explicit AudioRecorder(std::chrono::milliseconds openTimeout = std::chrono::seconds(5));
    ~AudioRecorder() override;

    bool isRecording() const override;
    double duration() const override;
    int sampleRate() const override;

    // Opens the default input and returns once its first audio arrived.
    // Throws AudioCaptureError::microphoneDenied when the sound server
    // refuses us, notResponding (naming the input) when the input cannot be
    // opened or delivers nothing in time, couldNotStart when there is no
    // server or no input, or the audio folder cannot be created.
    QCoro::Task<void> start(double skippingSeconds) override;
    void readSamples(const std::function<void(std::span<const float>)> &body) override;
    std::optional<QString> write(SampleRange range) override;
    void stop() override;
    void discard() override;
    // Also when the process ends with a session under way.
    void keep() override;

    // The source the next captures open, by its server name; empty: the default.
    void setSource(const QString &name) { source = name; }

    // Where the next captures are written as they are recorded; empty: nowhere.
    void setRecordingsFolder(const QString &folder) { recordingsFolder = folder; }
    // The file of the current (or last, not yet discarded) capture; empty when none.
    QString recordingPath() const;
    // Called on the main thread the first time in this object's life that a
    // capture's recording could not be written for want of room on the disk
    // (the capture goes on in memory; every such failure is in the log).
    void setNoRoomForRecording(std::function<void()> noticed);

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
    struct Capture;
    std::unique_ptr<Capture> capture; // also holds the samples and the journal
    const std::chrono::milliseconds openTimeout;
    bool running = false;
    std::uint64_t session = 0;
    QStringList written;
    QString recordingsFolder;
    QString source;
};

} // namespace Tessary
