/*
 * Records the microphone on the sound stream's thread and serves the samples to callers on the
 * main thread. start() opens the stream and waits for it to report; each fragment then passes
 * through Capture::receive() into a shared buffer, and from there into the journal on disk when
 * there is one. A session number renewed by stop() ties the steps together: a start whose number
 * is out of date gives up. keep() and discard() both stop first and differ in whether the
 * journal's file survives.
 */
#include "platform/AudioRecorder.h"

#include "dictation/CaptureBuffer.h"
#include "audio/WAVEncoder.h"
#include "dictation/DictationConstants.h"
#include "history/RecordingJournal.h"
#include "platform/SoundServer.h"
#include "support/ApplicationLog.h"
#include "support/Paths.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <utility>
#include <mutex>
#include <vector>

#include <malloc.h>

namespace Tessary {

using SoundServer::Opening;

// The state shared with the stream's thread. The stream's events hold a plain pointer to it, which
// stays valid because the recorder makes one Capture in its constructor and never replaces it.
struct AudioRecorder::Capture {
    CaptureBuffer buffer;
    SoundServer::RecordStream stream;
    std::mutex journalLock;
    std::unique_ptr<RecordingJournal> journal; // under journalLock
    std::function<void()> noRoomNoticed;        // under journalLock
    bool noRoomSaid = false;                    // under journalLock
    QObject mainThread;                         // where noRoomNoticed is called

    // Appends what was captured since the last call to the journal and hands
    // it to the system: a process killed now loses at most one fragment.
    // Under journalLock.
    void bringJournalUpToDate()
    {
        // stop() leaves the closed journal in place. Fragments of a new capture can arrive before
        // start() replaces it, and without this test they would go into the old recording.
        if (!journal || journal->isClosedToSamples())
            return;
        int rate = 0;
        // The journal's own count is the read position: with 48000 samples already written, the
        // copy starts at index 48000 and runs to the end of the buffer.
        const std::vector<float> fresh =
            buffer.copy({qsizetype(journal->sampleCount()), std::numeric_limits<qsizetype>::max()}, &rate);
        if (fresh.empty())
            return;
        journal->append(fresh);
        journal->sync();
        if (journal->failure().isEmpty())
            return;
        // What was recorded until now stays on disk; the rest is held in memory only.
        ApplicationLog::record(ApplicationLog::historyArea,
                               QStringLiteral("enregistrement de la dictée arrêté après %1 s : %2 (%3)")
                                   .arg(double(journal->sampleCount()) / std::max(rate, 1), 0, 'f', 1)
                                   .arg(journal->failure(), journal->path()));
        // The exchange comes last, so a failure with no callback set does not use up the single
        // notice. The call is queued because this may run on the stream's thread, and so that the
        // callback never runs under journalLock.
        if (journal->failedForRoom() && noRoomNoticed && !std::exchange(noRoomSaid, true))
            QMetaObject::invokeMethod(&mainThread, noRoomNoticed, Qt::QueuedConnection);
    }

    // On the stream's thread.
    void receive(std::span<const float> interleaved, int channels)
    {
        // The buffer comes first because the journal is fed from it, not from the fragment.
        buffer.append(interleaved, channels);
        std::lock_guard guard(journalLock);
        bringJournalUpToDate();
    }
};

namespace {

// A recording holds the longest dictation and the moments its stop takes to
// come (the length is checked at every preview), never more.
qint64 recordingCapacity(int rate)
{
    // The 60 is in seconds: at 48000 Hz it adds 2,880,000 samples to the longest dictation.
    return qint64((DictationConstants::Timing::longestDictation + 60) * rate);
}

// The start's failure as the user sees it, once its reason is in the log.
AudioCaptureError failure(const Opening &opening)
{
    const QString device = opening.device.isEmpty() ? QString() : QStringLiteral("« %1 » ").arg(opening.device);
    ApplicationLog::record(ApplicationLog::microphoneArea,
                           QStringLiteral("l’enregistrement n’a pas démarré : ") + device + opening.reason);
    // There is no default case, so a compiler can warn when a new status is left out. Only a
    // refusal and a silent device have codes of their own.
    switch (opening.status) {
    case Opening::Status::refused: return AudioCaptureError(AudioCaptureError::Code::microphoneDenied);
    case Opening::Status::notResponding:
        return AudioCaptureError(AudioCaptureError::Code::notResponding, opening.device);
    case Opening::Status::started:
    case Opening::Status::noServer:
    case Opening::Status::noSource:
    case Opening::Status::closed:
        break;
    }
    return AudioCaptureError(AudioCaptureError::Code::couldNotStart);
}

} // namespace

// Must run on the main thread: Capture's mainThread object belongs to the thread that creates it,
// and the no-room callback is delivered there.
AudioRecorder::AudioRecorder(std::chrono::milliseconds openTimeout)
    : capture(std::make_unique<Capture>()), openTimeout(openTimeout)
{
}

AudioRecorder::~AudioRecorder()
{
    removeWrittenFiles();
    // Same order as in stop(): refuse samples, then close the stream. Both come before Capture is
    // destroyed, since the stream's events use its members.
    capture->buffer.close();
    capture->stream.close();
}

bool AudioRecorder::isRecording() const { return running; }
double AudioRecorder::duration() const { return capture->buffer.duration(); }
int AudioRecorder::sampleRate() const { return capture->buffer.sampleRate(); }

QString AudioRecorder::directory() { return Paths::privateSubdirectory(QStringLiteral("tessary-audio")); }

void AudioRecorder::removeWrittenFiles()
{
    // The list is emptied as it is taken, so a second call finds nothing to do.
    for (const QString &path : std::exchange(written, {}))
        QFile::remove(path);
}

void AudioRecorder::removeLeftovers(std::chrono::seconds age)
{
    const QString folder = directory();
    // An empty path would make QDir list the working directory, and old .wav files there would be
    // deleted.
    if (folder.isEmpty())
        return;
    // With the default age, at 12:00:00 a file modified at 11:49:59 goes and one modified at
    // 11:50:00 stays.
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
    if (directory().isEmpty()) {
        ApplicationLog::record(ApplicationLog::microphoneArea,
                               QStringLiteral("l’enregistrement n’a pas démarré : le dossier audio n’a pas pu être créé"));
        throw AudioCaptureError(AudioCaptureError::Code::couldNotStart);
    }
    // stop() has just renewed the number. If mine is 7 and another stop() makes session 8 during
    // the wait below, this start returns without touching the newer state.
    const std::uint64_t mine = session;
    // Shared because std::function needs copyable captures and QPromise can only be moved. It also
    // lets the finished event outlive a start that has timed out.
    auto promise = std::make_shared<QPromise<Opening>>();
    QFuture<Opening> future = promise->future();
    promise->start();
    Capture *c = capture.get();
    SoundServer::RecordStream::Events events;
    events.opened = [c, mine, skippingSeconds](int rate) { return c->buffer.open(mine, rate, skippingSeconds); };
    events.audio = [c](std::span<const float> interleaved, int channels) { c->receive(interleaved, channels); };
    events.finished = [promise](const Opening &opening) {
        promise->addResult(opening);
        promise->finish();
    };
    c->stream.open(std::move(events), source);
    QFutureWatcher<Opening> watcher;
    watcher.setFuture(future);
    // The wait ends on the signal or on the timeout, and its result is not used: the future is
    // asked again below, so an opening that finishes just at the limit still counts.
    if (!future.isFinished())
        co_await qCoro(&watcher, &QFutureWatcher<Opening>::finished, openTimeout);
    if (session != mine) // stopped or discarded while opening: stay stopped
        co_return;
    // A timeout with no device name is reported as a missing server, which the user sees as
    // couldNotStart; with a name it becomes notResponding. Both texts are read before stop()
    // closes the stream.
    if (!future.isFinished()) {
        const QString device = c->stream.device();
        const QString reason = c->stream.pendingReason() + QStringLiteral(" après %1 ms").arg(openTimeout.count());
        stop();
        throw failure(Opening{device.isEmpty() ? Opening::Status::noServer : Opening::Status::notResponding, device,
                              reason, {}});
    }
    const Opening opening = future.result();
    if (!opening.missingSource.isEmpty()) {
        ApplicationLog::record(ApplicationLog::microphoneArea,
                               QStringLiteral("la source choisie %1 n’est plus là : enregistrement depuis la source par "
                                              "défaut")
                                   .arg(opening.missingSource));
    }
    if (opening.status != Opening::Status::started) {
        stop();
        throw failure(opening);
    }
    running = true;
    // The stream's thread may already be in receive(), which uses the same journal pointer.
    std::lock_guard guard(c->journalLock);
    c->journal.reset(); // a capture never discarded stays on disk for the next launch
    if (!recordingsFolder.isEmpty())
        c->journal = RecordingJournal::create(recordingsFolder, c->buffer.sampleRate(),
                                              recordingCapacity(c->buffer.sampleRate()));
    // Writes what arrived before the journal existed, from sample 0, without waiting for the next
    // fragment.
    c->bringJournalUpToDate();
}

void AudioRecorder::readSamples(const std::function<void(std::span<const float>)> &body)
{
    capture->buffer.read(body);
}

void AudioRecorder::setNoRoomForRecording(std::function<void()> noticed)
{
    std::lock_guard guard(capture->journalLock);
    capture->noRoomNoticed = std::move(noticed);
}

std::optional<QString> AudioRecorder::write(SampleRange range)
{
    int rate = 0;
    // Encoding and disk work use this copy, so they do not hold up the capture. An empty range
    // returns nullopt without a log line.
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
    // NewOnly refuses an existing file instead of overwriting it, and the permissions limit the
    // audio to its owner.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return unwritten(file.errorString());
    if (file.write(data) != data.size() || !file.flush()) {
        // Read before remove(), which can replace the file's error.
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

QString AudioRecorder::recordingPath() const
{
    std::lock_guard guard(capture->journalLock);
    return capture->journal ? capture->journal->path() : QString();
}

void AudioRecorder::keep()
{
    stop();
    // Taken after stop() has returned, because stop() locks the same non-recursive mutex. Dropping
    // the journal without remove() leaves its file on disk, out of reach of a later discard().
    std::lock_guard guard(capture->journalLock);
    capture->journal.reset();
}

void AudioRecorder::stop()
{
    // A new session refuses fragments still on their way, and makes a start
    // still opening give up.
    session = capture->buffer.close();
    running = false;
    // Closed before journalLock is taken, since receive() needs that lock on the stream's thread.
    capture->stream.close();
    std::lock_guard guard(capture->journalLock);
    if (capture->journal) {
        // Saves the last samples before closing. Repeated stops reach close() again on the same
        // journal, so it has to tolerate that.
        capture->bringJournalUpToDate();
        capture->journal->close();
    }
}

void AudioRecorder::discard()
{
    stop();
    {
        std::lock_guard guard(capture->journalLock);
        if (capture->journal)
            capture->journal->remove();
        capture->journal.reset();
    }
    capture->buffer.clear();
    // The stream thread's allocations live in an arena of their own, which
    // keeps freed pages until asked: give them back between sessions.
    ::malloc_trim(0);
}

} // namespace Tessary
