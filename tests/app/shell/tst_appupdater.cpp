/*
 * Checks the update feed parser, the controller that fetches a feed and compares versions, and the
 * AppUpdater wrapper that creates that controller. The network tests talk to a FeedServer living
 * in the test's own thread, so a request is answered only while the event loop runs, inside
 * runCoroutine or a QTRY macro. A test sets the canned status and body before starting a check,
 * then reads the request count to see how often the controller really asked. The data functions
 * supply the feeds and the outcome expected for each.
 */
#include "shell/AppUpdater.h"

#include "CoroutineTest.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Tessary;

namespace {

// A loopback HTTP server answering every request with one canned response.
class FeedServer : public QObject {
public:
    // No port is given to listen, so the system picks a free one and url() is meaningful only once
    // the constructor has run. If listening fails, QVERIFY returns before any handler is
    // connected.
    FeedServer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // A request may arrive in several pieces, so they gather in m_request until the
                // blank line that ends an HTTP header. The buffer belongs to the server, not to
                // the socket: two requests arriving at the same moment would mix in it.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    ++requests;
                    // Without this the next request would find the old blank line in the buffer
                    // and be counted at its first piece.
                    m_request.clear();
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                                  "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                                  + body);
                    // Closes only after the pending bytes are written; the disconnected signal
                    // then deletes the socket.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(m_server.serverPort())); }

    int status = 200;
    QByteArray body;
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_request;
};

// The version is pasted into the JSON as it is, so it must hold no quote or backslash.
QByteArray feed(const char *version)
{
    return QByteArray(R"({"version":")") + version + R"(","downloadPage":"https://example.org/tessary","notes":"Corrections"})";
}

} // namespace

// Lets the enum travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(Tessary::UpdateCheck::Outcome)

class AppUpdaterTest : public QObject {
    Q_OBJECT
public:
    // QTEST_MAIN calls this before it creates the application, which is when Qt reads the platform
    // name; set later, it would have no effect.
    static void initMain()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
private Q_SLOTS:
    void parseFeed_data();
    void parseFeed();
    void check_data();
    void check();
    void onlyHttpsFeeds();
    void createdOnlyWhenConfigured();
    void dialogs();
};

void AppUpdaterTest::parseFeed_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("version");
    QTest::newRow("complete") << feed("1.2.0") << true << "1.2.0";
    QTest::newRow("notes optional") << QByteArray(R"({"version":"2","downloadPage":"https://e.org/"})") << true << "2";
    // Plain HTTP is accepted for a loopback host, while the next row expects the same scheme to be
    // refused for a remote one.
    QTest::newRow("loopback http page") << QByteArray(R"({"version":"2","downloadPage":"http://127.0.0.1:8/x"})") << true
                                        << "2";
    QTest::newRow("remote http page") << QByteArray(R"({"version":"2","downloadPage":"http://e.org/"})") << false << "";
    QTest::newRow("file page") << QByteArray(R"({"version":"2","downloadPage":"file:///etc/passwd"})") << false << "";
    // The raw string needs the delimiter j because the script's closing parenthesis is followed by
    // a quote, which would end a plain raw string.
    QTest::newRow("script page") << QByteArray(R"j({"version":"2","downloadPage":"javascript:alert(1)"})j") << false << "";
    // QVersionNumber::fromString alone would read 2.0 and stop at the suffix; the parser must
    // refuse the whole feed instead.
    QTest::newRow("version with suffix") << QByteArray(R"({"version":"2.0beta","downloadPage":"https://e.org/"})")
                                         << false << "";
    QTest::newRow("version a number") << QByteArray(R"({"version":2,"downloadPage":"https://e.org/"})") << false << "";
    QTest::newRow("no page") << QByteArray(R"({"version":"2"})") << false << "";
    QTest::newRow("not JSON") << QByteArray("<html>") << false << "";
}

void AppUpdaterTest::parseFeed()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, valid);
    QFETCH(QString, version);
    const auto parsed = UpdateFeed::parse(document);
    QCOMPARE(parsed.has_value(), valid);
    if (parsed)
        QCOMPARE(parsed->version.toString(), version);
}

void AppUpdaterTest::check_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<UpdateCheck::Outcome>("outcome");
    // Versions compare number by number: 10 is above 9, so 0.10.0 is newer than the running 0.9,
    // although as text it would sort lower.
    QTest::newRow("newer") << 200 << feed("0.10.0") << UpdateCheck::Outcome::Available;
    QTest::newRow("same") << 200 << feed("0.9") << UpdateCheck::Outcome::UpToDate;
    QTest::newRow("older") << 200 << feed("0.8.5") << UpdateCheck::Outcome::UpToDate;
    // The body is a valid and newer feed, so the status alone must cause the failure.
    QTest::newRow("server error") << 500 << feed("9.0.0") << UpdateCheck::Outcome::Failed;
    QTest::newRow("garbage") << 200 << QByteArray("<html></html>") << UpdateCheck::Outcome::Failed;
}

void AppUpdaterTest::check()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(UpdateCheck::Outcome, outcome);
    FeedServer server;
    server.status = status;
    server.body = body;
    UpdateController controller(server.url(), QVersionNumber(0, 9));
    const UpdateCheck result = TessaryTest::runCoroutine(controller.check());
    QCOMPARE(result.outcome, outcome);
    // One request exactly, which also shows that a failed check is not retried by itself.
    QCOMPARE(server.requests, 1);
    if (outcome == UpdateCheck::Outcome::Failed)
        QVERIFY(!result.message.isEmpty());
}

// The server of check() is plain HTTP too, but on loopback. Here the host is remote, and comparing
// the message tells this refusal from an ordinary network failure.
void AppUpdaterTest::onlyHttpsFeeds()
{
    UpdateController controller(QUrl("http://updates.example.org/feed.json"), QVersionNumber(0, 1));
    const UpdateCheck result = TessaryTest::runCoroutine(controller.check());
    QCOMPARE(result.outcome, UpdateCheck::Outcome::Failed);
    QCOMPARE(result.message, QStringLiteral("L’adresse du flux de mises à jour n’est pas une adresse HTTPS."));
}

void AppUpdaterTest::createdOnlyWhenConfigured()
{
    FeedServer server;
    server.body = feed("5.0.0");
    const QVariantMap info{{"TessaryUpdateFeedURL", server.url().toString()}};
    // A feed address is configured, yet with false as first argument there must be no controller.
    QVERIFY(!AppUpdater(false, info, QVersionNumber(1)).controller());

    AppUpdater updater(true, info, QVersionNumber(1));
    QVERIFY(updater.controller());
    QList<UpdateCheck> shown;
    // Set before the event loop runs again: the server cannot answer until then, so the first
    // result cannot be missed.
    updater.controller()->present = [&](const UpdateCheck &c) { shown << c; };
    // The first scheduled check runs at once and announces the new version…
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
    QCOMPARE(shown.at(0).outcome, UpdateCheck::Outcome::Available);
    QCOMPARE(shown.at(0).feed.downloadPage, QUrl("https://example.org/tessary"));
    QCOMPARE(server.requests, 1);
    // …a user-initiated check always shows its result…
    updater.controller()->checkForUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 10000);
    // …while a later scheduled one does not repeat the same news.
    QSignalSpy checked(updater.controller(), &UpdateController::checked);
    updater.controller()->start();
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 10000);
    QCOMPARE(shown.size(), 2);
}

void AppUpdaterTest::dialogs()
{
    const QVersionNumber current(1, 0);
    // Dereferenced without a test because parseFeed's first row covers a feed of this very shape.
    UpdateCheck available{UpdateCheck::Outcome::Available, *UpdateFeed::parse(feed("1.1.0")), {}};
    QCOMPARE(UpdateController::dialogText(available, current),
             QStringLiteral("Tessary 1.1.0 est disponible. Tu as la version 1.0."));
    QCOMPARE(UpdateController::dialogText({UpdateCheck::Outcome::UpToDate, {}, {}}, current),
             QStringLiteral("Tessary est à jour (version 1.0)."));
}

QTEST_MAIN(AppUpdaterTest)

#include "tst_appupdater.moc"
