#include "shell/HeadlessTranscription.h"

#include "analysis/AnalysisConstants.h"
#include "analysis/ClaudeParser.h"
#include "dictation/DictationConstants.h"
#include "dictation/Errors.h"
#include "dictation/WAVEncoder.h"
#include "engine/SidecarTranscriber.h"
#include "platform/AudioRecorder.h"
#include "platform/SidecarProcess.h"
#include "support/ApplicationLog.h"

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

#include <sndfile.h>

#include <cstdio>

namespace Tessary::HeadlessTranscription {

namespace {

constexpr auto engineStartTimeout = std::chrono::seconds(30);
constexpr auto engineReadyTimeout = std::chrono::seconds(120);

void say(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

struct Outcome {
    int status = 1;
    QJsonObject result;
    QString error;
};

// Removes the temporary WAV file whatever happens.
struct FileGuard {
    QString path;
    ~FileGuard()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

QString analysisMessage(const ClaudeParserError &error)
{
    using namespace DictationConstants;
    if (error.kind == ClaudeParserError::Kind::claudeNotFound)
        return Messages::claudeNotFound.toString();
    return Messages::analysisFailed.toString();
}

QCoro::Task<Outcome> transcribe(QString file, bool analyse, QVariantMap info)
{
    Outcome outcome;
    QString error;
    const std::optional<Audio> audio = readWav(file, &error);
    if (!audio) {
        outcome.error = error;
        co_return outcome;
    }

    const QString folder = AudioRecorder::directory();
    if (folder.isEmpty()) {
        outcome.error = QStringLiteral("Le dossier temporaire des enregistrements n’a pas pu être créé.");
        co_return outcome;
    }
    FileGuard wav{QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                        + QStringLiteral(".wav"))};
    {
        QFile out(wav.path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || out.write(WAVEncoder::encode(audio->samples, audio->sampleRate)) < 0 || !out.flush()) {
            outcome.error = QStringLiteral("Le fichier audio temporaire n’a pas pu être écrit.");
            co_return outcome;
        }
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // The engine, started and supervised as the application does it.
    SidecarProcess sidecar([info] { return info; });
    std::optional<QUrl> started;
    std::optional<QString> failure;
    sidecar.onStart = [&](const QUrl &url) { started = url; };
    sidecar.onFailure = [&](const QString &message) { failure = message; };
    struct StopGuard {
        SidecarProcess &sidecar;
        ~StopGuard() { sidecar.stop(); }
    } stopGuard{sidecar};
    sidecar.start();
    const auto deadline = QDateTime::currentDateTime().addSecs(engineStartTimeout.count());
    while (!started && !failure && QDateTime::currentDateTime() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    if (!started) {
        outcome.error = failure.value_or(QStringLiteral("Le moteur de transcription n’a pas démarré."));
        co_return outcome;
    }

    QNetworkAccessManager network;
    const SidecarTranscriber transcriber(*started, &network);
    const auto readyBy = QDateTime::currentDateTime().addSecs(engineReadyTimeout.count());
    bool ready = false;
    while (!failure && QDateTime::currentDateTime() < readyBy) {
        if ((ready = co_await transcriber.isReady()))
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    }
    if (!ready) {
        outcome.error = failure.value_or(DictationConstants::Messages::engineLoading.toString());
        co_return outcome;
    }

    QString text;
    try {
        text = co_await transcriber.transcribe(QUrl::fromLocalFile(wav.path));
    } catch (const TranscriberError &e) {
        outcome.error = QStringLiteral("La transcription a échoué : %1").arg(e.message);
        co_return outcome;
    }
    outcome.result.insert(QStringLiteral("transcript"), text);
    if (!analyse) {
        outcome.status = 0;
        co_return outcome;
    }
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
        ApplicationLog::record(ApplicationLog::analysisArea, ClaudeParser::logReason(e));
        outcome.error = analysisMessage(e);
        outcome.result.insert(QStringLiteral("error"), outcome.error);
    }
    co_return outcome;
}

} // namespace

std::optional<Audio> readWav(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("Fichier introuvable : %1").arg(path);
        return std::nullopt;
    }
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("Le fichier %1 ne peut pas être lu.").arg(path);
        return std::nullopt;
    }
    SF_INFO format{};
    SNDFILE *sound = sf_open(QFile::encodeName(path).constData(), SFM_READ, &format);
    const int container = format.format & SF_FORMAT_TYPEMASK;
    if (!sound || (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX)) {
        if (sound)
            sf_close(sound);
        *error = QStringLiteral("Le fichier %1 n’est pas un fichier WAV lisible.").arg(path);
        return std::nullopt;
    }
    Audio audio;
    audio.sampleRate = format.samplerate;
    const int channels = format.channels;
    std::vector<float> frame(size_t(channels) * 4096);
    sf_count_t read = 0;
    while ((read = sf_readf_float(sound, frame.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < read; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += frame[size_t(i) * size_t(channels) + size_t(c)];
            audio.samples.push_back(sum / float(channels));
        }
    }
    sf_close(sound);
    if (audio.samples.empty() || audio.sampleRate <= 0) {
        *error = QStringLiteral("Le fichier %1 ne contient aucun son.").arg(path);
        return std::nullopt;
    }
    return audio;
}

int run(const QString &file, bool analyse, const QVariantMap &info)
{
    Outcome outcome;
    bool done = false;
    auto job = [](QString file, bool analyse, QVariantMap info, Outcome &outcome, bool &done) -> QCoro::Task<void> {
        outcome = co_await transcribe(file, analyse, info);
        done = true;
        QCoreApplication::exit(0);
    };
    auto task = job(file, analyse, info, outcome, done);
    if (!done)
        QCoreApplication::exec();
    if (!outcome.result.isEmpty())
        say(stdout, QJsonDocument(outcome.result).toJson(QJsonDocument::Compact));
    if (!outcome.error.isEmpty())
        say(stderr, outcome.error.toUtf8());
    return outcome.status;
}

} // namespace Tessary::HeadlessTranscription
