#include "ServerHarness.h"
#include "http/LoopbackListener.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QByteArray secret(64, 's');

// One of the two programs behind the HTTP layer, as a client reaches it:
// where a plain GET and a POST that reads its body go, and what its
// requests must carry to pass its own checks.
struct Program {
    QByteArray name;
    int port = 0;
    QByteArray get, post, credentials;
    QByteArray refusalType; // the media type of the layer's refusals in this program

    QByteArray head(const QByteArray &requestLine) const
    {
        return requestLine + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + credentials;
    }
};

// Sends `request` on a connection of its own; everything answered until the
// server closes (empty when nothing came within 30 s).
QByteArray exchange(int port, const QByteArray &request)
{
    TessaryServerTest::RawConnection connection(port);
    connection.send(request.toStdString(), 30000);
    return QByteArray::fromStdString(connection.receive(30000));
}

} // namespace

// The guard both programs are served through, seen from the socket: the same
// request is answered the same by the engine and by the server, in each
// one's own form. Both run as the real executables of this build.
class GuardedServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sameGuardForBoth_data();
    void sameGuardForBoth();

private:
    QTemporaryDir m_home;
    QProcess m_engine;
    std::unique_ptr<TessaryServerTest::ServerProcess> m_server;
    std::vector<Program> m_programs;
};

void GuardedServerTest::initTestCase()
{
    // The engine with a recogniser that needs no model.
    const QString configuration = m_home.filePath("engine.json");
    QFile file(configuration);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"backend":"command","command":{"arguments":["/bin/echo","{wav}"]}})");
    file.close();
    QVERIFY(QDir().mkpath(m_home.filePath("audio")));
    const std::optional<Tessary::Http::LoopbackListener> listener = Tessary::Http::LoopbackListener::open();
    QVERIFY(listener);
    const int enginePort = listener->port();
    m_engine.setChildProcessModifier([handed = &*listener] { handed->handOver(); });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TESSARY_ENGINE_SECRET", QString::fromLatin1(secret));
    m_engine.setProcessEnvironment(environment);
    m_engine.setProcessChannelMode(QProcess::ForwardedChannels);
    m_engine.start(qEnvironmentVariable("TESSARY_BUILD_DIR") + "/engine/tessary-engine",
                   {configuration, m_home.filePath("audio"),
                    QString::fromStdString(Tessary::Http::LoopbackListener::argument())});
    QVERIFY(m_engine.waitForStarted());
    m_engine.setChildProcessModifier({});
    const Program engine{"engine", enginePort, "GET /health", "POST /transcribe",
                         "Authorization: Bearer " + secret + "\r\n", "text/plain"};
    QVERIFY(QTest::qWaitFor([&] { return exchange(enginePort, engine.head(engine.get) + "\r\n").startsWith("HTTP/1.1 200"); },
                            20000));

    m_server = std::make_unique<TessaryServerTest::ServerProcess>(m_home.filePath("server"));
    QVERIFY(m_server->start());
    m_programs = {engine, {"server", m_server->port(), "GET /", "POST /api/device-tokens", {}, "application/json"}};
}

void GuardedServerTest::cleanupTestCase()
{
    m_engine.terminate();
    QVERIFY(m_engine.waitForFinished(20000));
    QCOMPARE(m_server->terminate(), 0);
}

void GuardedServerTest::sameGuardForBoth_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("refusalType");
    for (const Program &program : m_programs) {
        const auto row = [&](const char *name, const QByteArray &request, int status) {
            QTest::addRow("%s: %s", program.name.constData(), name)
                << program.port << request << status << program.refusalType;
        };
        const QByteArray get = program.head(program.get), post = program.head(program.post);
        const QByteArray form = "Content-Type: application/json\r\n";
        row("a plain request (control)", get + "\r\n", 200);

        // The head, checked as it arrives.
        row("request line over 8 KiB", program.head(program.get + "?" + QByteArray(9000, 'a')) + "\r\n", 414);
        row("header line over 8 KiB", get + "X-Long: " + QByteArray(9000, 'a') + "\r\n\r\n", 431);
        QByteArray lines, longLines;
        for (int i = 0; i < 65; ++i)
            lines += "X-Many-" + QByteArray::number(i) + ": 1\r\n";
        for (int i = 0; i < 40; ++i)
            longLines += "X-Wide-" + QByteArray::number(i) + ": " + QByteArray(900, 'w') + "\r\n";
        row("65 header lines", get + lines + "\r\n", 431);
        row("head over 32 KiB", get + longLines + "\r\n", 431);

        // The framing, checked before the body is read.
        row("encoded body", post + form + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd", 415);
        row("two lengths", post + form + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400);
        row("signed length", post + form + "Content-Length: +2\r\n\r\nab", 400);
        row("length in hexadecimal", post + form + "Content-Length: 0x2\r\n\r\nab", 400);
        row("empty length", post + form + "Content-Length: \r\n\r\n", 400);
        row("length and chunks", post + form + "Content-Length: 7\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
            400);
        row("another transfer coding", post + form + "Transfer-Encoding: gzip\r\n\r\n", 501);
        row("declared length over the limit", post + form + "Content-Length: 67108864\r\n\r\n", 413);

        // The body, counted as it arrives, whatever its framing.
        QByteArray chunks;
        for (int i = 0; i < 24; ++i)
            chunks += "10000\r\n" + QByteArray(0x10000, 'a') + "\r\n";
        row("chunked body over the limit", post + form + "Transfer-Encoding: chunked\r\n\r\n" + chunks, 413);

        // One deadline for the whole request, however it is cut.
        row("head never finished", get + "X-Unfinished: 1\r\n", 408);
        row("body never finished", post + form + "Content-Length: 100\r\n\r\nonly a part", 408);
    }
}

void GuardedServerTest::sameGuardForBoth()
{
    QFETCH(int, port);
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, refusalType);
    const QByteArray answer = exchange(port, request);
    const QByteArray statusLine = "HTTP/1.1 " + QByteArray::number(status) + " ";
    QVERIFY2(answer.startsWith(statusLine), answer.left(200).constData());
    const qsizetype bodyStart = answer.indexOf("\r\n\r\n");
    QVERIFY(bodyStart > 0);
    QVERIFY2(answer.size() > bodyStart + 4, "an answer without a body");
    if (status != 200)
        QVERIFY2(answer.left(bodyStart).toLower().contains("content-type: " + refusalType), answer.constData());
}

QTEST_GUILESS_MAIN(GuardedServerTest)

#include "tst_guardedserver.moc"
