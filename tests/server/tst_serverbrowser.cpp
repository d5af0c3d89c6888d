#include "ServerHarness.h"

#include "server/Crypto.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

using namespace TessaryServerTest;
using nlohmann::json;

namespace {

const std::string password = "navigateur et mot de passe";
const QString chromium = QStringLiteral("/usr/bin/chromium");

// One page of a browser driven over the DevTools protocol.
class DevTools : public QObject {
public:
    bool open(const QUrl &url)
    {
        connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
            const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
            if (object.contains("id"))
                m_answers.insert(object.value("id").toInt(), object);
        });
        m_socket.open(url);
        const QDeadlineTimer deadline(30000);
        while (m_socket.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired())
            QTest::qWait(50);
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }

    QJsonObject call(const QString &method, const QJsonObject &params = {})
    {
        const int id = ++m_lastId;
        m_socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact)));
        const QDeadlineTimer deadline(60000);
        while (!m_answers.contains(id) && !deadline.hasExpired())
            QTest::qWait(20);
        return m_answers.take(id).value("result").toObject();
    }

    // The value of a JavaScript expression evaluated in the page.
    QJsonValue evaluate(const QString &expression)
    {
        return call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}})
            .value("result")
            .toObject()
            .value("value");
    }

    // Polls `expression` until it is true.
    bool waitFor(const QString &expression)
    {
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            if (evaluate(expression).toBool())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private:
    QWebSocket m_socket;
    int m_lastId = 0;
    QHash<int, QJsonObject> m_answers;
};

} // namespace

// Headless Chromium signs in on the account page and reads the task that the
// application created; a screenshot of the page is kept for a person to look at.
class ServerBrowserTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void signsInAndReadsTheTask();

private:
    QTemporaryDir m_home;
    std::unique_ptr<ServerProcess> m_server;
    QProcess m_browser;
};

void ServerBrowserTest::initTestCase()
{
    QVERIFY(Tessary::Server::Crypto::initialise());
    if (!QFileInfo(chromium).isExecutable())
        QSKIP("Chromium is not installed (package chromium)");
    m_server = std::make_unique<ServerProcess>(m_home.filePath("server"));
    QCOMPARE(m_server->setPassword(password), 0);
    QVERIFY(m_server->start());

    m_browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                               "--disable-background-networking", "--disable-component-update", "--disable-sync",
                               "--user-data-dir=" + m_home.filePath("chromium"), "--remote-debugging-port=0",
                               "--window-size=1280,900",
                               // The pages follow the browser's languages: a French one.
                               "--lang=fr-FR", "--accept-lang=fr-FR,fr", "about:blank"});
    QVERIFY(m_browser.waitForStarted());
}

void ServerBrowserTest::cleanupTestCase()
{
    if (m_browser.state() != QProcess::NotRunning) {
        m_browser.kill();
        m_browser.waitForFinished();
    }
    if (m_server)
        QCOMPARE(m_server->terminate(), 0);
}

void ServerBrowserTest::signsInAndReadsTheTask()
{
    // The application's side: a linked computer sends a task.
    const std::string token = linkDevice(m_server->port(), password, "Poste de Léa");
    QVERIFY(!token.empty());
    httplib::Client api("127.0.0.1", m_server->port());
    const json task{{"title", "Préparer la démo « Tessary » & le devis"},
                    {"clientName", "Acme"},
                    {"dueDate", "2026-12-18"},
                    {"status", "todo"},
                    {"rawTranscript", "Il faut préparer la démo pour Acme avant vendredi."}};
    const auto created = api.Post("/api/tasks", {{"Authorization", "Bearer " + token}}, task.dump(), "application/json");
    QVERIFY(created && created->status == 201);

    // The browser's DevTools address, then its page.
    static const QRegularExpression listening(QStringLiteral("DevTools listening on ws://127\\.0\\.0\\.1:(\\d+)/"));
    QByteArray output;
    QRegularExpressionMatch match;
    QTRY_VERIFY_WITH_TIMEOUT((output += m_browser.readAllStandardError(),
                              (match = listening.match(QString::fromUtf8(output))).hasMatch()),
                             60000);
    httplib::Client devtools("127.0.0.1", match.captured(1).toInt());
    const auto targets = devtools.Get("/json/list");
    QVERIFY(targets && targets->status == 200);
    QString pageSocket;
    for (const QJsonValue &target : QJsonDocument::fromJson(QByteArray::fromStdString(targets->body)).array())
        if (target.toObject().value("type") == QStringLiteral("page"))
            pageSocket = target.toObject().value("webSocketDebuggerUrl").toString();
    QVERIFY(!pageSocket.isEmpty());
    DevTools page;
    QVERIFY(page.open(QUrl(pageSocket)));

    // Sign in as a person would: the password typed, then Enter.
    page.call("Page.navigate", {{"url", m_server->baseUrl() + "/"}});
    QVERIFY(page.waitFor("document.readyState === 'complete' && !!document.getElementById('password')"));
    QVERIFY(page.evaluate("document.body.innerText").toString().contains("Connecte-toi"));
    page.evaluate("document.getElementById('password').focus()");
    page.call("Input.insertText", {{"text", QString::fromStdString(password)}});
    page.call("Input.dispatchKeyEvent", {{"type", "keyDown"}, {"key", "Enter"}, {"code", "Enter"},
                                         {"windowsVirtualKeyCode", 13}, {"text", "\r"}});
    page.call("Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", "Enter"}, {"code", "Enter"},
                                         {"windowsVirtualKeyCode", 13}});
    QVERIFY(page.waitFor("document.readyState === 'complete' && !!document.getElementById('taches')"));

    // The task as the page shows it.
    QCOMPARE(page.evaluate("document.querySelector('tr[data-task] td.title').innerText").toString(),
             QStringLiteral("Préparer la démo « Tessary » & le devis"));
    QCOMPARE(page.evaluate("document.querySelector('tr[data-task] td.client').innerText").toString(),
             QStringLiteral("Acme"));
    QCOMPARE(page.evaluate("document.querySelector('tr[data-task] td.due').innerText").toString(),
             QStringLiteral("2026-12-18"));
    QCOMPARE(page.evaluate("document.querySelector('tr[data-task] select').selectedOptions[0].innerText").toString(),
             QStringLiteral("À faire"));
    QCOMPARE(page.evaluate("document.querySelector('tr[data-device] td.device').innerText").toString(),
             QStringLiteral("Poste de Léa"));
    QVERIFY(page.evaluate("document.body.innerText").toString().contains("Il faut préparer la démo pour Acme"));

    const QByteArray png = QByteArray::fromBase64(
        page.call("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}})
            .value("data")
            .toString()
            .toLatin1());
    QVERIFY(png.startsWith("\x89PNG"));
    const QString shot = qEnvironmentVariable("TESSARY_BUILD_DIR") + "/tests/server/account-page.png";
    QFile file(shot);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(png);
    qInfo("screenshot of the account page: %s", qPrintable(shot));

    // A status changed on the page reaches the application's API.
    page.evaluate("document.querySelector('tr[data-task] select').value = 'done'");
    page.evaluate("document.querySelector('tr[data-task] td.status button').click()");
    QVERIFY(page.waitFor("document.readyState === 'complete' && !!document.querySelector('tr[data-task] select') && "
                         "document.querySelector('tr[data-task] select').value === 'done'"));
    const auto listed = api.Get("/api/tasks", {{"Authorization", "Bearer " + token}});
    QVERIFY(listed && listed->status == 200);
    QCOMPARE(json::parse(listed->body)[0].at("status").get<std::string>(), std::string("done"));
}

QTEST_GUILESS_MAIN(ServerBrowserTest)

#include "tst_serverbrowser.moc"
