/*
 * Checks what a SidecarTranscriber sends to the transcription engine over HTTP and what it makes
 * of the replies. FakeEngine listens on a loopback port, collects each request until its body is
 * whole, records it, then sends its canned answer after an optional delay. A test points a client
 * at url(), runs a coroutine to its end with runCoroutine, and compares the result or the
 * TranscriberError with the recorded requests. Server and client share the test's thread, so the
 * fake can only answer while the event loop runs. The last tests also cover the length of the
 * wait, stopping a request and destroying a client in mid-request.
 */
#include "engine/EngineConfiguration.h"
#include "engine/SidecarTranscriber.h"
#include "engine/TranscriberError.h"
#include "engine/TranscriptionConstants.h"

#include "CoroutineTest.h"
#include "LoopbackHttpServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

using namespace Tessary;
using TessaryTest::runCoroutine;

namespace {

// A loopback HTTP server answering every request with one canned response,
// recording what it received. `delayMs` holds the answer back.
class FakeEngine : public QObject {
public:
    // Only the parts the tests compare are kept; a header that was not sent stays an empty
    // QByteArray.
    struct Request {
        QByteArray method, target, contentType, authorization, body;
    };

    FakeEngine(int status, QByteArray body, int delayMs = 0) : status(status), answer(std::move(body)), delayMs(delayMs)
    {
        // Port 0 asks the system for a free port, so tests do not collide with a running engine or
        // with each other; url() reads back the port that was given.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Several connections may be waiting when the signal is handled, so the loop takes
            // them until none is left.
            while (QTcpSocket *socket = server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }

    // A request is added once its body has arrived in full and before the answer is sent, so a
    // delayed or abandoned request still counts.
    QList<Request> requests;

private:
    // Called whenever bytes arrive, which may be in the middle of the headers or the body. It
    // leaves the partial data in the buffer and returns until a whole request is there, parsing
    // the headers again on each call.
    void read(QTcpSocket *socket)
    {
        // A reference into the hash, created empty on a socket's first bytes. It must not be used
        // after the entry is removed further down.
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        qsizetype length = 0;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // Lines were split at the line feed, so trimming takes off the carriage return left at the
        // end. The value() calls give an empty string where a part is lacking, instead of failing
        // on an index.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            // HTTP header names are case-insensitive, so they are lowered before the comparisons.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            if (name == "content-type")
                request.contentType = value;
            if (name == "authorization")
                request.authorization = value;
        }
        // The 4 is the blank-line separator. With the headers ending at byte 100 and a content
        // length of 40, the request is whole at 144 bytes. A request without a content length
        // counts as having an empty body.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // The body was copied by mid(), so the buffer can go. Dropping it here keeps a later read
        // on this socket from recording the same request again.
        buffers.remove(socket);
        requests.append(request);
        const QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                                    "Connection: close\r\nContent-Length: " + QByteArray::number(answer.size()) +
                                    "\r\n\r\n" + (status == 204 ? QByteArray() : answer);
        // The socket is the timer's context, so a connection destroyed before the delay is over
        // cancels the answer. The response is captured by value because read() has returned by
        // then, and disconnectFromHost() sends what is still queued before it closes.
        QTimer::singleShot(delayMs, socket, [socket, response] {
            socket->write(response);
            socket->disconnectFromHost();
        });
    }

    QTcpServer server;
    int status;
    QByteArray answer;
    int delayMs;
    // What has arrived so far for each connection, kept apart so that requests on two sockets
    // cannot mix.
    QHash<QTcpSocket *, QByteArray> buffers;
};

// Turns the expected exception into its message for a plain comparison. A success gives a text
// that starts with "no failure", so it cannot pass for an empty message, which is a valid outcome
// for an error with an empty body. Other exception types go through.
QString failureOf(const SidecarTranscriber &client, const QUrl &file)
{
    try {
        const QString text = runCoroutine(client.transcribe(file));
        return QStringLiteral("no failure, got: ") + text;
    } catch (const TranscriberError &error) {
        return error.message;
    }
}

// The space in the name shows that the path is sent as a file path, not percent-encoded as in a
// URL. The fake engine never opens it, so the file need not exist.
const QUrl audioFile = QUrl::fromLocalFile(QStringLiteral("/tmp/tessary-audio/A B.wav"));

} // namespace

class TestSidecarTranscriber : public QObject {
    Q_OBJECT
    QNetworkAccessManager session;

private Q_SLOTS:
    void defaultServerURL() { QCOMPARE(TranscriptionConstants::defaultServerURL, QStringLiteral("http://127.0.0.1:8765")); }

    void readyOnlyOn200_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ready");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("503") << 503 << false;
        // A 204 is a success in HTTP terms, yet readiness asks for exactly 200.
        QTest::newRow("204") << 204 << false;
        QTest::newRow("404") << 404 << false;
    }
    void readyOnlyOn200()
    {
        QFETCH(int, status);
        QFETCH(bool, ready);
        FakeEngine engine(status, "{}");
        SidecarTranscriber client(engine.url(), &session);
        QCOMPARE(runCoroutine(client.isReady()), ready);
        // A single request also shows that the client does not retry when the engine says no.
        QCOMPARE(engine.requests.size(), 1);
        QCOMPARE(engine.requests[0].method, QByteArray("GET"));
        QCOMPARE(engine.requests[0].target, QByteArray("/health"));
        QVERIFY(engine.requests[0].body.isEmpty());
    }

    void nothingListening()
    {
        const TessaryTest::ClosedPort closed;
        SidecarTranscriber client(closed.url(), &session);
        // Times both calls together, the health check and the transcription, against the refused
        // port.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(runCoroutine(client.isReady()), false);
        QVERIFY(!failureOf(client, audioFile).isEmpty());
        QVERIFY2(timer.elapsed() < 5000, "a refused connection is reported at once, not after a time-out");
    }

    // An engine that does not answer within a second is not ready.
    void healthTimesOut()
    {
        // The answer would be a valid 200 after four seconds, so a false result can only come from
        // the client giving up before that.
        FakeEngine engine(200, "{}", 4000);
        SidecarTranscriber client(engine.url(), &session);
        QCOMPARE(runCoroutine(client.isReady()), false);
    }

    void sendsPathAndReturnsTextUnchanged_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        // The spaces and the line feed around the words must survive, and a key the client does
        // not know is ignored.
        QTest::newRow("plain") << "" << QByteArray(R"({"text":"  Bonjour à tous \n","extra":1})")
                               << QStringLiteral("  Bonjour à tous \n");
        QTest::newRow("empty text") << "" << QByteArray(R"({"text":""})") << QString();
        // Joined without care, this base would give "//transcribe" as the target.
        QTest::newRow("trailing slash") << "/" << QByteArray(R"({"text":"x"})") << QStringLiteral("x");
    }
    void sendsPathAndReturnsTextUnchanged()
    {
        QFETCH(QString, base);
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        FakeEngine engine(200, answer);
        SidecarTranscriber client(QUrl(engine.url().toString() + base), &session);
        QCOMPARE(runCoroutine(client.transcribe(audioFile)), text);
        QCOMPARE(engine.requests.size(), 1);
        const auto &request = engine.requests[0];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/transcribe"));
        QCOMPARE(request.contentType, QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // The whole object is compared, so any additional key in a plain request would fail the
        // test.
        QCOMPARE(body, (QJsonObject{{"path", "/tmp/tessary-audio/A B.wav"}}));

        // A file of a listening session says where it sits in the recording.
        runCoroutine(client.transcribe(audioFile, RecordingPlace{QStringLiteral("s-1"), 5000000000}));
        // The start is above the 32-bit range, so this also shows that it goes through JSON
        // without being cut; qint64 picks the integer form of the JSON value.
        QCOMPARE(QJsonDocument::fromJson(engine.requests.last().body).object(),
                 (QJsonObject{{"path", "/tmp/tessary-audio/A B.wav"}, {"stream", "s-1"}, {"start", qint64(5000000000)}}));

        // The language and the user's words go with every request once given.
        client.hints = TranscriptionHints{QStringLiteral("fr"), QStringLiteral("Dupont, Zoé")};
        // The hints were set on the client, not passed to the call, so they stay for the requests
        // that follow.
        runCoroutine(client.transcribe(audioFile));
        QCOMPARE(QJsonDocument::fromJson(engine.requests.last().body).object(),
                 (QJsonObject{{"path", "/tmp/tessary-audio/A B.wav"}, {"language", "fr"}, {"prompt", "Dupont, Zoé"}}));

        // A preview pass says so.
        runCoroutine(client.transcribe(audioFile, std::nullopt, TranscriptionPass::preview));
        // Only this key is compared, since the hints set above are still in the body.
        QCOMPARE(QJsonDocument::fromJson(engine.requests.last().body).object().value("preview"), QJsonValue(true));

        // The same base gives a single slash before "health" as well.
        QVERIFY(runCoroutine(client.isReady()));
        QCOMPARE(engine.requests.last().target, QByteArray("/health"));
    }

    // The user's words as the prompt: whole words, in order, within the engine's limit.
    void promptKeepsWholeWordsWithinTheLimit()
    {
        QCOMPARE(TranscriptionHints::forWords("fr", {"Dupont", "Zoé"}), (TranscriptionHints{"fr", "Dupont, Zoé"}));
        // Two-byte letters make bytes and characters differ: all four words joined are 3010
        // characters, under 4096, so a limit counted in characters would wrongly keep the last
        // one.
        const QString word(1000, u'é'); // 2000 bytes of UTF-8
        const TranscriptionHints hints = TranscriptionHints::forWords("en", {word, word, "Acme", word});
        // The kept prompt takes 2000 + 2 + 2000 + 2 + 4 = 4008 bytes. A further separator and long
        // word would make it 6010, so that word is dropped whole rather than cut.
        QCOMPARE(hints.prompt, word + ", " + word + ", Acme"); // the last long word would pass 4096 bytes
        QVERIFY(hints.prompt.toUtf8().size() <= TranscriptionHints::maximumPromptBytes);
    }

    // A model of the engine's own says its name and languages on its health answer.
    void healthNamesTheModel()
    {
        FakeEngine engine(200, R"({"status":"ready","language":"fr","backend":"whisper","model":"small",
                                   "languages":["fr","en",3]})");
        SidecarTranscriber client(engine.url(), &session);
        const EngineHealth health = runCoroutine(client.health());
        // The 3 in the list of languages is left out because it is not a string, and the rest of
        // the answer still counts. Without a reported failure the third field is empty.
        QCOMPARE(health, (EngineHealth{true, "fr", std::nullopt, "whisper", "small", {"fr", "en"}}));
    }

    void malformedReplyFails_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("reason");
        // These replies all come with status 200, so the failure is found in the body and not in
        // the status.
        QTest::newRow("no text") << QByteArray(R"({"words":[]})") << "No value associated with key \"text\".";
        QTest::newRow("text not a string") << QByteArray(R"({"text":3})") << "The value of key \"text\" is not a string.";
        QTest::newRow("not JSON") << QByteArray("<html>") << "The reply is not valid JSON";
        QTest::newRow("array") << QByteArray("[]") << "The reply is not a JSON object.";
    }
    void malformedReplyFails()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, reason);
        FakeEngine engine(200, answer);
        const QString failure = failureOf(SidecarTranscriber(engine.url(), &session), audioFile);
        // Only the beginning is compared, which leaves room for details after the reason, such as
        // those of a JSON parser.
        QVERIFY2(failure.startsWith(reason), qPrintable(failure));
    }

    // The reason is the first 200 bytes of the body; a character cut in two
    // becomes a replacement character.
    void errorStatusCarriesFirst200Bytes()
    {
        QByteArray body = "a";
        // Starting from one byte and adding two at a time, the size stays odd and stops at 999;
        // the final letter makes it 1000.
        while (body.size() < 999)
            body += "é";
        body += "b";
        QCOMPARE(body.size(), 1000);
        FakeEngine engine(500, body);
        const QString reason = failureOf(SidecarTranscriber(engine.url(), &session), audioFile);
        // The "a" and 99 accented letters fill 1 + 198 = 199 bytes, so byte 200 is the first half
        // of the next letter and decodes to a replacement character.
        QCOMPARE(reason, QStringLiteral("a") + QString(99, QChar(0xE9)) + QChar(QChar::ReplacementCharacter));

        // An empty body still raises an error, only with an empty message; otherwise failureOf
        // would return its "no failure" text.
        FakeEngine empty(422, "");
        QCOMPARE(failureOf(SidecarTranscriber(empty.url(), &session), audioFile), QString());
    }

    // Both requests carry the launch secret; none is sent without one.
    void sendsTheLaunchSecret()
    {
        // One canned answer serves both calls, because readiness looks at the status and does not
        // need a health body.
        FakeEngine engine(200, R"({"text":"x"})");
        const SidecarTranscriber client(engine.url(), &session, "0123abcd");
        QVERIFY(runCoroutine(client.isReady()));
        QCOMPARE(runCoroutine(client.transcribe(audioFile)), QStringLiteral("x"));
        QCOMPARE(engine.requests.size(), 2);
        for (const auto &request : engine.requests)
            QCOMPARE(request.authorization, QByteArray("Bearer 0123abcd"));
        // The same engine is asked again by a client built without a secret, and the recorded
        // header must then be empty.
        QVERIFY(runCoroutine(SidecarTranscriber(engine.url(), &session).isReady()));
        QCOMPARE(engine.requests.last().authorization, QByteArray());
    }

    // A refusal keeps its status, and a 422 its reason's code and rate, so
    // that the user reads a French sentence.
    void refusalsBecomeFrenchSentences_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("too long") << 422 << QByteArray(R"({"error":"long","code":"too-long"})")
                                  << "Ce fichier est trop long (plus de 2 heures).";
        // The rate in the sentence comes from the reply's sampleRate, here 1.
        QTest::newRow("rate") << 422 << QByteArray(R"({"error":"rate","code":"sample-rate","sampleRate":1})")
                              << "Fréquence d'échantillonnage non prise en charge (1 Hz).";
        // A 422 whose body is not JSON has no code to go by, so it gets the general sentence about
        // the format.
        QTest::newRow("format") << 422 << QByteArray("not a WAV file")
                                << "Ce fichier audio n’est pas dans un format que le moteur de transcription lit.";
        QTest::newRow("secret") << 401 << QByteArray("wrong secret")
                                << "Le moteur de transcription a refusé la demande : ce n’est pas celui que Tessary a lancé.";
        QTest::newRow("forbidden") << 403 << QByteArray("link")
                                   << "Le moteur de transcription n’a pas pu ouvrir le fichier audio.";
        // For the statuses other than 422 the sentence follows from the status alone, and the body
        // stays in the error's message.
        QTest::newRow("failed") << 500 << QByteArray("boom") << "Le moteur de transcription a échoué sur ce fichier.";
    }
    void refusalsBecomeFrenchSentences()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, sentence);
        FakeEngine engine(status, answer);
        try {
            // The temporary client lives to the end of this full expression, so it is still there
            // while the coroutine runs.
            runCoroutine(SidecarTranscriber(engine.url(), &session).transcribe(audioFile));
            QFAIL("no failure");
        } catch (const TranscriberError &error) {
            QCOMPARE(error.status, status);
            // The message keeps the engine's own words, even when they are JSON; the French
            // sentence is made from the error separately by failureMessage().
            QCOMPARE(error.message, QString::fromUtf8(answer));
            QCOMPARE(TranscriptionConstants::failureMessage(error), sentence);
        }
        // An engine that could not be reached gives no HTTP answer, and the reason passed in does
        // not show in the sentence.
        QCOMPARE(TranscriptionConstants::failureMessage(TranscriberError::unavailable("refused")),
                 QStringLiteral("Le moteur de transcription ne répond pas."));
    }

    // The client may be replaced while a request is under way.
    // A stop abandons the request in flight: the connection closes (the
    // engine then ends its decode) and the call fails instead of bringing
    // the engine's late answer.
    // A transcription waits as long as its audio and its recogniser need:
    // the duration plus a margin, and never less than a command
    // recogniser's own time-out plus that margin.
    void transcriptionWaitFollowsTheWork_data()
    {
        QTest::addColumn<double>("audioSeconds");
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<int>("expectedSeconds");
        const QByteArray pocketsphinx = R"({"backend": "pocketsphinx"})";
        const QByteArray slowCommand = R"({"backend": "command", "command": {"timeoutSeconds": 120}})";
        const QByteArray command = R"({"backend": "command", "command": {}})";
        // The margin is 30 seconds: 2 + 30 = 32 here, and 360 + 30 = 390 for the long recording.
        QTest::newRow("a short dictation") << 2.0 << pocketsphinx << 32;
        QTest::newRow("a six-minute recording") << 360.0 << pocketsphinx << 390;
        // The recogniser's 120 seconds exceed the 5 of audio, so the wait is 120 + 30 = 150. In
        // the next row no time-out is given, and 55 leaves a default of 25 once the margin is
        // taken off.
        QTest::newRow("a recogniser given two minutes") << 5.0 << slowCommand << 150;
        QTest::newRow("a recogniser with its default time-out") << 1.0 << command << 55;
        // JSON that cannot be parsed gives no recogniser time-out, so only the audio counts: 1 +
        // 30 = 31.
        QTest::newRow("a file that is no configuration") << 1.0 << QByteArray("{\"backend\": \"command\", ") << 31;
    }
    void transcriptionWaitFollowsTheWork()
    {
        QFETCH(double, audioSeconds);
        QFETCH(QByteArray, configuration);
        QFETCH(int, expectedSeconds);
        QTemporaryDir dir;
        const QString wav = dir.filePath("a.wav");
        const QString json = dir.filePath("engine.json");
        QFile audio(wav);
        QVERIFY(audio.open(QIODevice::WriteOnly));
        // A 16 kHz mono 16-bit header, then the samples (zeros).
        QByteArray header("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\0\0\0\0", 44);
        audio.write(header);
        // Two bytes per sample: 2.0 seconds at 16000 samples a second are 32000 samples, or 64000
        // bytes.
        audio.write(QByteArray(qsizetype(audioSeconds * 16000) * 2, '\0'));
        // Closed before waitFor() reads the path, since QFile may still hold the last bytes in its
        // own buffer; the same goes for the configuration.
        audio.close();
        QFile config(json);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(configuration);
        config.close();
        QCOMPARE(SidecarTranscriber::waitFor(wav, EngineConfiguration::recogniserTimeout(json)),
                 std::chrono::milliseconds(expectedSeconds * 1000));
    }

    void stopAbandonsTheRequest()
    {
        // The answer is held back for twenty seconds, far beyond the stop, so the failure cannot
        // come from a reply.
        FakeEngine engine(200, R"({"text":"late"})", 20000);
        SidecarTranscriber client(engine.url(), &session);
        std::stop_source stop;
        // Fires from the event loop while the call below is waiting, which leaves 100 ms for the
        // request to reach the fake engine.
        QTimer::singleShot(100, [&] { stop.request_stop(); });
        bool threw = false;
        try {
            runCoroutine(client.transcribe(audioFile, std::nullopt, TranscriptionPass::preview, stop.get_token()));
        } catch (const TranscriberError &) {
            threw = true;
        }
        QVERIFY(threw);
        // The request had arrived before the stop, so what was abandoned was under way and not
        // merely unsent.
        QCOMPARE(engine.requests.size(), 1);
        // Stopped before it is sent, no request goes.
        bool refused = false;
        try {
            // The same source is used again: a requested stop is never taken back, so its token is
            // already stopped when this call begins.
            runCoroutine(client.transcribe(audioFile, std::nullopt, TranscriptionPass::preview, stop.get_token()));
        } catch (const TranscriberError &) {
            refused = true;
        }
        QVERIFY(refused);
        // Still the one request from the first call.
        QCOMPARE(engine.requests.size(), 1);
    }

    void survivesReplacementDuringRequest()
    {
        // The delay keeps the reply outstanding while the client is destroyed.
        FakeEngine engine(200, R"({"text":"ok"})", 200);
        auto client = std::make_unique<SidecarTranscriber>(engine.url(), &session);
        auto task = client->transcribe(audioFile);
        // The task exists but has not been run to its end, so the rest of the coroutine has to do
        // without the client's members. The network session belongs to the test class and outlives
        // the request.
        client.reset();
        QCOMPARE(runCoroutine(std::move(task)), QStringLiteral("ok"));
    }
};

// A QCoreApplication is enough for sockets and timers, so no display is needed; the moc file is
// included below because the test class is declared in this source.
QTEST_GUILESS_MAIN(TestSidecarTranscriber)
#include "tst_sidecartranscriber.moc"
