#pragma once

#include "engine/RecordingPlace.h"
#include "engine/TranscriptionPass.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace Tessary {

// What the engine's health endpoint says: whether it can transcribe now,
// the language its recogniser understands by default (a code such as "en",
// empty when unknown), its backend ("whisper", "pocketsphinx", "command"),
// for a model of its own the model's name ("small") and the languages it
// knows, and, when it cannot transcribe at all, the reason it gives.
struct EngineHealth {
    bool ready = false;
    QString language;
    std::optional<QString> failure;
    QString backend;
    QString model;
    QStringList languages;
    bool operator==(const EngineHealth &) const = default;
};

// What every transcription request tells the recogniser beside the audio:
// the language spoken ("fr", "en", or "auto" to detect it) and the user's
// own words as its prompt ("Dupont, Acme"). Engines that do not know them
// ignore them.
struct TranscriptionHints {
    QString language;
    QString prompt;
    bool operator==(const TranscriptionHints &) const = default;

    // The prompt is the words separated by ", ", as many whole words, in
    // order, as fit the engine's limit (maximumPromptBytes of UTF-8).
    static TranscriptionHints forWords(QString language, const QStringList &words);
    static constexpr qsizetype maximumPromptBytes = 4096;
};

// Anything that turns a recorded WAV file into text, given where the file
// sits in a listening session when it is part of one. Failures are thrown as
// TranscriberError. A stop requested on `stop` abandons the request (the
// engine sees its client leave and ends the decode): it then throws.
class Transcriber {
public:
    virtual ~Transcriber() = default;
    virtual QCoro::Task<QString> transcribe(QUrl audioFile, std::optional<RecordingPlace> place,
                                            TranscriptionPass pass, std::stop_token stop) const = 0;
};

// Client of the local transcription engine over loopback HTTP: GET "health"
// (1 s) tells whether the engine can transcribe now, POST "transcribe"
// (waitFor(): as long as the file's audio and the recogniser need) hands it the path of a WAV file, and with it, for a file of a listening
// session, "stream" and "start" (engines that do not know them ignore them;
// ours then decodes only what the stream has not heard), "preview" for a
// preview pass, and, when `hints` are given, "language" and "prompt". Every request
// carries the engine's launch secret ("Authorization: Bearer …"). A plain
// value: the application replaces it whenever the engine is launched again.
//
// Both operations copy what they need before their first suspension, so the
// value they were called on may be replaced or destroyed while they run.
class SidecarTranscriber final : public Transcriber {
public:
    // A decoded answer of the transcription endpoint.
    struct Reply {
        QString text;
    };

    SidecarTranscriber(QUrl baseURL, QNetworkAccessManager *session, QByteArray secret = {});

    // True only when the health endpoint answers 200; never throws.
    QCoro::Task<bool> isReady() const;
    // The health endpoint's answer: ready only on 200; the language and a
    // failure's reason from its JSON body when it has one (an engine that
    // answers plain text is only ready or not). No answer: not ready, nothing
    // else known. Never throws.
    QCoro::Task<EngineHealth> health() const;

    // The transcript exactly as the engine returned it. Throws TranscriberError.
    QCoro::Task<QString> transcribe(QUrl audioFile, std::optional<RecordingPlace> place = std::nullopt,
                                    TranscriptionPass pass = TranscriptionPass::final,
                                    std::stop_token stop = {}) const override;

    // `baseURL` with one path component appended behind a single "/".
    static QUrl appendingPathComponent(const QUrl &baseURL, const QString &component);

    QUrl baseURL;
    QNetworkAccessManager *session; // shared, not owned
    QByteArray secret;
    // The recogniser's own time-out when it has one (a command recogniser's
    // timeoutSeconds, see EngineConfiguration::recogniserTimeout); 0: none.
    std::chrono::seconds recogniserTimeout{0};
    // The language and the user's words, sent with every transcription when set.
    std::optional<TranscriptionHints> hints;

    static constexpr int healthTimeoutMs = 1000;

    // How long a transcription of the WAV file `wavPath` may take before the
    // engine counts as not answering: the audio's duration in real time (the
    // recogniser's own pace is four to five times faster) plus waitMargin,
    // and no less than `recogniserTimeout` plus waitMargin.
    static std::chrono::milliseconds waitFor(const QString &wavPath, std::chrono::seconds recogniserTimeout);
    static constexpr std::chrono::seconds waitMargin{30};
    static constexpr int reasonLimitBytes = 200;
    static constexpr int healthBodyLimitBytes = 4096;
};

} // namespace Tessary
