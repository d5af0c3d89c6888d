#include "shell/TessaryApp.h"

#include "DelegateStandIns.h"
#include "DisplayReport.h"
#include "FakeSleep.h"
#include "LoopbackHttpServer.h"
#include "PrivateHome.h"

#include "platform/BuildInfo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace Tessary;
using TessaryTest::LoopbackHttpServer;

// A browser login from start to token: the application object runs in this
// process with its single-instance server; the connect page, served by a
// loopback fake backend, redirects to the callback URL, which a separate
// `tessary <url>` process hands over before ending at once.
class LoginTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup() { TessaryTest::reportOnFailure(); }
    void callbackFromASecondProcessCompletesTheLogin();

private:
    TessaryTest::PrivateHome m_home;
};

void LoginTest::initTestCase()
{
    m_home.useHere();
}

void LoginTest::callbackFromASecondProcessCompletesTheLogin()
{
    const QString buildDir = qEnvironmentVariable("TESSARY_BUILD_DIR");
    const QString executable = buildDir + "/app/tessary";
    QVERIFY(QFileInfo(executable).isExecutable());

    // The build's own configuration (so both processes agree on the instance),
    // with the backend moved to the fake one.
    LoopbackHttpServer backend;
    QVariantMap info = BuildInfo::load(buildDir + "/app/Info.json");
    QVERIFY(!info.isEmpty());
    info.insert("TessaryAppBaseURL", backend.baseUrl().toString());
    const QString service = info.value("TessaryApplicationId").toString();
    const QString scheme = info.value("TessaryCallbackScheme").toString();
    QProcess::execute("secret-tool", {"clear", "service", service, "account", "api-token"});

    TessaryTest::FakeSleep clock;
    QNetworkAccessManager browser;
    browser.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QUrl callback;
    AppDelegate::Options options = TessaryTest::standInDelegateOptions(&clock);
    options.tokens = {}; // the Secret Service itself
    options.openURL = [&](const QUrl &connect) {
        // The connect page: the user approves, the backend redirects.
        const QString state = QUrlQuery(connect).queryItemValue("state");
        const QByteArray location = (scheme + "://auth?code=one-time-code&state=" + state).toUtf8();
        backend.enqueue({302, {}}, {{"Location", location}});
        QNetworkReply *reply = browser.get(QNetworkRequest(connect));
        QObject::connect(reply, &QNetworkReply::finished, reply, [&callback, reply] {
            callback = reply->header(QNetworkRequest::LocationHeader).toUrl();
            reply->deleteLater();
        });
    };

    TessaryApp app(info, options);
    QCOMPARE(app.start({}), TessaryApp::Start::Running);
    QSignalSpy refreshed(&app.delegate().launchSequence(), &LaunchSequence::refreshed);
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 1, 20000);

    AccountController &account = app.delegate().account();
    account.startLogin(); // asks the backend first, then opens the browser
    QTRY_COMPARE_WITH_TIMEOUT(account.login(), LoginState::waitingForBrowser(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(callback.isValid(), 10000);
    QCOMPARE(callback.scheme(), scheme);
    QCOMPARE(backend.requests().first().method, QByteArray("GET"));

    backend.enqueue({201, R"({"token":"tok-from-login"})"});
    QSignalSpy handled(&app.delegate().loginCallbacks(), &LoginCallbacks::handled);
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer elapsed;
    elapsed.start();
    second.start(executable, {callback.toString(QUrl::FullyEncoded)});
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 15000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 10000);
    QCOMPARE(account.login(), LoginState::signedIn());
    const auto &exchange = backend.requests().last(); // after the backend check and the connect page
    QCOMPARE(exchange.method, QByteArray("POST"));
    QCOMPARE(exchange.target, QByteArray("/api/device-tokens"));
    QVERIFY(exchange.body.contains("one-time-code"));

    QProcess lookup;
    lookup.start("secret-tool", {"lookup", "service", service, "account", "api-token"});
    QVERIFY(lookup.waitForFinished(10000));
    QCOMPARE(lookup.readAllStandardOutput(), QByteArray("tok-from-login"));

    app.delegate().shutDown();
    QProcess::execute("secret-tool", {"clear", "service", service, "account", "api-token"});
}

QTEST_MAIN(LoginTest)

#include "tst_login.moc"
