#include "CoroutineTest.h"
#include "DelegateStandIns.h"
#include "DisplayReport.h"
#include "EndToEnd.h"
#include "PrivateHome.h"
#include "ServerHarness.h"

#include "shell/TessaryApp.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include "shell/OverlayPanel.h"
#include <QQuickItem>
#include <QQuickWindow>

using namespace Tessary;
using namespace TessaryServerTest;
using nlohmann::json;

namespace {

const std::string password = "bout en bout, sans faute";
const QString scheme = QStringLiteral("tessary-e2e");
const QString identifier = QStringLiteral("ai.zarvik.tessary.server-e2e");

// The application records: its stream is open on the sound server.
bool recording()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "source-outputs"});
    pactl.waitForFinished(5000);
    return pactl.readAllStandardOutput().contains(
        QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid()).toUtf8());
}

QString storedToken()
{
    QProcess lookup;
    lookup.start("secret-tool", {"lookup", "service", identifier, "account", "api-token"});
    lookup.waitForFinished(10000);
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

// A click of the pointer on the overlay's item `name`, as a person does,
// once the island has opened.
void clickInOverlay(AppDelegate &delegate, const char *name)
{
    OverlayPanel *panel = delegate.panel();
    QVERIFY(panel);
    QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 10000);
    QQuickItem *item = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((item = panel->content()->findChild<QQuickItem *>(name)) && item->isVisible()
                                 && item->opacity() == 1,
                             10000);
    QTest::qWait(1000); // the island's opening motion
    const QPointF centre = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2))
                           * panel->window()->devicePixelRatio();
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(qRound(centre.x())),
                                           QString::number(qRound(centre.y())), "click", "1"}),
             0);
}

} // namespace

// The application against the real server on one machine: the computer is
// linked through the connect page, a spoken sentence goes through the real
// engine and a stand-in analysis tool to a task draft, its client is
// corrected in the review form, the draft is confirmed, and the task is in
// the API, with the corrected client, and on the account page.
class ServerEndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { TessaryTest::reportOnFailure(); }
    void initTestCase();
    void cleanupTestCase();
    void dictationBecomesATaskOnTheServer();

private:
    TessaryTest::PrivateHome m_home;
    std::unique_ptr<ServerProcess> m_server;
};

void ServerEndToEndTest::initTestCase()
{
    m_home.useHere(TessaryTest::PrivateHome::Home::replaced);
    QProcess::execute("secret-tool", {"clear", "service", identifier, "account", "api-token"});

    m_server = std::make_unique<ServerProcess>(m_home.filePath("server"));
    QCOMPARE(m_server->setPassword(password), 0);
    QVERIFY(m_server->start({"--callback-scheme", scheme}));

    // The stand-in analysis tool turns any sentence into this task.
    QVERIFY(TessaryTest::EndToEnd::writeStandInClaude(
        m_home, "cat > \"$HOME/claude-input\"\n"
                "printf '{\"type\":\"result\",\"is_error\":false,\"structured_output\":{\"intent\":\"create_task\","
                "\"title\":\"Relancer Acme pour le devis\",\"client\":\"Acme\",\"due_date\":\"2026-12-18\","
                "\"status\":\"in_progress\",\"text\":null}}'\n"));
}

void ServerEndToEndTest::cleanupTestCase()
{
    QProcess::execute("secret-tool", {"clear", "service", identifier, "account", "api-token"});
    if (m_server)
        QCOMPARE(m_server->terminate(), 0);
}

void ServerEndToEndTest::dictationBecomesATaskOnTheServer()
{
    const QVariantMap info = TessaryTest::EndToEnd::buildInfo({identifier, scheme, QUrl(m_server->baseUrl())});

    QUrl connectURL;
    AppDelegate::Options options = TessaryTest::standInDelegateOptions(); // on the real clock
    options.tokens = {}; // the Secret Service itself
    options.openURL = [&](const QUrl &url) { connectURL = url; };
    options.deviceName = [] { return QStringLiteral("Poste de bout en bout"); };
    TessaryApp app(info, options);
    QCOMPARE(app.start({}), TessaryApp::Start::Running);
    AppDelegate &delegate = app.delegate();
    QSignalSpy refreshed(&delegate.launchSequence(), &LaunchSequence::refreshed);
    QTRY_VERIFY_WITH_TIMEOUT(refreshed.size() >= 1, 30000);
    QCOMPARE(delegate.account().login(), LoginState::signedOut());

    // Linking: the connect page in the "browser", its callback handed to the app.
    delegate.account().startLogin();
    QTRY_VERIFY_WITH_TIMEOUT(connectURL.isValid(), 10000);
    WebClient browser("127.0.0.1", m_server->port());
    const Reply approved = approveConnect(
        browser, connectURL.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toStdString(),
        password);
    QCOMPARE(approved.status, 200);
    QSignalSpy handled(&delegate.loginCallbacks(), &LoginCallbacks::handled);
    delegate.open({QString::fromStdString(callbackOf(approved))});
    QTRY_VERIFY_WITH_TIMEOUT(handled.size() >= 1, 20000);
    QCOMPARE(delegate.account().login(), LoginState::signedIn());
    const QString token = storedToken();
    QCOMPARE(token.size(), 43);

    // A dictation with the global shortcut, spoken into the virtual microphone.
    const QString speech = m_home.filePath("speech.wav");
    QCOMPARE(QProcess::execute("sox", {"-R",
                                      "/usr/share/pocketsphinx/test/data/librivox/"
                                      "sense_and_sensibility_01_austen_64kb-0870.wav",
                                      "-r", "48000", "-c", "1", speech}),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(delegate.engine().isReady(), 60000);
    QCOMPARE(QProcess::execute("xdotool", {"key", "ctrl+alt+space"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recording(), 15000);
    QTest::qWait(1000); // the start cue, which the recording skips
    QCOMPARE(QProcess::execute("paplay", {"-d", "vmic_sink", speech}), 0);
    QTest::qWait(300);
    QCOMPARE(QProcess::execute("xdotool", {"key", "ctrl+alt+space"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(delegate.dictation().phase().is(Phase::Kind::review), 90000);
    QCOMPARE(delegate.dictation().draft().title, QStringLiteral("Relancer Acme pour le devis"));

    // The client the analysis found, corrected in the form, then confirmed;
    // the due date, already past, is remarked on and sent all the same.
    QQuickItem *remark = delegate.panel()->content()->findChild<QQuickItem *>("dueDateRemark");
    QTRY_VERIFY_WITH_TIMEOUT(remark && remark->isVisible(), 10000);
    QCOMPARE(remark->property("text").toString(), QStringLiteral("Cette date est passée."));
    {
        // Laid out in its place: under the due date, above the buttons.
        QQuickItem *content = delegate.panel()->content();
        QQuickItem *dueDate = content->findChild<QQuickItem *>("dueDate");
        QQuickItem *confirm = content->findChild<QQuickItem *>("confirm");
        const QRectF at = remark->mapRectToScene(QRectF(0, 0, remark->width(), remark->height()));
        QTRY_VERIFY_WITH_TIMEOUT(remark->mapRectToScene(QRectF(0, 0, remark->width(), remark->height())).top()
                                     >= dueDate->mapRectToScene(QRectF(0, 0, dueDate->width(), dueDate->height())).bottom(),
                                 5000);
        QVERIFY2(remark->mapRectToScene(QRectF(0, 0, remark->width(), remark->height())).bottom()
                     <= confirm->mapRectToScene(QRectF(0, 0, confirm->width(), confirm->height())).top(),
                 qPrintable(QStringLiteral("remark at %1").arg(at.top())));
    }
    clickInOverlay(delegate, "client");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QProcess::execute("xdotool", {"key", "ctrl+a"}), 0);
    QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", "Acme Industries"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(delegate.dictation().draft().client, std::optional<QString>("Acme Industries"), 10000);
    clickInOverlay(delegate, "confirm");
    if (QTest::currentTestFailed())
        return;

    // The task through the API, with what was said.
    httplib::Client api("127.0.0.1", m_server->port());
    json tasks;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 const auto listed = api.Get("/api/tasks",
                                                             {{"Authorization", "Bearer " + token.toStdString()}});
                                 tasks = listed && listed->status == 200 ? json::parse(listed->body) : json::array();
                                 return !tasks.empty();
                             })(),
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(delegate.dictation().phase().is(Phase::Kind::saved)
                                 || delegate.dictation().phase().is(Phase::Kind::idle),
                             10000);
    QCOMPARE(tasks.size(), size_t(1));
    QCOMPARE(tasks[0].at("title").get<std::string>(), std::string("Relancer Acme pour le devis"));
    QCOMPARE(tasks[0].at("clientName").get<std::string>(), std::string("Acme Industries"));
    QCOMPARE(tasks[0].at("dueDate").get<std::string>(), std::string("2026-12-18"));
    QCOMPARE(tasks[0].at("status").get<std::string>(), std::string("in_progress"));
    const std::string transcript = tasks[0].at("rawTranscript");
    QFile input(m_home.filePath("claude-input"));
    QVERIFY(input.open(QIODevice::ReadOnly));
    QVERIFY2(input.readAll().contains(QByteArray::fromStdString(transcript)), transcript.c_str());
    QVERIFY2(transcript.find("leisure") != std::string::npos || transcript.find("consider") != std::string::npos
                 || transcript.find("power") != std::string::npos,
             transcript.c_str());

    // And on the account page, sent from this computer.
    WebClient owner("127.0.0.1", m_server->port());
    QVERIFY(signIn(owner, password));
    const Reply page = owner.get("/");
    QVERIFY(page.body.find("<td class=\"title\">Relancer Acme pour le devis</td>") != std::string::npos);
    QVERIFY(page.body.find("Poste de bout en bout") != std::string::npos);
    QVERIFY(page.body.find("<option value=\"in_progress\" selected>En cours</option>") != std::string::npos);

    delegate.shutDown();
}

QTEST_MAIN(ServerEndToEndTest)

#include "tst_serverendtoend.moc"
