/*
 * Runs the application's own client and account controller against a real server process and
 * compares both sides: what the client reports, and what the server stores and shows. No browser
 * is started; a plain HTTP client fetches the pages and posts their forms, and the callback
 * address found in the approval page is handed to the controller. The token goes through the
 * desktop's secret store and is read back with a separate tool. One server serves all the tests,
 * and the login test has to come first because it counts the tasks in a list that starts empty.
 */
#include "CoroutineTest.h"
#include "ServerHarness.h"

#include "account/AccountController.h"
#include "account/TasksAPI.h"
#include "account/TasksAPIError.h"
#include "platform/KeychainTokenStore.h"
#include "server/Pages.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace Tessary;
using namespace TessaryServerTest;

namespace {

const std::string password = "cheval correct agrafe";
// The tests clear whatever is stored under this name, so it must stay different from the one a
// real installation uses.
const QString service = QStringLiteral("ai.zarvik.tessary.server-contract");

// Asks the secret store from outside, without KeychainTokenStore, so a mistake in that class can't
// hide itself. The result is empty when nothing is stored and also when the tool can't run. It is
// not trimmed, and loginTaskAndUnlink() compares its exact length.
QString secretToolLookup()
{
    QProcess lookup;
    lookup.start("secret-tool", {"lookup", "service", service, "account", "api-token"});
    lookup.waitForFinished(10000);
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

// A refused token, an unreachable server and an account without tasks all give an empty array. A
// test that needs the reason has to look at the status itself, as signOutRevokesTheComputer()
// does.
QJsonArray tasksWith(int port, const QString &token)
{
    httplib::Client client("127.0.0.1", port);
    const auto result = client.Get("/api/tasks", {{"Authorization", "Bearer " + token.toStdString()}});
    if (!result || result->status != 200)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).array();
}

} // namespace

// The application's own backend client and account controller against the
// real tessary-server over HTTP: the whole browser login, a confirmed draft,
// and the unlinking of the computer from the account page.
class ServerContractTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void loginTaskAndUnlink();
    void signOutRevokesTheComputer();
    void dueDateIsACalendarDate_data();
    void dueDateIsACalendarDate();

private:
    // Declared before the server, so the directory is destroyed after it.
    QTemporaryDir m_data;
    std::unique_ptr<ServerProcess> m_server;
};

void ServerContractTest::initTestCase()
{
    QVERIFY(QFileInfo(ServerProcess::executable()).isExecutable());
    m_server = std::make_unique<ServerProcess>(m_data.filePath("server"));
    QCOMPARE(m_server->setPassword(password), 0);
    // The server's error output becomes the failure message; without it a failed start would say
    // nothing of its cause.
    QVERIFY2(m_server->start(), m_server->standardError().constData());
    // A run that was cut short may have left a token behind, and the account would then not start
    // as signed out. The exit code is ignored because there is usually nothing to clear.
    QProcess::execute("secret-tool", {"clear", "service", service, "account", "api-token"});
}

void ServerContractTest::cleanupTestCase()
{
    QProcess::execute("secret-tool", {"clear", "service", service, "account", "api-token"});
    if (m_server)
        QCOMPARE(m_server->terminate(), 0);
}

void ServerContractTest::loginTaskAndUnlink()
{
    const QUrl base(m_server->baseUrl());
    TasksAPI api{base, std::make_shared<KeychainTokenStore>(service), TasksAPI::ephemeralSession()};
    QUrl connectURL;
    // The controller reaches the backend only through these functions. The fourth stands where the
    // application would open a browser: it just records the address. It captures connectURL by
    // reference, so that variable has to be declared before the controller and outlive it.
    AccountController account(
        [api](DeviceLogin login, QString code) { return api.completeLogin(std::move(login), std::move(code)); },
        [api] { return api.isSignedIn(); }, [api] { api.signOut(); },
        [&](const DeviceLogin &login) { connectURL = login.connectURL(base, QStringLiteral("Poste de Léa « bureau »")); },
        QStringLiteral("tessary-dev"));
    TessaryTest::runCoroutine(account.refresh());
    QCOMPARE(account.login(), LoginState::signedOut());

    // The browser: the connect page, the password, the button; the answer
    // sends it to the application's scheme.
    account.startLogin();
    // No event loop runs between startLogin() and the reading of connectURL below, so the address
    // must have been recorded by the time startLogin() returns.
    QCOMPARE(account.login(), LoginState::waitingForBrowser());
    WebClient browser("127.0.0.1", m_server->port());
    // The client already knows the host and port, so only the path and query are kept. Full
    // encoding leaves the spaces, accents and guillemets of the computer's name percent-encoded,
    // as a request line needs.
    const std::string target = connectURL.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded)
                                   .toStdString();
    const Reply page = browser.get(target);
    QCOMPARE(page.status, 200);
    // The name has guillemets of its own inside those of the sentence; it must come back whole
    // after the trip through the query.
    QVERIFY(page.body.find("Relier « Poste de Léa « bureau » » à ton compte") != std::string::npos);
    QVERIFY(page.body.find(">Connecter cet ordinateur</button>") != std::string::npos);
    const Reply approved = approveConnect(browser, target, password);
    QCOMPARE(approved.status, 200);
    const QUrl callback(QString::fromStdString(callbackOf(approved)));
    QCOMPARE(callback.scheme(), QStringLiteral("tessary-dev"));
    // The tab hands the code over and waits for the application (the form
    // is gone; it says "linked" once the code is exchanged), and the browser
    // is signed in: the account page asks for nothing.
    QVERIFY(approved.body.find("<h1>Ouverture de Tessary</h1>") != std::string::npos);
    // The "linked" message is in the page from the start, but hidden.
    QVERIFY(approved.body.find("id=\"linked\" hidden") != std::string::npos);
    QVERIFY(approved.body.find("type=\"password\"") == std::string::npos);
    // The address stands in HTML, where an ampersand between two parameters is written as an
    // entity. Searching for the raw address would miss it, so it is escaped the same way first.
    QVERIFY(approved.body.find(Tessary::Server::Pages::escape(callback.toString(QUrl::FullyEncoded).toStdString())) != std::string::npos);
    const Reply signedInPage = browser.get("/");
    QCOMPARE(signedInPage.status, 200);
    QVERIFY(signedInPage.body.find("Tes tâches") != std::string::npos);
    QVERIFY(signedInPage.body.find("type=\"password\"") == std::string::npos);

    // Takes the role of the system opening the application with the callback address: the
    // controller exchanges the code, and the token ends up in the secret store.
    TessaryTest::runCoroutine(account.handleCallback(callback));
    QCOMPARE(account.login(), LoginState::signedIn());
    const QString token = secretToolLookup();
    QCOMPARE(token.size(), 43);
    QVERIFY(TessaryTest::runCoroutine(api.isSignedIn()));

    // A confirmed draft: every field it sends is stored as sent.
    TaskDraft draft;
    draft.title = QStringLiteral("Appeler Dupont & Fils");
    draft.client = QStringLiteral("Dupont & Fils");
    draft.dueDate = QStringLiteral("2026-12-18");
    draft.status = TaskStatus::inProgress;
    const QString transcript = QStringLiteral("Il faut appeler « Dupont & Fils » avant vendredi, c’est urgent.");
    const QString id = TessaryTest::runCoroutine(api.createTask(draft, transcript));
    QVERIFY(!id.isEmpty());
    const QJsonArray tasks = tasksWith(m_server->port(), token);
    QCOMPARE(tasks.size(), 1);
    const QJsonObject stored = tasks.first().toObject();
    QCOMPARE(stored.value("id").toString(), id);
    QCOMPARE(stored.value("title").toString(), draft.title);
    // The client and the due date are optional in a draft, hence the dereference; both were set
    // above.
    QCOMPARE(stored.value("clientName").toString(), *draft.client);
    QCOMPARE(stored.value("dueDate").toString(), *draft.dueDate);
    // The enum value travels as the API's own word, with an underscore.
    QCOMPARE(stored.value("status").toString(), QStringLiteral("in_progress"));
    QCOMPARE(stored.value("rawTranscript").toString(), transcript);
    // The draft has no creation time, so only its form can be checked.
    QVERIFY(QDateTime::fromString(stored.value("createdAt").toString(), Qt::ISODate).isValid());

    // « Délier » on the account page: the very next task is refused and the
    // account reads as signed out.
    WebClient owner("127.0.0.1", m_server->port());
    // A second client with a session of its own, opened with the password instead of a computer
    // link.
    QVERIFY(signIn(owner, password));
    const Reply accountPage = owner.get("/");
    QVERIFY(accountPage.body.find("Poste de Léa « bureau »") != std::string::npos);
    QVERIFY(accountPage.body.find("Appeler Dupont &amp; Fils") != std::string::npos);
    // A task deleted on the page is gone from the API too.
    const QString second = TessaryTest::runCoroutine(api.createTask(TaskDraft::plainTask("À supprimer"), "r"));
    // The page is fetched again because accountPage dates from before the second task and has no
    // form to delete it.
    const Reply withSecond = owner.get("/");
    // « Supprimer » and « Délier » ask first: their forms sit behind a question.
    for (const char *question : {"Supprimer cette tâche pour de bon ?", "Délier cet ordinateur ?"})
        QVERIFY2(withSecond.body.find(question) != std::string::npos, question);
    QVERIFY(withSecond.body.find("<details class=\"confirm\"><summary>Supprimer</summary>") != std::string::npos);
    QVERIFY(withSecond.body.find("overflow-wrap: anywhere") == std::string::npos); // words stay whole
    // The task's id in the path picks the right form among several; the form's csrf value has to
    // be sent back with the post.
    const auto [deleteAction, deleteCsrf] = formFor(withSecond.body, "/tasks/" + second.toStdString() + "/delete");
    // Status 303 sends a browser on to a page with a GET, so reloading that page doesn't post the
    // form again.
    QCOMPARE(owner.postForm(deleteAction, {{"csrf", deleteCsrf}}).status, 303);
    QCOMPARE(tasksWith(m_server->port(), token).size(), 1);
    QCOMPARE(tasksWith(m_server->port(), token).first().toObject().value("id").toString(), id);

    // This form comes from the page fetched before the deletion, so its csrf value must still be
    // accepted after another form has been posted.
    const auto [action, csrf] = formFor(accountPage.body, "/unlink");
    QVERIFY(!csrf.empty());
    QCOMPARE(owner.postForm(action, {{"csrf", csrf}}).status, 303);
    QVERIFY(owner.get("/").body.find("Aucun ordinateur relié.") != std::string::npos);

    // QFAIL is reached only if createTask() returns normally; a refusal throws and jumps over it.
    // The kind is compared too, since a network failure would also be an error but would prove
    // nothing about the unlinking.
    try {
        TessaryTest::runCoroutine(api.createTask(draft, transcript));
        QFAIL("a task was accepted from an unlinked computer");
    } catch (const TasksAPIError &error) {
        QCOMPARE(error.kind, TasksAPIError::Kind::unauthenticated);
    }
    TessaryTest::runCoroutine(account.refresh());
    QCOMPARE(account.login(), LoginState::signedOut());
}

// « Se déconnecter » in the application: the server forgets the token at
// once and the computer leaves the account's list, so linking it again adds
// one row, not a second.
void ServerContractTest::signOutRevokesTheComputer()
{
    const QUrl base(m_server->baseUrl());
    TasksAPI api{base, std::make_shared<KeychainTokenStore>(service), TasksAPI::ephemeralSession()};
    QString message;
    // Unlike in loginTaskAndUnlink(), the controller also gets a Backend, with functions to test
    // the connection and revoke the token. The browser callback is empty because no login is
    // started here.
    AccountController account(
        [api](DeviceLogin login, QString code) { return api.completeLogin(std::move(login), std::move(code)); },
        [api] { return api.isSignedIn(); }, [api] { api.signOut(); }, [](const DeviceLogin &) {},
        QStringLiteral("tessary-dev"),
        AccountController::Backend{[api] { return api.isReachable(); }, [api] { return api.revokeToken(); },
                                   base.toString()});
    connect(&account, &AccountController::signedOut, this, [&](const QString &said) { message = said; });
    // Counts the places where the name is the whole text between two tags, so the same words
    // inside a longer sentence don't count. Each call signs in afresh and reads the current page.
    // A failed sign-in gives -1, which can't be mistaken for a count of 0.
    const auto devicesNamed = [&](const std::string &name) {
        WebClient owner("127.0.0.1", m_server->port());
        if (!signIn(owner, password))
            return -1;
        const std::string page = owner.get("/").body;
        int count = 0;
        for (size_t at = page.find(">" + name + "<"); at != std::string::npos; at = page.find(">" + name + "<", at + 1))
            ++count;
        return count;
    };

    const std::string token = linkDevice(m_server->port(), password, "Portable révoqué");
    QCOMPARE(token.size(), size_t(43));
    // Puts the token straight into the store, as a finished login would leave it; refresh() then
    // finds the account signed in.
    KeychainTokenStore(service).save(QString::fromStdString(token));
    TessaryTest::runCoroutine(account.refresh());
    QCOMPARE(account.login(), LoginState::signedIn());
    QCOMPARE(devicesNamed("Portable révoqué"), 1);

    TessaryTest::runCoroutine(account.signOut());
    QCOMPARE(account.login(), LoginState::signedOut());
    QCOMPARE(message, QStringLiteral("Cet ordinateur n’est plus relié à ton compte."));
    QVERIFY(secretToolLookup().isEmpty());
    QCOMPARE(tasksWith(m_server->port(), QString::fromStdString(token)).size(), 0);
    httplib::Client client("127.0.0.1", m_server->port());
    // The empty list above could have other causes; the 401 shows that the server itself refuses
    // the old token.
    const auto refused = client.Get("/api/tasks", {{"Authorization", "Bearer " + token}});
    QVERIFY(refused && refused->status == 401);
    QCOMPARE(devicesNamed("Portable révoqué"), 0);

    QCOMPARE(linkDevice(m_server->port(), password, "Portable révoqué").size(), size_t(43));
    QCOMPARE(devicesNamed("Portable révoqué"), 1);
}

// A task's due date is a calendar date written YYYY-MM-DD, or absent.
void ServerContractTest::dueDateIsACalendarDate_data()
{
    QTest::addColumn<QString>("dueDate");
    QTest::addColumn<int>("status");
    QTest::newRow("a date") << "2026-12-18" << 201;
    // 2028 is divisible by 4, so the day exists. "2026-02-30" below has the right form but names
    // no day, so checking the pattern alone would not be enough.
    QTest::newRow("29 February of a leap year") << "2028-02-29" << 201;
    // A null QString stands for a field left out of the request, unlike the empty string in the
    // last row, which is sent and refused.
    QTest::newRow("absent") << QString() << 201;
    QTest::newRow("a word") << "vendredi" << 422;
    QTest::newRow("French order") << "18/12/2026" << 422;
    QTest::newRow("no such day") << "2026-02-30" << 422;
    QTest::newRow("month 13") << "2026-13-01" << 422;
    QTest::newRow("with a time") << "2026-12-18T10:00" << 422;
    QTest::newRow("empty") << "" << 422;
}

void ServerContractTest::dueDateIsACalendarDate()
{
    QFETCH(QString, dueDate);
    QFETCH(int, status);
    // Static, so the computer is linked once, on the first row, and the other rows reuse its
    // token.
    static const std::string token = linkDevice(m_server->port(), password, "Agenda");
    QCOMPARE(token.size(), size_t(43));
    // Everything but the due date is valid, so a refusal can come only from the date.
    QJsonObject body{{"title", "Une tâche"}, {"status", "todo"}, {"rawTranscript", "r"}};
    // isNull() and not isEmpty(): the "empty" row must still send its field.
    if (!dueDate.isNull())
        body.insert("dueDate", dueDate);
    httplib::Client client("127.0.0.1", m_server->port());
    const auto answer = client.Post("/api/tasks", {{"Authorization", "Bearer " + token}},
                                    QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                    "application/json");
    // No answer at all has to fail here, before the status is read through it.
    QVERIFY(answer);
    QCOMPARE(answer->status, status);
    // The error name is checked as well, so a 422 given for another reason doesn't pass.
    if (status == 422)
        QVERIFY2(answer->body.find("invalid_due_date") != std::string::npos, answer->body.c_str());
}

QTEST_GUILESS_MAIN(ServerContractTest)

#include "tst_servercontract.moc"
