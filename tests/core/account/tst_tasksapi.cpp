/*
 * Drives TasksAPI against a loopback HTTP server that records the requests it gets and gives back
 * the answers queued beforehand. Each test starts with a new server, a store holding one known
 * token, and a client using both. It queues its answers, runs the coroutine to its end, then looks
 * at what was sent and at what the store holds. outcome() turns a result or an exception into one
 * short string, so that a table can list successes and failures side by side.
 */
#include "CoroutineTest.h"
#include "LoopbackHttpServer.h"

#include "account/MemoryTokenStore.h"
#include "account/TasksAPI.h"
#include "account/TasksAPIError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

// Lets the type be a column of a test table, which stores its values as Qt metatypes.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Tessary::TaskStatus)

using namespace Tessary;
using TessaryTest::CannedResponse;
using TessaryTest::LoopbackHttpServer;

namespace {

// Only the http kind carries its status into the text: a 500 gives "http(500)", while the other
// kinds are named alone.
QString describe(const TasksAPIError &error)
{
    switch (error.kind) {
    case TasksAPIError::Kind::http:
        return QStringLiteral("http(%1)").arg(error.status);
    case TasksAPIError::Kind::unreachable:
        return QStringLiteral("unreachable");
    case TasksAPIError::Kind::unauthenticated:
        return QStringLiteral("unauthenticated");
    case TasksAPIError::Kind::invalidCode:
        return QStringLiteral("invalidCode");
    }
    // Reached only by a kind the switch does not list. With no default case, the compiler can warn
    // when one is added.
    return {};
}

// "ok", "ok:<result>", or the failure: "http(500)", "unauthenticated", "decoding", …
template<typename T>
QString outcome(QCoro::Task<T> task)
{
    // The task's exception comes out of runCoroutine(). Types other than the two caught below go
    // on to the caller, so an unexpected one is not mistaken for a listed outcome.
    try {
        // Decided at compile time, because a task without a result leaves nothing to pass to
        // arg().
        if constexpr (std::is_void_v<T>) {
            TessaryTest::runCoroutine(std::move(task));
            return QStringLiteral("ok");
        } else {
            return QStringLiteral("ok:%1").arg(TessaryTest::runCoroutine(std::move(task)));
        }
    } catch (const TasksAPIError &error) {
        return describe(error);
    } catch (const TasksAPIDecodingError &) {
        return QStringLiteral("decoding");
    }
}

// Fills the intent and the text as well, so that the comparison of the whole body would show
// either of them being sent.
TaskDraft fullDraft()
{
    TaskDraft draft;
    draft.intent = TaskIntent::addNote; // never sent
    draft.title = QStringLiteral("Relancer « Acme »");
    draft.client = QStringLiteral("Acme");
    draft.dueDate = QStringLiteral("2025-03-14");
    draft.status = TaskStatus::inProgress;
    draft.text = QStringLiteral("never sent");
    return draft;
}

const QString token = QStringLiteral("tok-123");

} // namespace

class TestTasksAPI : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackHttpServer> server;
    // Shared with the client, so a test can remove the token under it and see what a call has
    // stored.
    std::shared_ptr<MemoryTokenStore> tokens;
    TasksAPI api;

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each row of a table. The queue
    // and the recorded requests therefore start empty, which the checks for exactly one request
    // rely on.
    void init()
    {
        server = std::make_unique<LoopbackHttpServer>();
        tokens = std::make_shared<MemoryTokenStore>(token);
        api = TasksAPI{server->baseUrl(), tokens, TasksAPI::ephemeralSession()};
    }

    void createTaskSendsTheDraftWithTheBearerToken()
    {
        // The answer repeats a title different from the draft's: only the id is to be taken from
        // it.
        server->enqueue({201, "{\"id\":\"task-42\",\"title\":\"ignored\"}"});
        QCOMPARE(outcome(api.createTask(fullDraft(), QStringLiteral("Relancer Acme, \"urgent\" : jeudi"))),
                 QStringLiteral("ok:task-42"));

        // Checked before the index below, which would be out of range if nothing had been sent.
        QCOMPARE(server->requests().size(), 1);
        const auto &request = server->requests()[0];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/tasks"));
        QCOMPARE(request.header("authorization"), std::optional<QByteArray>("Bearer tok-123"));
        QCOMPARE(request.header("content-type"), std::optional<QByteArray>("application/json"));
        // Compared byte for byte: keys in alphabetical order, the spoken quotes escaped, « and »
        // as plain UTF-8, and neither the intent nor the text.
        const QByteArray expected = QStringLiteral(
            "{\"clientName\":\"Acme\",\"dueDate\":\"2025-03-14\",\"rawTranscript\":\"Relancer Acme, \\\"urgent\\\" : jeudi\",\"status\":\"in_progress\",\"title\":\"Relancer « Acme »\"}")
                                        .toUtf8();
        QCOMPARE(request.body, expected);
    }

    void createBodyLeavesOutEmptyOptionals_data()
    {
        QTest::addColumn<std::optional<QString>>("client");
        QTest::addColumn<std::optional<QString>>("dueDate");
        QTest::addColumn<TaskStatus>("status");
        QTest::addColumn<QByteArray>("body");
        // The two optionals differ: the client has no value, while the due date holds an empty
        // string. Both are left out of the body, whereas the empty title is sent.
        QTest::newRow("no client, empty due date")
            << std::optional<QString>() << std::optional<QString>(QString()) << TaskStatus::todo
            << QByteArray("{\"rawTranscript\":\"dit\",\"status\":\"todo\",\"title\":\"\"}");
        QTest::newRow("empty client, no due date")
            << std::optional<QString>(QString()) << std::optional<QString>() << TaskStatus::waiting
            << QByteArray("{\"rawTranscript\":\"dit\",\"status\":\"waiting\",\"title\":\"\"}");
        QTest::newRow("client only") << std::optional<QString>(QStringLiteral("Zoé")) << std::optional<QString>()
                                     << TaskStatus::done
                                     << QStringLiteral("{\"clientName\":\"Zoé\",\"rawTranscript\":\"dit\",\"status\":\"done\",\"title\":\"\"}")
                                            .toUtf8();
    }
    void createBodyLeavesOutEmptyOptionals()
    {
        QFETCH(std::optional<QString>, client);
        QFETCH(std::optional<QString>, dueDate);
        QFETCH(TaskStatus, status);
        QFETCH(QByteArray, body);
        TaskDraft draft;
        draft.client = client;
        draft.dueDate = dueDate;
        draft.status = status;
        // createBody() is static and called directly, so the server plays no part in this test.
        QCOMPARE(TasksAPI::createBody(draft, QStringLiteral("dit")), body);
    }

    void createTaskAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // Success takes both a status of 201 and a string under "id". A 201 without one is a
        // decoding failure, and a 200 is an error even with a valid id.
        QTest::newRow("201 with id") << 201 << QByteArray("{\"id\":\"t1\"}") << "ok:t1";
        QTest::newRow("201 without id") << 201 << QByteArray("{\"ok\":true}") << "decoding";
        QTest::newRow("201 with a numeric id") << 201 << QByteArray("{\"id\":7}") << "decoding";
        QTest::newRow("201 not JSON") << 201 << QByteArray("created") << "decoding";
        QTest::newRow("200 is not created") << 200 << QByteArray("{\"id\":\"t1\"}") << "http(200)";
        QTest::newRow("400") << 400 << QByteArray() << "http(400)";
        // The one status here that does not keep its number: a 401 reads the same as having no
        // token at all.
        QTest::newRow("401 token refused") << 401 << QByteArray() << "unauthenticated";
        QTest::newRow("422") << 422 << QByteArray("{\"error\":\"x\"}") << "http(422)";
        QTest::newRow("500") << 500 << QByteArray("oops") << "http(500)";
    }
    void createTaskAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        server->enqueue({status, body});
        QCOMPARE(outcome(api.createTask(fullDraft(), QStringLiteral("t"))), expected);
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(tokens->load(), std::optional<QString>(token)); // never deleted on a refusal
    }

    void completeLoginExchangesTheCode_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // What the store holds afterwards: the new token on success, the one it started with in
        // each failing row.
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("201 stores the token") << 201 << QByteArray("{\"token\":\"nouveau-é\",\"x\":1}") << "ok"
                                              << QStringLiteral("nouveau-é");
        QTest::newRow("201 without token") << 201 << QByteArray("{\"id\":\"x\"}") << "decoding" << token;
        QTest::newRow("201 not JSON") << 201 << QByteArray("<html>") << "decoding" << token;
        // Here 400 and 422 mean that the code was refused; createTask() reports the same statuses
        // as http(400) and http(422).
        QTest::newRow("400 code refused") << 400 << QByteArray() << "invalidCode" << token;
        QTest::newRow("422 code refused") << 422 << QByteArray("{\"error\":\"expired\"}") << "invalidCode" << token;
        QTest::newRow("200 is not issued") << 200 << QByteArray("{\"token\":\"t\"}") << "http(200)" << token;
        QTest::newRow("500") << 500 << QByteArray() << "http(500)" << token;
    }
    void completeLoginExchangesTheCode()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(QString, storedAfter);
        server->enqueue({status, body});
        // A fixed verifier makes the request's body predictable.
        const DeviceLogin login = DeviceLogin::withVerifier(QStringLiteral("the-verifier"), QStringLiteral("the-state"),
                                                            QStringLiteral("tessary-dev"));
        QCOMPARE(outcome(api.completeLogin(login, QStringLiteral("one-time/code"))), expected);
        QCOMPARE(tokens->load(), std::optional<QString>(storedAfter));

        QCOMPARE(server->requests().size(), 1);
        const auto &request = server->requests()[0];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/device-tokens"));
        // The store does hold a token at this point, but the exchange must not send it.
        QCOMPARE(request.headerCount("authorization"), 0);
        QCOMPARE(request.header("content-type"), std::optional<QByteArray>("application/json"));
        // Parsed before comparing, so the order of the keys does not matter. The object has to
        // hold the code, its slash intact, and the verifier, and nothing else: the state is not
        // sent.
        const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(sent, (QJsonObject{{"code", "one-time/code"}, {"verifier", "the-verifier"}}));
    }

    void isSignedInAsksTheTaskList_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signedIn");
        // Only 200 counts as signed in: another success such as 204 does not, and a server error
        // gives false, not an exception.
        QTest::newRow("200") << 200 << true;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("204") << 204 << false;
        QTest::newRow("500") << 500 << false;
    }
    void isSignedInAsksTheTaskList()
    {
        QFETCH(int, status);
        QFETCH(bool, signedIn);
        server->enqueue({status, "[]"});
        QCOMPARE(TessaryTest::runCoroutine(api.isSignedIn()), signedIn);
        QCOMPARE(server->requests().size(), 1);
        const auto &request = server->requests()[0];
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/api/tasks"));
        QCOMPARE(request.header("authorization"), std::optional<QByteArray>("Bearer tok-123"));
        // A GET without a body announces no content type.
        QCOMPARE(request.headerCount("content-type"), 0);
        QVERIFY(request.body.isEmpty());
        // Being refused with a 401 leaves the token in the store; isSignedIn() only reports.
        QCOMPARE(tokens->load(), std::optional<QString>(token));
    }

    void withoutTokenNothingIsSent()
    {
        // No answer is queued, since both calls have to give up before reaching the server.
        // createTask() throws for it, while isSignedIn() just answers false.
        tokens->deleteToken();
        QCOMPARE(outcome(api.createTask(fullDraft(), QStringLiteral("t"))), QStringLiteral("unauthenticated"));
        QCOMPARE(TessaryTest::runCoroutine(api.isSignedIn()), false);
        QVERIFY(server->requests().isEmpty());
    }

    void signOutForgetsTheTokenWithoutARequest()
    {
        const TasksAPI copy = api; // copies share the store
        // signOut() can be called on a const client because it changes the shared store and not
        // the client, so the test's own pointer sees the token gone.
        copy.signOut();
        QCOMPARE(tokens->load(), std::optional<QString>());
        QVERIFY(server->requests().isEmpty());
    }

    void refusedConnectionIsUnreachable()
    {
        const TessaryTest::ClosedPort closed;
        api.appBaseURL = closed.url();
        // Spelled out where outcome() would do for the kind alone, because the error's description
        // is checked too.
        try {
            TessaryTest::runCoroutine(api.createTask(fullDraft(), QStringLiteral("t")));
            QFAIL("createTask succeeded without a server");
        } catch (const TasksAPIError &error) {
            QCOMPARE(describe(error), QStringLiteral("unreachable"));
            QVERIFY(!error.description.isEmpty());
        }
        const DeviceLogin login = DeviceLogin::generate(QStringLiteral("tessary-dev"));
        QCOMPARE(outcome(api.completeLogin(login, QStringLiteral("c"))), QStringLiteral("unreachable"));
        // A server that cannot be reached also reads as not signed in, and the token stays for a
        // later try.
        QCOMPARE(TessaryTest::runCoroutine(api.isSignedIn()), false);
        QCOMPARE(tokens->load(), std::optional<QString>(token));
    }

    void theTokenNeverFollowsARedirectToAnotherOrigin()
    {
        // Another port on the same host is enough to be another origin.
        LoopbackHttpServer elsewhere;
        // Ready to answer 200: if the redirect were followed, isSignedIn() would give true and the
        // request would be recorded here.
        elsewhere.enqueue({200, {}});
        const QByteArray location = elsewhere.baseUrl().toString().toUtf8() + "/api/tasks";
        // Answers are given in the order they are queued: the 302 goes to isSignedIn() and the 307
        // to createTask(). A 307 keeps the method and the body, so following it would hand over
        // the draft along with the token.
        server->enqueue({302, {}, {{"Location", location}}});
        server->enqueue({307, {}, {{"Location", location}}});
        QCOMPARE(TessaryTest::runCoroutine(api.isSignedIn()), false);
        QCOMPARE(outcome(api.createTask(fullDraft(), QStringLiteral("t"))), QStringLiteral("unreachable"));
        QVERIFY(elsewhere.requests().isEmpty());

        // Within the backend's own origin redirects are followed, token included.
        server->enqueue({302, {}, {{"Location", "/api/v2/tasks"}}});
        server->enqueue({200, {}});
        QCOMPARE(TessaryTest::runCoroutine(api.isSignedIn()), true);
        // The last of four requests: the two refused redirects, then the 302 and the request that
        // follows it.
        QCOMPARE(server->requests().last().target, QByteArray("/api/v2/tasks"));
        QCOMPARE(server->requests().last().header("authorization"), std::optional<QByteArray>("Bearer tok-123"));
    }

    void requestPathFollowsTheBase_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("no trailing slash") << "" << QByteArray("/api/tasks");
        QTest::newRow("trailing slash") << "/" << QByteArray("/api/tasks");
        QTest::newRow("base with a path") << "/backend" << QByteArray("/backend/api/tasks");
        QTest::newRow("base with a path and slash") << "/backend/" << QByteArray("/backend/api/tasks");
    }
    void requestPathFollowsTheBase()
    {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, target);
        // The suffix is added to the server's address as text, so "/backend/" tests that joining
        // the path does not double the slash. init() sets the base back before the next row.
        api.appBaseURL = QUrl(server->baseUrl().toString() + suffix);
        server->enqueue({200, {}});
        QVERIFY(TessaryTest::runCoroutine(api.isSignedIn()));
        // value(0) gives a default request when the list is empty, so the comparison fails without
        // an index out of range.
        QCOMPARE(server->requests().value(0).target, target);
    }
};


// Runs on a QCoreApplication: the network needs an event loop but no display.
QTEST_GUILESS_MAIN(TestTasksAPI)
#include "tst_tasksapi.moc"
