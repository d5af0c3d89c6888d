/*
 * Tests signing in through the browser, from the PKCE values and the connect page's address to the
 * callback, the code exchange and signing out. DeviceLogin and the in-memory token store are
 * tested directly, with tables of inputs. The controller runs against a recording Backend whose
 * callbacks suspend for a millisecond, so overlapping calls can be provoked. A controller test
 * typically starts a login, takes the attempt the fake was asked to open, builds its callback
 * address and feeds it back. The controller's callbacks point into the Backend, which therefore
 * has to be declared before the controller.
 */
#include "CoroutineTest.h"

#include "account/AccountController.h"
#include "account/DeviceLogin.h"
#include "account/MemoryTokenStore.h"
#include "account/TasksAPI.h"
#include "account/TasksAPIError.h"
#include "async/Sleep.h"

#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

// Lets an exception_ptr be a column of test data, as exchangeFailureShowsItsMessage_data() needs.
Q_DECLARE_METATYPE(std::exception_ptr)

using namespace Tessary;
using namespace std::chrono_literals;

using QueryItems = QList<QPair<QString, QString>>;

namespace {

// The worked example of RFC 7636, appendix B.
const QString rfcVerifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
// The challenge is the SHA-256 of the verifier's characters, in Base64url without padding, so a
// fixed pair pins the hash, the alphabet and the missing "=" at once.
const QString rfcChallenge = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

QString repeated(const QString &unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// The controller's collaborators, recorded. The exchange and the sign-in
// check suspend once before answering, as the real backend client does.
struct Backend {
    // One entry per page the controller asked to open. Tests take the state for a matching
    // callback from here, since the controller generates it itself.
    QList<DeviceLogin> opened;
    // Filled before the exchange suspends, so exchanges still running or about to fail are counted
    // too.
    QList<QPair<DeviceLogin, QString>> exchanges;
    // Null means that the exchange succeeds. It is read after the pause, and stays set for later
    // exchanges until a test clears it.
    std::exception_ptr exchangeFailure;
    bool signedInAnswer = true;
    int signedInChecks = 0;
    int forgets = 0;
    bool reachable = true;
    AccountController::Revocation revocation = AccountController::Revocation::revoked;
    // Shared by the callbacks so that tests can compare their order across kinds. Exchanges and
    // signed-in checks are not entered here.
    QStringList order; // "reach", "revoke", "forget", "open"

    // Makes a controller wired to this object. Without a backend the server part stays
    // default-constructed: startLogin() then opens the page before it returns, and signOut() has
    // no revocation to wait for. With one, both have a server step that suspends first.
    std::unique_ptr<AccountController> controller(bool withBackend = false)
    {
        AccountController::Backend server;
        if (withBackend) {
            // The captured pointer lives in the lambda object, not in the coroutine's frame, so
            // the lambda must still exist when the call resumes after its pause.
            server.isReachable = [this]() -> QCoro::Task<bool> {
                order << QStringLiteral("reach");
                co_await sleepFor(1ms, {});
                co_return reachable;
            };
            server.revokeToken = [this]() -> QCoro::Task<AccountController::Revocation> {
                order << QStringLiteral("revoke");
                co_await sleepFor(1ms, {});
                co_return revocation;
            };
            server.address = QStringLiteral("http://localhost:3000");
        }
        return std::make_unique<AccountController>(
            [this](DeviceLogin login, QString code) -> QCoro::Task<void> {
                // login and code are taken by value: the coroutine keeps its own copies, whereas
                // references could dangle once it suspends.
                exchanges.append({login, code});
                co_await sleepFor(1ms, {});
                if (exchangeFailure)
                    std::rethrow_exception(exchangeFailure);
            },
            [this]() -> QCoro::Task<bool> {
                ++signedInChecks;
                co_await sleepFor(1ms, {});
                co_return signedInAnswer;
            },
            [this] {
                ++forgets;
                order << QStringLiteral("forget");
            },
            [this](const DeviceLogin &login) {
                opened.append(login);
                order << QStringLiteral("open");
            },
            QStringLiteral("tessary-dev"), server);
    }
};

QUrl callbackFor(const DeviceLogin &login, const QString &code)
{
    return QUrl(QStringLiteral("%1://auth?state=%2&code=%3").arg(login.callbackScheme, login.state, code));
}

} // namespace

namespace QTest {
// Makes a failed QCOMPARE print the states in words. QTest frees the result with delete[], which
// matches qstrdup().
template<>
char *toString(const LoginState &state)
{
    return qstrdup(Tessary::describe(state).toUtf8().constData());
}
} // namespace QTest

class TestAccount : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- PKCE values -------------------------------------------------------

    void challengeIsTheS256OfTheVerifier()
    {
        QCOMPARE(DeviceLogin::challengeFor(rfcVerifier), rfcChallenge);
        // Goes through the factory as well, to show that a login built from a given verifier
        // carries the matching challenge.
        const DeviceLogin login = DeviceLogin::withVerifier(rfcVerifier, QStringLiteral("st"), QStringLiteral("x"));
        QCOMPARE(login.challenge, rfcChallenge);
    }

    void randomTokensAreUnpaddedBase64UrlAndNeverRepeat()
    {
        // 43 characters is what 32 bytes take in Base64 without padding: 256 bits at 6 per
        // character make 42.67, rounded up.
        static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString token = DeviceLogin::randomToken();
            QVERIFY2(shape.match(token).hasMatch(), qPrintable(token));
            seen.insert(token);
        }
        // The set drops duplicates, so 200 entries mean that no two tokens were equal.
        QCOMPARE(seen.size(), 200);

        const DeviceLogin login = DeviceLogin::generate(QStringLiteral("tessary-dev"));
        // The state travels in the page's address while the verifier must stay private until the
        // exchange, so one must not reveal the other.
        QVERIFY(login.verifier != login.state);
        QCOMPARE(login.challenge, DeviceLogin::challengeFor(login.verifier));
        QCOMPARE(login.callbackScheme, QStringLiteral("tessary-dev"));
    }

    // --- Connect page ------------------------------------------------------

    void connectUrlCarriesFourItemsInOrderAndNoVerifier_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::newRow("default base") << "http://localhost:3000" << "/connect";
        // A base that ends in a slash must not give "//connect", and in the next row the base's
        // own path is kept in front.
        QTest::newRow("trailing slash") << "http://localhost:3000/" << "/connect";
        QTest::newRow("base with a path") << "https://example.test/app" << "/app/connect";
    }
    void connectUrlCarriesFourItemsInOrderAndNoVerifier()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        const DeviceLogin login = DeviceLogin::withVerifier(rfcVerifier, QStringLiteral("the-state"),
                                                            QStringLiteral("tessary-dev"));
        const QUrl url = login.connectURL(QUrl(base), QStringLiteral("Mac"));
        const QUrl baseUrl(base);
        QCOMPARE(url.scheme(), baseUrl.scheme());
        QCOMPARE(url.host(), baseUrl.host());
        // port() is -1 when the address names none, so the https row compares -1 with -1.
        QCOMPARE(url.port(), baseUrl.port());
        QCOMPARE(url.path(), path);
        // The items are compared as a list, so their order counts as well as their values.
        QCOMPARE(QUrlQuery(url).queryItems(QUrl::FullyDecoded),
                 (QueryItems{{"challenge", rfcChallenge}, {"state", "the-state"}, {"device", "Mac"}, {"app", "tessary-dev"}}));
        // PKCE rests on the verifier being sent only with the exchange; anyone who sees the page's
        // address must not learn it. Both the encoded and the decoded form are searched.
        QVERIFY(!url.toString(QUrl::FullyEncoded).contains(rfcVerifier));
        QVERIFY(!QUrlQuery(url).toString(QUrl::FullyDecoded).contains(rfcVerifier));
    }

    void connectUrlDeviceName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sent");
        const QString accented = QStringLiteral("Ordinateur de Zoé & Noël+1 = ½ #2 / bureau");
        QTest::newRow("accents, blanks, delimiters") << accented << accented;
        // The limit counts user-perceived characters. In the combining row, 100 characters are 200
        // code units and the 80 kept are 160; cutting at 80 code units would leave only 40
        // characters.
        QTest::newRow("100 characters cut to 80") << repeated("a", 100) << repeated("a", 80);
        QTest::newRow("80 characters kept whole") << repeated("b", 80) << repeated("b", 80);
        // e + combining acute accent: one user-perceived character, two code units.
        QTest::newRow("combining accents count as one") << repeated(QStringLiteral("e\u0301"), 100)
                                                        << repeated(QStringLiteral("e\u0301"), 80);
        // An empty name still sends the device item, with an empty value. queryItemValue() cannot
        // tell that from a missing item; the count of separators does.
        QTest::newRow("empty") << QString() << QString();
    }
    void connectUrlDeviceName()
    {
        QFETCH(QString, name);
        QFETCH(QString, sent);
        const DeviceLogin login = DeviceLogin::generate(QStringLiteral("tessary-dev"));
        const QUrl url = login.connectURL(QUrl(QStringLiteral("http://localhost:3000")), name);
        // The encoded form shows what really goes out. A bare "#" in the name would end the query
        // there and drop the app item that follows.
        const QString encodedQuery = url.query(QUrl::FullyEncoded);
        // Every delimiter inside a value is escaped: still exactly four items,
        // and no "+" a form decoder would turn into a blank.
        QCOMPARE(encodedQuery.count(QLatin1Char('&')), 3);
        QVERIFY(!encodedQuery.contains(QLatin1Char('+')));
        QVERIFY(!encodedQuery.contains(QLatin1Char(' ')));
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("device"), QUrl::FullyDecoded), sent);
    }

    // --- Callback check ----------------------------------------------------

    void callbackCode_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("code"); // null: no code
        QTest::newRow("genuine") << "tessary-dev://auth?state=S&code=abc" << "abc";
        QTest::newRow("items in any order, others and a path ignored")
            << "tessary-dev://auth/done?x=1&code=abc&state=S" << "abc";
        // "%2B" must come out as a plus sign and "%20" as a blank, so the code is decoded exactly
        // once.
        QTest::newRow("code percent-decoded") << "tessary-dev://auth?state=S&code=a%2Fb%20c%2B" << "a/b c+";
        // Schemes and host names are case-insensitive; QUrl keeps them in lower case.
        QTest::newRow("scheme and host in capitals") << "TESSARY-DEV://AUTH?state=S&code=abc" << "abc";
        // Unlike the scheme and the host, the state is compared exactly, so "s" does not match
        // "S".
        QTest::newRow("state in other case") << "tessary-dev://auth?state=s&code=abc" << QString();
        QTest::newRow("other scheme") << "tessary://auth?state=S&code=abc" << QString();
        QTest::newRow("other host") << "tessary-dev://login?state=S&code=abc" << QString();
        // Without "//" the word auth is the path and the host is empty, so the address is refused.
        QTest::newRow("no host") << "tessary-dev:auth?state=S&code=abc" << QString();
        QTest::newRow("no query") << "tessary-dev://auth" << QString();
        QTest::newRow("other state") << "tessary-dev://auth?state=T&code=abc" << QString();
        QTest::newRow("state without value") << "tessary-dev://auth?state&code=abc" << QString();
        QTest::newRow("no state") << "tessary-dev://auth?code=abc" << QString();
        QTest::newRow("empty code") << "tessary-dev://auth?state=S&code=" << QString();
        QTest::newRow("no code") << "tessary-dev://auth?state=S" << QString();
        // With a repeated item the first one decides. A right state in second place does not help,
        // and a wrong one there does no harm.
        QTest::newRow("two states, first wrong") << "tessary-dev://auth?state=T&state=S&code=abc" << QString();
        QTest::newRow("two states, first right") << "tessary-dev://auth?state=S&state=T&code=abc" << "abc";
        QTest::newRow("two codes, first counts") << "tessary-dev://auth?state=S&code=one&code=two" << "one";
        // An empty first code is not skipped in favour of the second: the callback has no code.
        QTest::newRow("two codes, first empty") << "tessary-dev://auth?state=S&code=&code=two" << QString();
    }
    void callbackCode()
    {
        QFETCH(QString, url);
        QFETCH(QString, code);
        const DeviceLogin login = DeviceLogin::withVerifier(rfcVerifier, QStringLiteral("S"), QStringLiteral("tessary-dev"));
        const std::optional<QString> found = login.codeFromCallback(QUrl(url));
        // A null string in the table stands for no code at all, so the test separates an absent
        // result from one with a value.
        QCOMPARE(found.has_value(), !code.isNull());
        if (found)
            QCOMPARE(*found, code);
    }

    // --- Memory token store ------------------------------------------------

    void memoryStoreIsSharedByItsHolders()
    {
        // A store made without a token loads as an empty optional, not as an empty string.
        QCOMPARE(MemoryTokenStore().load(), std::optional<QString>());
        QCOMPARE(MemoryTokenStore(QStringLiteral("given")).load(), std::optional<QString>(QStringLiteral("given")));

        auto store = std::make_shared<MemoryTokenStore>();
        // Both pointers lead to the same object through the base class, so what one holder saves
        // or deletes the other must see.
        std::shared_ptr<TokenStore> first = store, second = store;
        first->deleteToken(); // nothing stored: not an error
        first->save(QStringLiteral("one"));
        // Saving an empty string still counts as storing: load() then gives an optional that holds
        // an empty string.
        first->save(QString());
        QCOMPARE(second->load(), std::optional<QString>(QString()));
        second->save(QStringLiteral("jeton-é"));
        QCOMPARE(first->load(), std::optional<QString>(QStringLiteral("jeton-é")));
        second->deleteToken();
        QCOMPARE(first->load(), std::optional<QString>());
    }

    // --- Account controller ------------------------------------------------

    void onlyTheLatestAttemptsCallbackCompletes()
    {
        Backend backend;
        auto controller = backend.controller();
        QSignalSpy changes(controller.get(), &AccountController::loginChanged);

        // The returned tasks are dropped: QCoro tasks start running when called, and without a
        // backend the page is opened before the call returns, so the results can be read right
        // away.
        controller->startLogin();
        controller->startLogin();
        QCOMPARE(controller->login(), LoginState::waitingForBrowser());
        QCOMPARE(changes.size(), 1); // waiting twice notifies once
        QCOMPARE(backend.opened.size(), 2);
        const DeviceLogin first = backend.opened[0], second = backend.opened[1];
        QVERIFY(first.state != second.state && first.verifier != second.verifier);
        QCOMPARE(second.callbackScheme, QStringLiteral("tessary-dev"));

        // The first attempt's state no longer matches the pending one, so its callback is ignored
        // without ending the wait.
        TessaryTest::runCoroutine(controller->handleCallback(callbackFor(first, QStringLiteral("c1"))));
        QVERIFY(backend.exchanges.isEmpty());
        QCOMPARE(controller->login(), LoginState::waitingForBrowser());

        TessaryTest::runCoroutine(controller->handleCallback(callbackFor(second, QStringLiteral("c2"))));
        QCOMPARE(backend.exchanges.size(), 1);
        QCOMPARE(backend.exchanges[0].first, second);
        QCOMPARE(backend.exchanges[0].second, QStringLiteral("c2"));
        QCOMPARE(controller->login(), LoginState::signedIn());
    }

    void aCallbackIsExchangedAtMostOnce()
    {
        Backend backend;
        auto controller = backend.controller();

        // No attempt at all: nothing happens.
        TessaryTest::runCoroutine(controller->handleCallback(QUrl(QStringLiteral("tessary-dev://auth?state=S&code=c"))));
        QCOMPARE(controller->login(), LoginState::signedOut());

        controller->startLogin();
        const QUrl callback = callbackFor(backend.opened.last(), QStringLiteral("c"));
        // A foreign callback leaves the attempt pending for the genuine one.
        TessaryTest::runCoroutine(controller->handleCallback(QUrl(QStringLiteral("tessary-dev://auth?state=S&code=c"))));
        // The same callback delivered twice while the exchange is running,
        // then once more after it completed.
        auto running = controller->handleCallback(callback);
        // The first call is suspended in the fake's pause at this point. The attempt has to be
        // used up before the exchange is awaited; if it were cleared only afterwards, this
        // delivery would be exchanged too and the count would be 2.
        TessaryTest::runCoroutine(controller->handleCallback(callback));
        TessaryTest::runCoroutine(std::move(running));
        TessaryTest::runCoroutine(controller->handleCallback(callback));
        QCOMPARE(backend.exchanges.size(), 1);
        QCOMPARE(controller->login(), LoginState::signedIn());
    }

    void exchangeFailureShowsItsMessage_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("message");
        const QString expired = QStringLiteral("Le lien de connexion a expiré. Relance la connexion.");
        const QString unreachable = QStringLiteral("Le serveur Tessary est injoignable. Est-il lancé ?");
        // Only a refused code tells the user to start again. The other failures, a rejected token
        // and an unreadable answer among them, share the message about the server.
        QTest::newRow("code refused (400/422)") << std::make_exception_ptr(TasksAPIError::invalidCode()) << expired;
        QTest::newRow("server error 500") << std::make_exception_ptr(TasksAPIError::http(500)) << unreachable;
        QTest::newRow("unreachable")
            << std::make_exception_ptr(TasksAPIError::unreachable(QStringLiteral("Connection refused"))) << unreachable;
        QTest::newRow("unauthenticated") << std::make_exception_ptr(TasksAPIError::unauthenticated()) << unreachable;
        QTest::newRow("no token in the answer") << std::make_exception_ptr(TasksAPIDecodingError("no token"))
                                                << unreachable;
    }
    void exchangeFailureShowsItsMessage()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, message);
        Backend backend;
        backend.exchangeFailure = failure;
        auto controller = backend.controller();
        controller->startLogin();
        const QUrl callback = callbackFor(backend.opened.last(), QStringLiteral("c"));
        TessaryTest::runCoroutine(controller->handleCallback(callback));
        QCOMPARE(controller->login(), LoginState::failed(message));
        // Not retried, and the attempt is spent.
        backend.exchangeFailure = nullptr;
        // The fake would now succeed, so a retry would show as a second exchange and a signed-in
        // state.
        TessaryTest::runCoroutine(controller->handleCallback(callback));
        QCOMPARE(backend.exchanges.size(), 1);
        QCOMPARE(controller->login(), LoginState::failed(message));
    }

    void refreshFollowsTheBackendExceptWhileWaiting()
    {
        Backend backend;
        auto controller = backend.controller();
        TessaryTest::runCoroutine(controller->refresh());
        QCOMPARE(controller->login(), LoginState::signedIn());
        backend.signedInAnswer = false;
        // A "no" from the backend ends a signed-in state, in contrast to a failed one, which it
        // leaves alone at the end of this test.
        TessaryTest::runCoroutine(controller->refresh());
        QCOMPARE(controller->login(), LoginState::signedOut());
        QCOMPARE(backend.signedInChecks, 2);

        controller->startLogin();
        backend.signedInAnswer = true;
        // The count of checks stays at 2: while the browser is awaited the backend is not even
        // asked, so a "yes" cannot end the wait early.
        TessaryTest::runCoroutine(controller->refresh());
        QCOMPARE(controller->login(), LoginState::waitingForBrowser());
        QCOMPARE(backend.signedInChecks, 2);

        // A failed login is replaced by the next check's answer.
        backend.exchangeFailure = std::make_exception_ptr(TasksAPIError::http(500));
        TessaryTest::runCoroutine(controller->handleCallback(callbackFor(backend.opened.last(), QStringLiteral("c"))));
        QCOMPARE(controller->login().kind(), LoginState::Kind::failed);
        TessaryTest::runCoroutine(controller->refresh());
        QCOMPARE(controller->login(), LoginState::signedIn());

        // …by signed in only: a "no" keeps the failure and its message shown.
        controller->startLogin();
        // exchangeFailure is still set from above, so this second attempt fails in the same way.
        TessaryTest::runCoroutine(controller->handleCallback(callbackFor(backend.opened.last(), QStringLiteral("c"))));
        backend.signedInAnswer = false;
        TessaryTest::runCoroutine(controller->refresh());
        QCOMPARE(controller->login().kind(), LoginState::Kind::failed);
    }

    // The backend is asked before the browser opens; when it does not
    // answer, the attempt fails at once, naming its address, and no page opens.
    void startLoginChecksTheBackendFirst()
    {
        Backend backend;
        backend.reachable = false;
        auto controller = backend.controller(true);
        // The task is run to its end here because the check for the server suspends before the
        // outcome is known.
        TessaryTest::runCoroutine(controller->startLogin());
        QCOMPARE(controller->login(),
                 LoginState::failed(QStringLiteral("Le serveur de ton compte ne répond pas (http://localhost:3000).")));
        QVERIFY(backend.opened.isEmpty());

        backend.reachable = true;
        TessaryTest::runCoroutine(controller->startLogin());
        QCOMPARE(controller->login(), LoginState::waitingForBrowser());
        // The first "reach" comes from the failed attempt, which opened nothing; the second
        // attempt adds "reach" and "open".
        QCOMPARE(backend.order, (QStringList{"reach", "reach", "open"}));

        // Two clicks in a row: only the later attempt opens a page.
        backend.order.clear();
        // This attempt asks the server and suspends; the next line starts another before the
        // answer comes. Both ask, but the earlier one must notice that it was replaced and open
        // nothing.
        controller->startLogin();
        TessaryTest::runCoroutine(controller->startLogin());
        // Gives the replaced attempt time to finish, so that a page it opened late would show up
        // in the order.
        QTest::qWait(20);
        QCOMPARE(backend.order, (QStringList{"reach", "reach", "open"}));
    }

    // Signing out revokes the token on the server before forgetting it, and
    // says how it went.
    void signOutRevokesFirst_data()
    {
        QTest::addColumn<AccountController::Revocation>("revocation");
        QTest::newRow("revoked") << AccountController::Revocation::revoked;
        QTest::newRow("not supported") << AccountController::Revocation::notSupported;
        QTest::newRow("failed") << AccountController::Revocation::failed;
    }
    void signOutRevokesFirst()
    {
        QFETCH(AccountController::Revocation, revocation);
        Backend backend;
        backend.revocation = revocation;
        auto controller = backend.controller(true);
        // Starts from a signed-in state. The check is not entered in the order list, so only the
        // sign-out's steps appear there.
        TessaryTest::runCoroutine(controller->refresh());
        QSignalSpy said(controller.get(), &AccountController::signedOut);
        TessaryTest::runCoroutine(controller->signOut());
        // The token is needed to revoke it, so forgetting comes second. It happens for all three
        // answers: a failed revocation does not keep the user signed in here.
        QCOMPARE(backend.order, (QStringList{"revoke", "forget"}));
        QCOMPARE(controller->login(), LoginState::signedOut());
        QCOMPARE(said.size(), 1);
        // The signal carries the text to show, and it must be the one that belongs to this
        // revocation result.
        QCOMPARE(said.first().first().toString(), AccountController::signedOutMessage(revocation));
    }

    void signOutForgetsTheTokenTokenRejectedKeepsIt()
    {
        Backend backend;
        auto controller = backend.controller();
        TessaryTest::runCoroutine(controller->refresh());
        QSignalSpy changes(controller.get(), &AccountController::loginChanged);

        // A rejected token only changes the state shown; the stored one is not erased, as the
        // count of 0 below checks.
        controller->tokenRejected();
        QCOMPARE(controller->login(), LoginState::signedOut());
        QCOMPARE(backend.forgets, 0);
        // Already signed out, so the second rejection must not notify again. The spy was created
        // after refresh(), hence a total of 1.
        controller->tokenRejected();
        QCOMPARE(changes.size(), 1);

        TessaryTest::runCoroutine(controller->refresh());
        // Not awaited: without a backend there is nothing to revoke, and the state and the count
        // are expected to be settled when the call returns.
        controller->signOut();
        QCOMPARE(controller->login(), LoginState::signedOut());
        QCOMPARE(backend.forgets, 1);
    }

    void signOutDuringTheWaitLeavesTheAttemptPending()
    {
        Backend backend;
        auto controller = backend.controller();
        controller->startLogin();
        // Signing out changes the state shown but does not cancel the pending login, so the
        // callback from the page already open is still exchanged and signs in.
        controller->signOut();
        QCOMPARE(controller->login(), LoginState::signedOut());
        TessaryTest::runCoroutine(controller->handleCallback(callbackFor(backend.opened.last(), QStringLiteral("c"))));
        QCOMPARE(controller->login(), LoginState::signedIn());
    }
};


// No window is needed, but the pauses in the fake and qWait() rely on an event loop, which a
// QCoreApplication provides.
QTEST_GUILESS_MAIN(TestAccount)
#include "tst_account.moc"
