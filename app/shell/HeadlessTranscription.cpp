/*
 * Transcribes audio files from the command line without the application's windows, and converts
 * recordings for an engine that is already running. run() composes a configuration, starts one
 * engine, waits until it is ready, then takes the files in order: convertWav makes a mono 16-bit
 * copy, the transcriber turns it into text, and the text may go on to the analysis. Results go to
 * standard output as JSON lines and messages to standard error. Temporary files belong to guards
 * that remove them on every way out, and the engine is stopped the same way. transcribeRecording
 * shares the conversion but uses the caller's transcriber and reports failures to the log alone.
 */
#include "shell/HeadlessTranscription.h"

#include "analysis/AnalysisConstants.h"
#include "analysis/ClaudeParser.h"
#include "analysis/ClaudeParserError.h"
#include "dictation/DictationConstants.h"
#include "audio/WAVEncoder.h"
#include "engine/SidecarTranscriber.h"
#include "engine/TranscriberError.h"
#include "engine/TranscriptionConstants.h"
#include "platform/AudioRecorder.h"
#include "platform/SidecarProcess.h"
#include "engine/EngineConfiguration.h"
#include "shell/SpeechModels.h"
#include "support/ApplicationLog.h"
#include "support/Paths.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUuid>

#include <QtEndian>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace Tessary::HeadlessTranscription {

namespace {

// The texts of this file (its errors), under one context of the catalogue.
class Texts
{
    Q_DECLARE_TR_FUNCTIONS(HeadlessTranscription)
};

// Two waits, one after the other: up to 30 seconds for the process to give its address, then up to
// 120 more for it to report itself ready.
constexpr auto engineStartTimeout = std::chrono::seconds(30);
constexpr auto engineReadyTimeout = std::chrono::seconds(120);
// The rate of files too large for the engine at their own rate (the speech
// models' own rate).
constexpr int fallbackSampleRate = 16000;

// Flushed after each line, so that a program reading through a pipe gets a result as soon as its
// file is done.
void say(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// The status starts as failure, so an early return needs to set only the error; the two paths that
// succeed set 0. Result and error can both be filled, as when the transcript exists but its
// analysis failed.
struct Outcome {
    int status = 1;
    QJsonObject result;
    QString error;
};

// Removes the temporary WAV file whatever happens.
struct FileGuard {
    // An empty path means nothing to remove, as when run() composed no configuration. The guard
    // owns the file: a copy of the guard would delete it too early.
    QString path;
    ~FileGuard()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

// Only a missing program gets a message of its own, since the user can act on it. The other kinds
// share one general message, and transcribe() logs the precise reason.
QString analysisMessage(const ClaudeParserError &error)
{
    using namespace DictationConstants;
    if (error.kind == ClaudeParserError::Kind::claudeNotFound)
        return AnalysisConstants::Binary::notFoundMessage();
    return Messages::analysisFailed.toString();
}

// The engine started and ready, or why not.
struct Engine {
    // The transcriber is set at the very end of startEngine, so its presence is the sign of
    // success; without it, error says why.
    std::unique_ptr<SidecarProcess> sidecar;
    std::optional<SidecarTranscriber> transcriber;
    QString configuration; // the file it was launched with
    QString error;
};

QCoro::Task<void> startEngine(Engine &engine, QVariantMap info, QString composed, QNetworkAccessManager *network)
{
    // The engine, started and supervised as the application does it.
    engine.sidecar = std::make_unique<SidecarProcess>([info] { return info; });
    SidecarProcess &sidecar = *engine.sidecar;
    // The callbacks below write into these locals while the loop sleeps. The sleep hands control
    // back to the event loop, without which no callback could arrive.
    std::optional<QUrl> started;
    std::optional<QString> failure;
    sidecar.composedConfiguration = [composed] { return composed; };
    sidecar.onStart = [&](const QUrl &url) { started = url; };
    sidecar.onFailure = [&](const QString &message) { failure = message; };
    sidecar.start();
    const auto deadline = QDateTime::currentDateTime().addSecs(engineStartTimeout.count());
    while (!started && !failure && QDateTime::currentDateTime() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    // Both callbacks refer to locals of this coroutine, while the sidecar lives on in the Engine.
    // They are removed before the frame ends, or a later event would write into a variable that is
    // gone.
    sidecar.onStart = nullptr;
    sidecar.onFailure = nullptr;
    if (!started) {
        // The engine's own reason comes first; the general message stands for a deadline that
        // passed in silence.
        engine.error = failure.value_or(Texts::tr("Le moteur de transcription n’a pas démarré."));
        co_return;
    }
    // Resolved from the same two inputs the engine was launched with; transcribe() reads its
    // recogniser timeout from this file.
    engine.configuration = SidecarProcess::configurationFile(info, composed);
    SidecarTranscriber transcriber(*started, network, sidecar.secret());
    const auto readyBy = QDateTime::currentDateTime().addSecs(engineReadyTimeout.count());
    bool ready = false;
    while (!failure && QDateTime::currentDateTime() < readyBy) {
        const EngineHealth health = co_await transcriber.health();
        // The assignment is intended: ready has to outlive the loop, where it tells success from a
        // timeout.
        if ((ready = health.ready))
            break;
        // A failure the engine reports ends the wait at once instead of letting the 120 seconds
        // run out.
        if (health.failure) {
            failure = TranscriptionConstants::engineFailedMessage(*health.failure);
            ApplicationLog::record(ApplicationLog::engineArea, TranscriptionConstants::engineFailedLogLine(*health.failure));
            break;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    }
    if (!ready) {
        engine.error = failure.value_or(TranscriptionConstants::engineLoadingMessage());
        co_return;
    }
    engine.transcriber = transcriber;
}

QCoro::Task<Outcome> transcribe(QString file, bool analyse, SidecarTranscriber transcriber, QString configuration)
{
    // The arguments are taken by value because the coroutine is suspended during requests and must
    // not depend on the caller's temporaries.
    Outcome outcome;
    const QString folder = AudioRecorder::directory();
    if (folder.isEmpty()) {
        outcome.error = Texts::tr("Le dossier temporaire des enregistrements n’a pas pu être créé.");
        co_return outcome;
    }
    // The guard exists before the conversion starts, so a copy left half written is removed too.
    // The random name also satisfies convertWav, which refuses a target that already exists.
    FileGuard wav{QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                        + QStringLiteral(".wav"))};
    QString error;
    if (!convertWav(file, wav.path, &error)) {
        outcome.error = error;
        co_return outcome;
    }
    transcriber.recogniserTimeout = EngineConfiguration::recogniserTimeout(configuration);

    QString text;
    try {
        text = co_await transcriber.transcribe(QUrl::fromLocalFile(wav.path));
    } catch (const TranscriberError &e) {
        ApplicationLog::record(ApplicationLog::engineArea, TranscriptionConstants::logReason(e));
        outcome.error = TranscriptionConstants::failureMessage(e);
        co_return outcome;
    }
    // Inserted before the analysis, so that a failure there still leaves the transcript in the
    // output.
    outcome.result.insert(QStringLiteral("transcript"), text);
    if (!analyse) {
        outcome.status = 0;
        co_return outcome;
    }
    // A blank transcript is a failure only when an analysis was asked for; without one, the test
    // above has already returned it with status 0.
    if (text.trimmed().isEmpty()) {
        outcome.error = DictationConstants::Messages::nothingHeard.toString();
        outcome.result.insert(QStringLiteral("error"), outcome.error);
        co_return outcome;
    }
    try {
        const ClaudeParser parser(AnalysisConstants::glossary(), QStringList(), AnalysisConstants::model());
        const TaskDraft draft = co_await parser.parse(text, QDateTime::currentDateTime());
        outcome.result.insert(QStringLiteral("draft"), draft.toJson());
        outcome.status = 0;
    } catch (const ClaudeParserError &e) {
        ApplicationLog::record(ApplicationLog::analysisArea, ClaudeParser::logReason(e, text));
        outcome.error = analysisMessage(e);
        outcome.result.insert(QStringLiteral("error"), outcome.error);
    }
    co_return outcome;
}

// Writes each outcome as it comes: its JSON object on standard output (a
// file that failed before any transcript gets {"error": …}), its message on
// standard error.
void report(const Outcome &outcome, bool several)
{
    // With several files each one gets its JSON line, failed or not, so the output lines match the
    // files by position. A single file that failed before any transcript leaves standard output
    // empty.
    QJsonObject result = outcome.result;
    if (several && result.isEmpty())
        result.insert(QStringLiteral("error"), outcome.error);
    if (!result.isEmpty())
        say(stdout, QJsonDocument(result).toJson(QJsonDocument::Compact));
    if (!outcome.error.isEmpty())
        say(stderr, outcome.error.toUtf8());
}

// The configuration composed for `model` (a name, or the model in use when
// empty) and `language` (the preference when empty), written to a private
// file of this run; empty when no model of the application's serves.
// `error` is set when the model asked for is not installed.
QString composeConfiguration(const SpeechModels::UserModels &models, const QString &model, const QString &language,
                             QString *error)
{
    QString path = models.controller.activeModelPath();
    if (!model.isEmpty()) {
        const std::optional<InstalledModel> installed = models.controller.installedModel(model);
        if (!installed) {
            *error = Texts::tr("Le modèle %1 n’est pas installé (tessary --download-model %1 l’installe).").arg(model);
            return {};
        }
        path = installed->path;
    }
    // Not an error: the empty path makes run() go on without a composed configuration. The caller
    // therefore has to test the error, not the returned path.
    if (path.isEmpty())
        return {};
    const QString folder = Paths::privateTempDirectory();
    const QString file = QDir(folder).filePath(QStringLiteral("tessary-engine-%1.json")
                                                   .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const QString spoken = language.isEmpty() ? models.speech.speechLanguage() : language;
    // The folder is tested first, so nothing is written when there is none; an empty folder name
    // would otherwise resolve to the current directory.
    if (folder.isEmpty() || !EngineConfiguration::write(file, EngineConfiguration::whisper(path, {}, spoken))) {
        *error = Texts::tr("La configuration du moteur n’a pas pu être écrite.");
        return {};
    }
    return file;
}

} // namespace

// Needs a non-null `error`, set on each return of false, and a `target` that does not exist yet.
// After a failure a partial target may remain, which both callers leave to their FileGuard.
bool convertWav(const QString &path, const QString &target, QString *error)
{
    using namespace TranscriptionConstants;
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = Texts::tr("Fichier introuvable : %1").arg(path);
        return false;
    }
    if (!info.isFile() || !info.isReadable()) {
        *error = Texts::tr("Le fichier %1 ne peut pas être lu.").arg(path);
        return false;
    }
    // libsndfile expects a zeroed format when it opens a file for reading and fills it from the
    // header.
    SF_INFO format{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> sound(sf_open(QFile::encodeName(path).constData(), SFM_READ, &format),
                                                             &sf_close);
    // The mask keeps the container and drops the sample encoding, so 16-bit, 24-bit and float WAV
    // files all pass, with the plain or the extensible header.
    const int container = format.format & SF_FORMAT_TYPEMASK;
    if (!sound || (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) || format.channels <= 0) {
        *error = Texts::tr("Le fichier %1 n’est pas un fichier WAV lisible.").arg(path);
        return false;
    }
    // Also protects the division by the sample rate below: 480000 frames at 48000 Hz make 10
    // seconds.
    if (format.frames <= 0 || format.samplerate <= 0) {
        *error = Texts::tr("Le fichier %1 ne contient aucun son.").arg(path);
        return false;
    }
    if (format.samplerate < minimumSampleRate) {
        *error = sampleRateMessage(format.samplerate);
        return false;
    }
    if (double(format.frames) / format.samplerate > maximumSeconds) {
        *error = tooLongMessage();
        return false;
    }

    // At the file's rate when the engine takes that many samples, else at 16 kHz.
    const int rate = format.frames * 2 <= maximumAudioBytes ? format.samplerate : fallbackSampleRate;
    // The limit counts two bytes for each mono sample: a minute takes 5,760,000 bytes at 48 kHz
    // and 1,920,000 at 16 kHz. When the rate is kept, the resampler stays null and the loop writes
    // the mixed samples directly.
    std::unique_ptr<soxr, void (*)(soxr_t)> resampler(nullptr, &soxr_delete);
    if (rate != format.samplerate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler.reset(soxr_create(format.samplerate, rate, 1, nullptr, &io, &quality, nullptr));
    }

    const QString writeFailed = Texts::tr("Le fichier audio temporaire n’a pas pu être écrit.");
    QFile out(target);
    // NewOnly makes the open fail on an existing file, so no other recording can be overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = writeFailed;
        return false;
    }
    // Restricted to the owner before any sound is written to it.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The header's sizes are written once the samples are all in.
    bool written = out.write(WAVEncoder::encode({}, rate)) == 44;

    const int channels = format.channels;
    constexpr sf_count_t blockFrames = 16384;
    // Samples arrive interleaved, one for each channel in turn, so a stereo block holds 32768
    // floats for 16384 frames.
    std::vector<float> frames(size_t(blockFrames) * size_t(channels));
    std::vector<float> mono(static_cast<size_t>(blockFrames));
    std::vector<float> resampled(size_t(blockFrames) * 2 + 64);
    QByteArray pcm;
    qint64 dataBytes = 0;
    // Appends samples as 16-bit little-endian. A short write turns `written` false for good, which
    // ends the loop, and dataBytes gathers the size that the header needs.
    auto put = [&](const float *samples, size_t count) {
        pcm.resize(qsizetype(count) * 2);
        for (size_t i = 0; i < count; ++i)
            qToLittleEndian(WAVEncoder::quantize(samples[i]), pcm.data() + 2 * i);
        written = written && out.write(pcm) == pcm.size();
        dataBytes += pcm.size();
    };
    // The pass that reads nothing still runs to its end, because the resampler holds back samples
    // that have to be drained then.
    for (bool last = false; written && !last;) {
        const sf_count_t read = sf_readf_float(sound.get(), frames.data(), blockFrames);
        last = read <= 0;
        for (sf_count_t i = 0; i < read; ++i) {
            // The channels are averaged, not added, so the mix stays within the range of its
            // inputs: 0.5 and -0.1 give 0.2.
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += frames[size_t(i) * size_t(channels) + size_t(c)];
            mono[size_t(i)] = sum / float(channels);
        }
        if (!resampler) {
            // The last read may return zero or less; the clamp keeps a negative count from turning
            // into a huge size_t.
            put(mono.data(), size_t(std::max<sf_count_t>(read, 0)));
            continue;
        }
        // At the end the resampler is drained (no input) until it has nothing left.
        size_t produced = 0;
        // One round for an ordinary block. On the last pass the null input tells soxr that the
        // sound is over, and the rounds go on until one produces nothing.
        do {
            soxr_process(resampler.get(), last ? nullptr : mono.data(), last ? 0 : size_t(read), nullptr,
                         resampled.data(), resampled.size(), &produced);
            put(resampled.data(), produced);
        } while (last && produced > 0 && written);
    }
    // The header announced frames, but reading delivered none.
    if (dataBytes == 0) {
        *error = Texts::tr("Le fichier %1 ne contient aucun son.").arg(path);
        return false;
    }
    QByteArray sizes(4, Qt::Uninitialized);
    // The header has 44 bytes. The size at offset 4 leaves out the first 8, hence 36 plus the
    // data, and the one at offset 40 counts the data alone: a second at 16 kHz gives 32036 and
    // 32000.
    qToLittleEndian(quint32(36 + dataBytes), sizes.data());
    written = written && out.seek(4) && out.write(sizes) == 4;
    qToLittleEndian(quint32(dataBytes), sizes.data());
    written = written && out.seek(40) && out.write(sizes) == 4 && out.flush();
    if (!written)
        *error = writeFailed;
    return written;
}

QCoro::Task<std::optional<QString>> transcribeRecording(QString path, SidecarTranscriber transcriber,
                                                        std::stop_token stop)
{
    // The engine reads only its own audio folder: the recording goes there in its format.
    const QString folder = AudioRecorder::directory();
    if (folder.isEmpty())
        co_return std::nullopt;
    FileGuard copy{QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                         + QStringLiteral(".wav"))};
    // Each failure gives the caller the same nullopt; the reason goes to the log only.
    QString error;
    if (!convertWav(path, copy.path, &error)) {
        ApplicationLog::record(ApplicationLog::historyArea,
                               QStringLiteral("enregistrement %1 : %2").arg(QFileInfo(path).fileName(), error));
        co_return std::nullopt;
    }
    try {
        // Awaited inside the try block, so that an error raised during the request is caught here.
        // The copy stays on disk until the answer has come.
        co_return co_await transcriber.transcribe(QUrl::fromLocalFile(copy.path), std::nullopt,
                                                  TranscriptionPass::final, stop);
    } catch (const TranscriberError &failure) {
        // A request that gave way is no failure worth a line.
        if (!stop.stop_requested())
            ApplicationLog::record(ApplicationLog::engineArea, TranscriptionConstants::logReason(failure));
    }
    co_return std::nullopt;
}

// Needs an existing QCoreApplication and blocks until all the files are done. The result serves as
// an exit status, 0 only when each file succeeded.
int run(const Request &request, const QVariantMap &info)
{
    QString error;
    const SpeechModels::UserModels models(info);
    const QString composed = composeConfiguration(models, request.model, request.language, &error);
    if (!error.isEmpty()) {
        say(stderr, error.toUtf8());
        return 1;
    }
    // Declared outside the job, so the configuration file outlasts the engine that was launched
    // with it.
    FileGuard configuration{composed};
    // The same choice of language as in composeConfiguration, so the hints and the engine's
    // configuration agree.
    const TranscriptionHints hints = TranscriptionHints::forWords(
        request.language.isEmpty() ? models.speech.speechLanguage() : request.language, models.speech.vocabulary());
    int status = 0;
    bool done = false;
    auto job = [](Request request, QVariantMap info, QString composed, TranscriptionHints hints, int &status,
                  bool &done) -> QCoro::Task<void> {
        // The order matters, as destruction runs backwards: the guard stops the engine first, then
        // the transcriber goes, and the network manager it uses goes last.
        QNetworkAccessManager network;
        Engine engine;
        struct StopGuard {
            Engine &engine;
            ~StopGuard()
            {
                if (engine.sidecar)
                    engine.sidecar->stop();
            }
        } stopGuard{engine};
        co_await startEngine(engine, info, composed, &network);
        if (!engine.transcriber) {
            say(stderr, engine.error.toUtf8());
            status = 1;
        } else {
            engine.transcriber->hints = hints;
            // One engine for all the files, one after the other, in order.
            for (const QString &file : request.files) {
                const Outcome outcome = co_await transcribe(file, request.analyse, *engine.transcriber,
                                                            engine.configuration);
                report(outcome, request.files.size() > 1);
                // One failure marks the whole run: statuses 0, 1, 0 give 1, and the files after it
                // are still transcribed.
                status = std::max(status, outcome.status);
            }
        }
        done = true;
        QCoreApplication::exit(0);
    };
    auto task = job(request, info, composed, hints, status, done);
    // The job may finish without ever being suspended. Its exit() would then come before the event
    // loop starts and have no effect, and exec() would wait forever.
    if (!done)
        QCoreApplication::exec();
    return status;
}

} // namespace Tessary::HeadlessTranscription
