/*
 * Drives a headless Chromium over the DevTools protocol against a server started for the run, and
 * checks what the account and connect pages show to a person. A small WebSocket client sends each
 * command, waits for the answer with the same id, and evaluates JavaScript in the page; the page
 * checks are built on that. The tests share one server, one browser page and one device token, and
 * depend on their order. The first signs in and creates a task, the second adds another in the
 * same session, and the width checks wait for exactly those two.
 */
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
// A fixed path: where nothing executable is found there, initTestCase() skips the whole test.
const QString chromium = QStringLiteral("/usr/bin/chromium");

// One page of a browser driven over the DevTools protocol.
class DevTools : public QObject {
public:
    // The socket connects asynchronously, so its state changes only while QTest::qWait() runs the
    // event loop; a plain sleep would never see it connected. Returns false when there is no
    // connection after 30 seconds.
    bool open(const QUrl &url)
    {
        // DevTools sends answers, which carry the id of their command, and events, which carry
        // none. Without the check an event would be stored under 0, the value toInt() gives for a
        // missing id.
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

    // Sends one command and blocks, with the event loop running, until its answer arrives. An
    // answer without a "result", such as a protocol error, and a timeout after 60 seconds both
    // give an empty object, so callers must check what they read from it.
    QJsonObject call(const QString &method, const QJsonObject &params = {})
    {
        // Ids start at 1 and are not reused, so an answer that comes after its call timed out
        // can't be taken for the answer to a later one.
        const int id = ++m_lastId;
        m_socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact)));
        const QDeadlineTimer deadline(60000);
        while (!m_answers.contains(id) && !deadline.hasExpired())
            QTest::qWait(20);
        // take() also removes the answer from the hash, and gives an empty object when the id is
        // not there.
        return m_answers.take(id).value("result").toObject();
    }

    // The value of a JavaScript expression evaluated in the page.
    QJsonValue evaluate(const QString &expression)
    {
        // returnByValue asks for the value itself as JSON instead of a reference to an object in
        // the page. call() has already unwrapped the outer result; the "result" read here is the
        // description of the evaluated value inside it. When the call fails the value is
        // undefined, which toBool() reads as false and toString() as an empty string.
        return call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}})
            .value("result")
            .toObject()
            .value("value");
    }

    // Polls `expression` until it is true.
    bool waitFor(const QString &expression)
    {
        // The deadline is checked between evaluations, and one evaluation may itself wait 60
        // seconds, so the worst case is about two minutes.
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            // toBool() is true only for a real JavaScript boolean: an element or a number counts
            // as false, hence the !! in the callers' expressions. An evaluation lost to a
            // navigation also counts as false and is tried again.
            if (evaluate(expression).toBool())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private:
    QWebSocket m_socket;
    int m_lastId = 0;
    // Answers received but not yet collected by call(), by command id.
    QHash<int, QJsonObject> m_answers;
};

} // namespace

// Headless Chromium signs in on the account page and reads the task that the
// application created; a screenshot of the page is kept for a person to look at.
class ServerBrowserTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void signsInAndReadsTheTask();
    void followsNewTasksWithoutAReload();
    void tableFitsItsCard_data();
    void tableFitsItsCard();
    void connectPageWaitsForTheApplication();

private:
    // A screenshot of the whole page in the build tree, for a person to look at.
    void keepScreenshot(const QString &name);

    // Holds the server's directory and Chromium's profile. Members are destroyed in reverse order,
    // so declaring it first keeps the directory until both process objects are gone.
    QTemporaryDir m_home;
    std::unique_ptr<ServerProcess> m_server;
    QProcess m_browser;
    DevTools m_page;
    // Set by signsInAndReadsTheTask() and used again by followsNewTasksWithoutAReload().
    std::string m_token;
};

void ServerBrowserTest::initTestCase()
{
    // Needed in this process too: connectPageWaitsForTheApplication() makes its verifier and
    // challenge here, not in the server.
    QVERIFY(Tessary::Server::Crypto::initialise());
    if (!QFileInfo(chromium).isExecutable())
        QSKIP("Chromium is not installed (package chromium)");
    m_server = std::make_unique<ServerProcess>(m_home.filePath("server"));
    QCOMPARE(m_server->setPassword(password), 0);
    QVERIFY(m_server->start());

    // Port 0 lets the system choose a free debugging port, so runs side by side don't collide; the
    // chosen one is read from the browser's output below. The profile directory of its own keeps
    // the test away from a person's Chromium session.
    m_browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                               "--disable-background-networking", "--disable-component-update", "--disable-sync",
                               "--user-data-dir=" + m_home.filePath("chromium"), "--remote-debugging-port=0",
                               "--window-size=1280,900",
                               // The pages follow the browser's languages: a French one.
                               "--lang=fr-FR", "--accept-lang=fr-FR,fr", "about:blank"});
    QVERIFY(m_browser.waitForStarted());

    // The browser's DevTools address, then its page.
    static const QRegularExpression listening(QStringLiteral("DevTools listening on ws://127\\.0\\.0\\.1:(\\d+)/"));
    QByteArray output;
    QRegularExpressionMatch match;
    // The output can arrive in pieces, so each retry appends what is new and searches all of it
    // again. The comma expression does both and ends with hasMatch(); the outer parentheses keep
    // it one macro argument.
    QTRY_VERIFY_WITH_TIMEOUT((output += m_browser.readAllStandardError(),
                              (match = listening.match(QString::fromUtf8(output))).hasMatch()),
                             60000);
    httplib::Client devtools("127.0.0.1", match.captured(1).toInt());
    // The address printed above belongs to the browser as a whole. Page commands go to a page's
    // own socket, which this HTTP list gives for each target.
    const auto targets = devtools.Get("/json/list");
    QVERIFY(targets && targets->status == 200);
    QString pageSocket;
    // Targets of other types are passed over; if there were several pages, the last would be used.
    for (const QJsonValue &target : QJsonDocument::fromJson(QByteArray::fromStdString(targets->body)).array())
        if (target.toObject().value("type") == QStringLiteral("page"))
            pageSocket = target.toObject().value("webSocketDebuggerUrl").toString();
    QVERIFY(!pageSocket.isEmpty());
    QVERIFY(m_page.open(QUrl(pageSocket)));
}

void ServerBrowserTest::cleanupTestCase()
{
    if (m_browser.state() != QProcess::NotRunning) {
        // The profile is thrown away, so nothing is lost by killing the browser. Waiting for its
        // end keeps it from writing there while the directory is removed.
        m_browser.kill();
        m_browser.waitForFinished();
    }
    if (m_server)
        QCOMPARE(m_server->terminate(), 0);
}

void ServerBrowserTest::signsInAndReadsTheTask()
{
    // The application's side: a linked computer sends a task.
    m_token = linkDevice(m_server->port(), password, "Poste de Léa");
    const std::string &token = m_token;
    QVERIFY(!token.empty());
    httplib::Client api("127.0.0.1", m_server->port());
    // The guillemets, accents and ampersand test the way from JSON to the rendered page: innerText
    // gives decoded characters, so an ampersand escaped twice would make the title differ.
    const json task{{"title", "Préparer la démo « Tessary » & le devis"},
                    {"clientName", "Acme"},
                    {"dueDate", "2026-12-18"},
                    {"status", "todo"},
                    {"rawTranscript", "Il faut préparer la démo pour Acme avant vendredi."}};
    const auto created = api.Post("/api/tasks", {{"Authorization", "Bearer " + token}}, task.dump(), "application/json");
    QVERIFY(created && created->status == 201);

    // Sign in as a person would: the password typed, then Enter.
    m_page.call("Page.navigate", {{"url", m_server->baseUrl() + "/"}});
    // Page.navigate can answer before the new document is loaded, and the old one is already
    // "complete"; asking for the password field as well tells the two apart.
    QVERIFY(m_page.waitFor("document.readyState === 'complete' && !!document.getElementById('password')"));
    QVERIFY(m_page.evaluate("document.body.innerText").toString().contains("Connecte-toi"));
    // Input.insertText writes into whatever element has the focus.
    m_page.evaluate("document.getElementById('password').focus()");
    m_page.call("Input.insertText", {{"text", QString::fromStdString(password)}});
    // The carriage return in "text" makes the key press produce a character, as a real Enter does,
    // and that submits the form. The release below carries no text.
    m_page.call("Input.dispatchKeyEvent", {{"type", "keyDown"}, {"key", "Enter"}, {"code", "Enter"},
                                         {"windowsVirtualKeyCode", 13}, {"text", "\r"}});
    m_page.call("Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", "Enter"}, {"code", "Enter"},
                                         {"windowsVirtualKeyCode", 13}});
    QVERIFY(m_page.waitFor("document.readyState === 'complete' && !!document.getElementById('taches')"));

    // The task as the page shows it.
    QCOMPARE(m_page.evaluate("document.querySelector('tr[data-task] td.title').innerText").toString(),
             QStringLiteral("Préparer la démo « Tessary » & le devis"));
    QCOMPARE(m_page.evaluate("document.querySelector('tr[data-task] td.client').innerText").toString(),
             QStringLiteral("Acme"));
    QCOMPARE(m_page.evaluate("document.querySelector('tr[data-task] td.due').innerText").toString(),
             QStringLiteral("2026-12-18"));
    // The label shown to a person is compared here; the option's value is the API's word, as the
    // check on 'done' below shows.
    QCOMPARE(m_page.evaluate("document.querySelector('tr[data-task] select').selectedOptions[0].innerText").toString(),
             QStringLiteral("À faire"));
    QCOMPARE(m_page.evaluate("document.querySelector('tr[data-device] td.device').innerText").toString(),
             QStringLiteral("Poste de Léa"));
    QVERIFY(m_page.evaluate("document.body.innerText").toString().contains("Il faut préparer la démo pour Acme"));

    keepScreenshot("account-page");

    // A status changed on the page reaches the application's API.
    m_page.evaluate("document.querySelector('tr[data-task] select').value = 'done'");
    // Setting the value from a script fires no change event, so the button is what sends the new
    // status.
    m_page.evaluate("document.querySelector('tr[data-task] td.status button').click()");
    QVERIFY(m_page.waitFor("document.readyState === 'complete' && !!document.querySelector('tr[data-task] select') && "
                         "document.querySelector('tr[data-task] select').value === 'done'"));
    const auto listed = api.Get("/api/tasks", {{"Authorization", "Bearer " + token}});
    QVERIFY(listed && listed->status == 200);
    QCOMPARE(json::parse(listed->body)[0].at("status").get<std::string>(), std::string("done"));
}

// A failed check in here marks the test as failed but returns only from this helper; the calling
// test goes on.
void ServerBrowserTest::keepScreenshot(const QString &name)
{
    // captureBeyondViewport includes what lies below the 900 px window. The image comes as base64,
    // and a failed call decodes to no bytes, which the signature check below catches.
    const QByteArray png = QByteArray::fromBase64(
        m_page.call("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}})
            .value("data")
            .toString()
            .toLatin1());
    QVERIFY(png.startsWith("\x89PNG"));
    // The directory must exist already: opening the file doesn't create it.
    const QString shot = qEnvironmentVariable("TESSARY_BUILD_DIR") + "/tests/server/" + name + ".png";
    QFile file(shot);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(png);
    qInfo("screenshot: %s", qPrintable(shot));
}

void ServerBrowserTest::followsNewTasksWithoutAReload()
{
    // The account page stays open (a mark left in it would go with a reload)
    // while the application sends a task: it comes into the list by itself.
    QVERIFY(m_page.waitFor("!!document.getElementById('taches')"));
    m_page.evaluate("window.stillTheSamePage = true");
    // The one task left by signsInAndReadsTheTask(), so that test must have passed first.
    QCOMPARE(m_page.evaluate("document.querySelectorAll('tr[data-task]').length").toInt(), 1);
    httplib::Client api("127.0.0.1", m_server->port());
    // These long texts are still in the table when tableFitsItsCard() measures it. No due date is
    // sent; the field is optional.
    const json task{{"title", "Envoyer le compte rendu de la réunion de lancement à toute l’équipe"},
                    {"clientName", "Dupont & Associés, cabinet d’architectes"},
                    {"status", "waiting"},
                    {"rawTranscript", "Rappelle-moi d’envoyer le compte rendu de la réunion de lancement à toute "
                                      "l’équipe, et aussi à Dupont et Associés, dès que la maquette est validée."}};
    const auto created =
        api.Post("/api/tasks", {{"Authorization", "Bearer " + m_token}}, task.dump(), "application/json");
    QVERIFY(created && created->status == 201);
    QVERIFY(m_page.waitFor("document.querySelectorAll('tr[data-task]').length === 2"));
    // querySelector() takes the first match, so this also checks that the newest task is at the
    // top of the list.
    QCOMPARE(m_page.evaluate("document.querySelector('tr[data-task] td.client').innerText").toString(),
             QStringLiteral("Dupont & Associés, cabinet d’architectes"));
    QCOMPARE(m_page.evaluate("window.stillTheSamePage === true").toBool(), true);
}

void ServerBrowserTest::tableFitsItsCard_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("950") << 950;
    QTest::newRow("1280") << 1280;
    QTest::newRow("1920") << 1920;
}

// The script takes the card's right edge less its padding and lists the cells ending more than
// half a pixel beyond. With a card ending at 900 px and 20 px of padding the limit is 880: a cell
// ending at 880.4 passes, one at 881 is reported by its class or tag. The half pixel absorbs
// fractional layout.
void ServerBrowserTest::tableFitsItsCard()
{
    QFETCH(int, width);
    // Changes the size the page sees without resizing the window; a scale factor of 1 makes one
    // CSS pixel one pixel of the screenshot.
    m_page.call("Emulation.setDeviceMetricsOverride",
                {{"width", width}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}});
    m_page.call("Page.navigate", {{"url", m_server->baseUrl() + "/"}});
    QVERIFY(m_page.waitFor("document.readyState === 'complete' && "
                           "document.querySelectorAll('#taches tr[data-task]').length === 2"));
    // Every cell inside the card's padding, nothing to scroll sideways.
    const QString overflow = m_page
                                 .evaluate(R"js((() => {
        const card = document.getElementById('taches');
        const right = card.getBoundingClientRect().right - parseFloat(getComputedStyle(card).paddingRight);
        const out = [...card.querySelectorAll('th, td')].filter(cell => cell.getBoundingClientRect().right > right + 0.5);
        if (document.documentElement.scrollWidth > window.innerWidth)
          out.push(document.documentElement);
        return out.map(cell => cell.className || cell.tagName).join(' ');
      })())js")
                                 .toString();
    // Taken before the check, so a width that fails leaves its picture too.
    keepScreenshot(QStringLiteral("account-page-%1").arg(width));
    QVERIFY2(overflow.isEmpty(), qPrintable(QStringLiteral("past the card at %1 px: %2").arg(width).arg(overflow)));
    m_page.call("Emulation.clearDeviceMetricsOverride");
}

void ServerBrowserTest::connectPageWaitsForTheApplication()
{
    // Only the challenge made from the verifier goes into the address. The verifier stays here, in
    // the application's role, until it is posted together with the code.
    const std::string verifier = Tessary::Server::Crypto::randomToken();
    const QString connect = m_server->baseUrl() + "/connect?challenge="
                            + QString::fromStdString(Tessary::Server::Crypto::challengeOf(verifier))
                            + "&state=s&device=Poste%20de%20Tom&app=tessary";
    // Types into the focused element without choosing one, so the field must have the focus before
    // each use.
    const auto typeAndEnter = [&](const QString &text) {
        m_page.call("Input.insertText", {{"text", text}});
        m_page.call("Input.dispatchKeyEvent", {{"type", "keyDown"}, {"key", "Enter"}, {"code", "Enter"},
                                               {"windowsVirtualKeyCode", 13}, {"text", "\r"}});
        m_page.call("Input.dispatchKeyEvent",
                    {{"type", "keyUp"}, {"key", "Enter"}, {"code", "Enter"}, {"windowsVirtualKeyCode", 13}});
    };
    m_page.call("Page.navigate", {{"url", connect}});
    // The browser is still signed in from the earlier tests, and the connect page asks for the
    // password all the same.
    QVERIFY(m_page.waitFor("document.readyState === 'complete' && !!document.getElementById('password')"));
    m_page.evaluate("document.getElementById('password').focus()");

    // A wrong password: the page says so and the field has the keyboard again.
    typeAndEnter(QStringLiteral("pas le bon"));
    QVERIFY(m_page.waitFor("document.readyState === 'complete' && !!document.querySelector('.error')"));
    QCOMPARE(m_page.evaluate("document.querySelector('.error').innerText").toString(),
             QStringLiteral("Mot de passe incorrect."));
    // Polled because the next text goes wherever the focus is: typing sooner could lose it.
    QVERIFY(m_page.waitFor("document.activeElement && document.activeElement.id === 'password'"));

    // The right one, typed straight away: the page hands the code over and
    // waits for the application, saying nothing of a link yet.
    typeAndEnter(QString::fromStdString(password));
    QVERIFY(m_page.waitFor("!!document.getElementById('linking')"));
    // innerText leaves out hidden elements, so this is about what is shown, not about what the
    // HTML contains.
    QVERIFY(!m_page.evaluate("document.body.innerText").toString().contains("Cet ordinateur est relié"));
    QVERIFY(m_page.evaluate("document.body.innerText").toString().contains("Ouverture de Tessary"));
    // No application opens in this test, so the code is read from the page and exchanged by hand
    // below.
    const std::string code = m_page.evaluate("document.getElementById('linking').dataset.code").toString().toStdString();
    QCOMPARE(code.size(), size_t(43));

    // The application exchanges it: then the page says the computer is linked.
    httplib::Client api("127.0.0.1", m_server->port());
    const auto issued =
        api.Post("/api/device-tokens", json{{"code", code}, {"verifier", verifier}}.dump(), "application/json");
    QVERIFY(issued && issued->status == 201);
    // Nothing navigates or reloads from here: the page has to notice the exchange by itself.
    QVERIFY(m_page.waitFor("document.body.innerText.includes('Cet ordinateur est relié. Tu peux fermer cet onglet.')"));
    QVERIFY(!m_page.evaluate("document.body.innerText").toString().contains("Ouverture de Tessary"));
    QCOMPARE(m_page.evaluate("document.title").toString(), QStringLiteral("Ordinateur relié — Tessary"));
    keepScreenshot(QStringLiteral("connect-linked"));
}

// A QCoreApplication is enough, since the only window is Chromium's. The moc include after it is
// needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(ServerBrowserTest)

#include "tst_serverbrowser.moc"
