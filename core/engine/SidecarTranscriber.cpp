/*
 * Sends the engine's health and transcription requests over HTTP and turns each outcome into a
 * value or a TranscriberError. Both coroutines build their request with makeRequest(), suspend
 * until the reply finishes, then let statusOf() tell an HTTP answer from none at all. health()
 * folds a missing answer into a default EngineHealth, of which isReady() keeps one flag, while
 * transcribe() throws: through refusal() for a status other than 200, through decodeReply() for a
 * body without usable text. Members are read only before the first co_await.
 */
#include "engine/SidecarTranscriber.h"

#include "engine/TranscriberError.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtEndian>

#include <algorithm>
#include <limits>

#include <memory>

namespace Tessary {

namespace {

// The reply finishes inside its own signal, which resumes the coroutine; deleting it on the spot
// would destroy an object still emitting, so the event loop does it.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

QNetworkRequest makeRequest(const QUrl &url, int timeoutMs, const QByteArray &secret)
{
    QNetworkRequest request(url);
    // Qt aborts a transfer that stays idle this long, so the waiting coroutine resumes with an
    // error instead of hanging.
    request.setTransferTimeout(timeoutMs);
    // An empty secret sends no Authorization header at all.
    if (!secret.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + secret);
    return request;
}

// A refusal of the engine; a 422 answer names its reason in JSON.
TranscriberError refusal(int status, const QByteArray &answer, int reasonLimitBytes)
{
    const QString message = QString::fromUtf8(answer.left(reasonLimitBytes));
    // The JSON is parsed from the whole answer, since the shortened message could be cut in
    // mid-object. For other statuses, or a body that is not an object, the code stays empty and
    // the rate 0.
    const QJsonObject body = status == 422 ? QJsonDocument::fromJson(answer).object() : QJsonObject();
    return TranscriberError::refused(status, message, body.value(QStringLiteral("code")).toString(),
                                     body.value(QStringLiteral("sampleRate")).toInt());
}

// The status of an HTTP answer, or 0 when no HTTP answer arrived.
int statusOf(const QNetworkReply &reply)
{
    // The attribute is missing when the connection fails, or when a time-out or abort() comes
    // before the headers.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

SidecarTranscriber::Reply decodeReply(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw TranscriberError::unavailable(QStringLiteral("The reply is not valid JSON: ") + error.errorString());
    if (!document.isObject())
        throw TranscriberError::unavailable(QStringLiteral("The reply is not a JSON object."));
    const QJsonValue text = document.object().value(QStringLiteral("text"));
    // A JSON null is not undefined: it passes here and is turned down by the string check below.
    // An empty string is accepted as a transcript.
    if (text.isUndefined())
        throw TranscriberError::unavailable(QStringLiteral("No value associated with key \"text\"."));
    if (!text.isString())
        throw TranscriberError::unavailable(QStringLiteral("The value of key \"text\" is not a string."));
    return {text.toString()};
}

} // namespace

// Sizes are counted in UTF-8 bytes, separator included: "Dupont" takes 6, then "Acme" takes 2 + 4,
// making 12. The loop ends at the first word that does not fit, even if a shorter one follows, so
// a first word over the limit leaves the prompt empty.
TranscriptionHints TranscriptionHints::forWords(QString language, const QStringList &words)
{
    TranscriptionHints hints{std::move(language), {}};
    qsizetype bytes = 0;
    for (const QString &word : words) {
        const qsizetype more = word.toUtf8().size() + (hints.prompt.isEmpty() ? 0 : 2);
        if (bytes + more > maximumPromptBytes)
            break;
        if (!hints.prompt.isEmpty())
            hints.prompt += QStringLiteral(", ");
        hints.prompt += word;
        bytes += more;
    }
    return hints;
}

SidecarTranscriber::SidecarTranscriber(QUrl baseURL, QNetworkAccessManager *session, QByteArray secret)
    : baseURL(std::move(baseURL)), session(session), secret(std::move(secret))
{
}

// A base without a path gives "/health", and both "/v1" and "/v1/" give "/v1/health".
QUrl SidecarTranscriber::appendingPathComponent(const QUrl &baseURL, const QString &component)
{
    QUrl url = baseURL;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}

QCoro::Task<bool> SidecarTranscriber::isReady() const
{
    const EngineHealth answer = co_await health();
    co_return answer.ready;
}

QCoro::Task<EngineHealth> SidecarTranscriber::health() const
{
    QNetworkAccessManager *const manager = session;
    const QUrl url = appendingPathComponent(baseURL, QStringLiteral("health"));
    EngineHealth answer;
    if (!manager)
        co_return answer;
    ReplyPtr reply(manager->get(makeRequest(url, healthTimeoutMs, secret)));
    co_await reply.get();
    const int status = statusOf(*reply);
    if (status == 0)
        co_return answer;
    // Both tests are needed: a connection can break after a 200 status has arrived.
    answer.ready = reply->error() == QNetworkReply::NoError && status == 200;
    // The body is read whatever the status, as an engine that is not ready may still give its
    // language or reason. Text that does not parse yields an empty object, which leaves the fields
    // below empty and `ready` untouched.
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll().left(healthBodyLimitBytes)).object();
    answer.language = body.value(QStringLiteral("language")).toString();
    answer.backend = body.value(QStringLiteral("backend")).toString();
    answer.model = body.value(QStringLiteral("model")).toString();
    for (const QJsonValue code : body.value(QStringLiteral("languages")).toArray()) {
        if (code.isString())
            answer.languages.append(code.toString());
    }
    // Not being ready is no failure by itself; only the status "failed" sets one, and it is set
    // even when the reason is missing, then as an empty string.
    if (!answer.ready && body.value(QStringLiteral("status")).toString() == QLatin1String("failed"))
        answer.failure = body.value(QStringLiteral("reason")).toString();
    co_return answer;
}

// Takes the file for 16-bit mono with a 44-byte header. One minute at 16000 Hz holds 1920000 bytes
// of samples: / 2 / 16000 gives 60 s, and the margin makes it 90 s. With a recogniserTimeout of
// 120 s the result is 150 s. A file that cannot be opened, or has a short header or a zero rate,
// counts as 0 s of audio.
std::chrono::milliseconds SidecarTranscriber::waitFor(const QString &wavPath, std::chrono::seconds recogniserTimeout)
{
    using Seconds = std::chrono::duration<double>;
    Seconds audio{0};
    QFile wav(wavPath);
    if (wav.open(QIODevice::ReadOnly)) {
        const QByteArray header = wav.read(44);
        const quint32 rate = header.size() == 44 ? qFromLittleEndian<quint32>(header.constData() + 24) : 0;
        if (rate > 0)
            audio = Seconds(double(wav.size() - 44) / 2 / rate);
    }
    const Seconds needed = std::max<Seconds>(audio, recogniserTimeout) + waitMargin;
    // A transfer time-out is an int of milliseconds.
    const Seconds longest{double(std::numeric_limits<int>::max()) / 1000};
    // The cap keeps the caller's conversion to int from overflowing.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::min(needed, longest));
}

QCoro::Task<QString> SidecarTranscriber::transcribe(QUrl audioFile, std::optional<RecordingPlace> place,
                                                    TranscriptionPass pass, std::stop_token stop) const
{
    QNetworkAccessManager *const manager = session;
    const QUrl url = appendingPathComponent(baseURL, QStringLiteral("transcribe"));
    QNetworkRequest request =
        makeRequest(url, int(waitFor(audioFile.toLocalFile(), recogniserTimeout).count()), secret);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QJsonObject fields{{QStringLiteral("path"), audioFile.toLocalFile()}};
    if (place) {
        fields.insert(QStringLiteral("stream"), place->stream);
        fields.insert(QStringLiteral("start"), place->start);
    }
    if (pass == TranscriptionPass::preview)
        fields.insert(QStringLiteral("preview"), true);
    if (hints) {
        fields.insert(QStringLiteral("language"), hints->language);
        fields.insert(QStringLiteral("prompt"), hints->prompt);
    }
    const QByteArray body = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    if (!manager)
        throw TranscriberError::unavailable(QStringLiteral("No HTTP session."));

    // Checked before posting, so that a request already given up never reaches the engine.
    if (stop.stop_requested())
        throw TranscriberError::unavailable(QStringLiteral("Operation canceled"));
    // The callback's block ends before the answer is read, so a later stop cannot abort a reply
    // that has finished. An abort before the headers leaves status 0 and throws below.
    ReplyPtr reply(manager->post(request, body));
    {
        // Requested on the main thread, as the reply lives there.
        const std::stop_callback abandon(stop, [raw = reply.get()] { raw->abort(); });
        co_await reply.get();
    }
    const int status = statusOf(*reply);
    if (status == 0)
        throw TranscriberError::unavailable(reply->errorString());
    const QByteArray answer = reply->readAll();
    // Tested before reply->error(), which Qt also sets for HTTP error statuses; the other order
    // would lose the engine's status and reason. The error test that follows catches a 200 answer
    // that broke off.
    if (status != 200)
        throw refusal(status, answer, reasonLimitBytes);
    if (reply->error() != QNetworkReply::NoError)
        throw TranscriberError::unavailable(reply->errorString());
    co_return decodeReply(answer).text;
}

} // namespace Tessary
