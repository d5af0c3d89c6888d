#include "platform/AudioRecorder.h"

#include "dictation/CaptureBuffer.h"
#include "dictation/WAVEncoder.h"
#include "platform/SoundServer.h"
#include "support/ApplicationLog.h"
#include "support/Paths.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QCoroSignal>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QIODevice>
#include <QMediaDevices>
#include <QPromise>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <malloc.h>

namespace Tessary {

namespace {

enum class Outcome { started, denied, failed, superseded };

// Receives the source's interleaved float frames on the capture thread.
class SampleSink final : public QIODevice {
public:
    SampleSink(CaptureBuffer &buffer, int channels) : buffer(buffer), frameBytes(qint64(channels) * 4), channels(channels)
    {
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 length) override
    {
        // Frames may arrive split across writes: keep the partial tail.
        pending.append(data, length);
        const qint64 whole = pending.size() / frameBytes * frameBytes;
        if (whole == 0)
            return length;
        scratch.resize(std::size_t(whole / 4));
        std::memcpy(scratch.data(), pending.constData(), std::size_t(whole));
        pending.remove(0, whole);
        buffer.append(scratch, channels);
        return length;
    }

private:
    CaptureBuffer &buffer;
    const qint64 frameBytes;
    const int channels;
    QByteArray pending;
    std::vector<float> scratch;
};

// The input the user chose as default: the sound server's default source,
// found among Qt's inputs by its name; Qt's own default when the server
// names none or names one Qt does not list (monitors, for example).
QAudioDevice defaultInput(const QByteArray &serverDefault)
{
    if (!serverDefault.isEmpty()) {
        const auto inputs = QMediaDevices::audioInputs();
        for (const QAudioDevice &device : inputs) {
            if (device.id() == serverDefault)
                return device;
        }
    }
    return QMediaDevices::defaultAudioInput();
}

} // namespace

struct AudioRecorder::Capture {
    CaptureBuffer buffer;
    QThread thread;
    QObject *context = nullptr; // lives on the capture thread

    // Touched on the capture thread only.
    std::unique_ptr<QAudioSource> source;
    std::unique_ptr<SampleSink> sink;

    void closeSource()
    {
        if (source)
            source->stop();
        source.reset();
        sink.reset();
    }

    Outcome open(std::uint64_t session, double skippingSeconds)
    {
        closeSource();
        const SoundServer::DefaultSource server = SoundServer::defaultSource();
        if (server.status == SoundServer::DefaultSource::Status::refused)
            return Outcome::denied;
        const QAudioDevice device = defaultInput(server.name);
        if (device.isNull())
            return Outcome::failed;
        QAudioFormat format = device.preferredFormat();
        if (format.sampleRate() <= 0 || format.channelCount() <= 0)
            return Outcome::failed;
        format.setSampleFormat(QAudioFormat::Float);
        if (!buffer.open(session, format.sampleRate(), skippingSeconds))
            return Outcome::superseded;
        sink = std::make_unique<SampleSink>(buffer, format.channelCount());
        sink->open(QIODevice::WriteOnly);
        source = std::make_unique<QAudioSource>(device, format);
        source->start(sink.get());
        if (source->error() != QAudio::NoError || source->state() == QAudio::StoppedState) {
            closeSource();
            return Outcome::failed;
        }
        return Outcome::started;
    }
};

AudioRecorder::AudioRecorder(std::chrono::milliseconds openTimeout)
    : capture(std::make_unique<Capture>()), openTimeout(openTimeout), journalTimer(std::make_unique<QTimer>())
{
    journalTimer->setInterval(std::chrono::milliseconds(500));
    QObject::connect(journalTimer.get(), &QTimer::timeout, [this] { writeRecording(); });
    // Qt's media backend is created on first use and belongs to that thread:
    // make it the main thread, before the capture thread asks for devices.
    (void)QMediaDevices::audioInputs();
    capture->context = new QObject;
    capture->context->moveToThread(&capture->thread);
    QObject::connect(&capture->thread, &QThread::finished, capture->context, &QObject::deleteLater);
    capture->thread.setObjectName(QStringLiteral("tessary-capture"));
    capture->thread.start();
}

AudioRecorder::~AudioRecorder()
{
    removeWrittenFiles();
    Capture *c = capture.get();
    c->buffer.close();
    QMetaObject::invokeMethod(
        c->context,
        [c] {
            c->closeSource();
            c->thread.quit();
        },
        Qt::QueuedConnection);
    if (!c->thread.wait(QDeadlineTimer(2000))) {
        // The capture thread is held in an open by the sound server (a
        // suspended source): leave it, and the buffer it may still touch,
        // behind rather than wait for a resume that may never come. It closes
        // the source and ends once the open returns.
        (void)capture.release();
    }
}

bool AudioRecorder::isRecording() const { return running; }
double AudioRecorder::duration() const { return capture->buffer.duration(); }
int AudioRecorder::sampleRate() const { return capture->buffer.sampleRate(); }

QString AudioRecorder::directory() { return Paths::privateSubdirectory(QStringLiteral("tessary-audio")); }

void AudioRecorder::removeWrittenFiles()
{
    for (const QString &path : std::exchange(written, {}))
        QFile::remove(path);
}

void AudioRecorder::removeLeftovers(std::chrono::seconds age)
{
    const QString folder = directory();
    if (folder.isEmpty())
        return;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-age.count());
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.wav")}, QDir::Files | QDir::System | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        if (file.lastModified().toUTC() < before)
            QFile::remove(file.absoluteFilePath());
    }
}

QCoro::Task<void> AudioRecorder::start(double skippingSeconds)
{
    stop();
    if (directory().isEmpty())
        throw AudioCaptureError(AudioCaptureError::Code::couldNotStart);
    const std::uint64_t mine = session;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    Capture *c = capture.get();
    QMetaObject::invokeMethod(
        c->context,
        [c, promise, mine, skippingSeconds] {
            promise->addResult(c->open(mine, skippingSeconds));
            promise->finish();
        },
        Qt::QueuedConnection);
    QFutureWatcher<Outcome> watcher;
    watcher.setFuture(future);
    if (!future.isFinished())
        co_await qCoro(&watcher, &QFutureWatcher<Outcome>::finished, openTimeout);
    if (session != mine) // stopped or discarded while opening: stay stopped
        co_return;
    if (!future.isFinished()) {
        // Refuse what the late open may still deliver and close it when it returns.
        stop();
        throw AudioCaptureError(AudioCaptureError::Code::couldNotStart);
    }
    const Outcome outcome = future.result();
    switch (outcome) {
    case Outcome::started:
        running = true;
        journal.reset(); // a capture never discarded stays on disk for the next launch
        if (!recordingsFolder.isEmpty()) {
            journal = RecordingJournal::create(recordingsFolder, capture->buffer.sampleRate());
            if (journal)
                journalTimer->start();
        }
        co_return;
    case Outcome::denied:
        throw AudioCaptureError(AudioCaptureError::Code::microphoneDenied);
    case Outcome::failed:
    case Outcome::superseded:
        break;
    }
    throw AudioCaptureError(AudioCaptureError::Code::couldNotStart);
}

void AudioRecorder::readSamples(const std::function<void(std::span<const float>)> &body)
{
    capture->buffer.read(body);
}

std::optional<QString> AudioRecorder::write(SampleRange range)
{
    int rate = 0;
    const std::vector<float> samples = capture->buffer.copy(range, &rate);
    if (samples.empty())
        return std::nullopt;
    // The session says what failed (a full disk, as a rule); the log, why.
    const auto unwritten = [](const QString &why) {
        ApplicationLog::record(ApplicationLog::engineArea, QStringLiteral("audio de la dictée non écrit : %1").arg(why));
        return std::nullopt;
    };
    const QString folder = directory();
    if (folder.isEmpty())
        return unwritten(QStringLiteral("dossier audio privé indisponible"));
    const QString path = QFileInfo(folder + QLatin1Char('/')
                                   + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                   + QStringLiteral(".wav"))
                             .absoluteFilePath();
    const QByteArray data = WAVEncoder::encode(samples, rate);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return unwritten(file.errorString());
    if (file.write(data) != data.size() || !file.flush()) {
        const QString why = file.errorString();
        file.remove();
        return unwritten(why);
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        file.remove();
        return unwritten(why);
    }
    // Those removed since need no tracking.
    written.removeIf([](const QString &earlier) { return !QFileInfo::exists(earlier); });
    written << path;
    return path;
}

QString AudioRecorder::recordingPath() const { return journal ? journal->path() : QString(); }

void AudioRecorder::writeRecording()
{
    if (!journal)
        return;
    int rate = 0;
    const std::vector<float> fresh =
        capture->buffer.copy({qsizetype(journal->sampleCount()), std::numeric_limits<qsizetype>::max()}, &rate);
    journal->append(fresh);
    journal->sync();
}

void AudioRecorder::keep()
{
    stop();
    journal.reset();
}

void AudioRecorder::stop()
{
    // A new session refuses buffers still on their way, and makes a start
    // still opening the device give up.
    session = capture->buffer.close();
    running = false;
    if (journal && journalTimer->isActive()) {
        journalTimer->stop();
        writeRecording();
        journal->close();
    }
    Capture *c = capture.get();
    QMetaObject::invokeMethod(c->context, [c] { c->closeSource(); }, Qt::QueuedConnection);
}

void AudioRecorder::discard()
{
    stop();
    if (journal)
        journal->remove();
    journal.reset();
    capture->buffer.clear();
    // The capture thread's allocations live in an arena of their own, which
    // keeps freed pages until asked: give them back between sessions.
    ::malloc_trim(0);
}

} // namespace Tessary
