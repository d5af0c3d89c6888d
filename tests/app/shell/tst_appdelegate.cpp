#include "shell/AppDelegate.h"

#include "CoroutineTest.h"
#include "FakeSleep.h"
#include "LoopbackHttpServer.h"

#include "account/MemoryTokenStore.h"
#include "dictation/DictationConstants.h"
#include "platform/HotKey.h"
#include "preferences/Shortcut.h"
#include "support/UserDefaults.h"
#include "windows/ShortcutRecorder.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <csignal>

using namespace Tessary;
using TessaryTest::CannedResponse;
using TessaryTest::LoopbackHttpServer;

namespace {

constexpr quint32 escapeKeyCode = 53;

// "<pid> <port>" lines written by the stand-in engine, one per launch.
QList<QPair<qint64, int>> launches(const QString &path)
{
    QList<QPair<qint64, int>> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            out.append({parts[0].toLongLong(), parts[1].toInt()});
    }
    return out;
}

bool processExists(qint64 pid)
{
    // A zombie still answers kill(0); look at its state too.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

} // namespace

class AppDelegateTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void confirmedDraftReachesTheBackend();
    void escapeIsGrabbedOnlyWhileASessionRuns();
    void launchRefreshesAndOpensOnboarding_data();
    void launchRefreshesAndOpensOnboarding();
    void takenShortcutAndWaylandAreReported();
    void callbacksAreHandledInOrder();
    void engineRelaunchedOnANewPortAndStoppedAtQuit();
    void updatesOnlyWhenTheBuildNamesAFeed();
    void menuFollowsTheShortcut();
    void unusableStoredShortcutsFallBack_data();
    void unusableStoredShortcutsFallBack();

private:
    std::unique_ptr<AppDelegate> makeDelegate(QVariantMap info = {});
    QString applicationLog() const;

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<LoopbackHttpServer> m_backend;
    std::shared_ptr<MemoryTokenStore> m_tokens;
    std::unique_ptr<TessaryTest::FakeSleep> m_clock;
    QStringList m_copied;
    QList<QUrl> m_opened;
    AppDelegate::Options m_options;
};

void AppDelegateTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = m_home->filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, dir.toLocal8Bit());
    }
    qputenv("TESSARY_STANDIN_LAUNCHES", m_home->filePath("launches").toLocal8Bit());
    qunsetenv("TESSARY_STANDIN_READY");
    m_backend = std::make_unique<LoopbackHttpServer>();
    m_tokens = std::make_shared<MemoryTokenStore>();
    m_clock = std::make_unique<TessaryTest::FakeSleep>();
    m_copied.clear();
    m_opened.clear();
    m_options = {};
    m_options.copy = [this](const QString &text) { m_copied << text; };
    m_options.openURL = [this](const QUrl &url) { m_opened << url; };
    m_options.deviceName = [] { return QStringLiteral("Poste de test"); };
    m_options.tokens = m_tokens;
    m_options.sleep = m_clock->function();
}

QString AppDelegateTest::applicationLog() const
{
    QFile file(m_home->filePath("XDG_STATE_HOME/tessary/tessary.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void AppDelegateTest::cleanup()
{
    m_backend.reset();
}

std::unique_ptr<AppDelegate> AppDelegateTest::makeDelegate(QVariantMap info)
{
    info.insert("TessaryAppBaseURL", m_backend->baseUrl().toString());
    info.insert("TessaryChannel", "prod");
    if (!info.contains("TessarySidecarPython")) {
        info.insert("TessarySidecarPython", "/usr/bin/python3");
        info.insert("TessarySidecarScript",
                    qEnvironmentVariable("TESSARY_SOURCE_DIR") + "/tests/app/shell/standin_engine.py");
    }
    return std::make_unique<AppDelegate>(info, m_options);
}

void AppDelegateTest::confirmedDraftReachesTheBackend()
{
    m_tokens->save("tok-123");
    auto delegate = makeDelegate();
    DictationController &dictation = delegate->dictation();

    // A dictation turned into a task, edited in review, then confirmed.
    dictation.copyToClipboard("Appeler Dupont avant mercredi");
    QCOMPARE(m_copied, QStringList{"Appeler Dupont avant mercredi"});
    dictation.reviewAsTask();
    TaskDraft draft = dictation.draft();
    draft.title = "Appeler Dupont";
    draft.client = "Dupont";
    draft.dueDate = "2026-12-16";
    dictation.setDraft(draft);
    m_backend->enqueue({201, R"({"id":"t-1"})"});
    TessaryTest::runCoroutine(dictation.confirm());
    QCOMPARE(dictation.phase(), Phase::saved());

    QCOMPARE(m_backend->requests().size(), 1);
    const auto &request = m_backend->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/tasks"));
    QCOMPARE(request.header("authorization"), std::optional<QByteArray>("Bearer tok-123"));
    QCOMPARE(request.body, QByteArray(R"({"clientName":"Dupont","dueDate":"2026-12-16",)"
                                      R"("rawTranscript":"Appeler Dupont avant mercredi","status":"todo",)"
                                      R"("title":"Appeler Dupont"})"));

    // Signed in, then the backend refuses the token while saving.
    m_backend->enqueue({200, "[]"});
    TessaryTest::runCoroutine(delegate->account().refresh());
    QCOMPARE(delegate->account().login(), LoginState::signedIn());
    dictation.reviewAsTask();
    m_backend->enqueue({401, "{}"});
    TessaryTest::runCoroutine(dictation.confirm());
    QCOMPARE(delegate->account().login(), LoginState::signedOut());
    QCOMPARE(dictation.phase(), Phase::failed(DictationConstants::Messages::notLinked.toString()));
    QCOMPARE(delegate->menuState().signedIn, false);

    // The application log keeps the reason, and neither the token nor the task.
    const QString log = applicationLog();
    QVERIFY2(log.contains(" compte : jeton de l’appareil refusé (HTTP 401)\n"), qPrintable(log));
    QVERIFY(!log.contains("tok-123") && !log.contains("Dupont"));
}

void AppDelegateTest::escapeIsGrabbedOnlyWhileASessionRuns()
{
    auto delegate = makeDelegate();
    DictationController &dictation = delegate->dictation();
    QSignalSpy handled(delegate.get(), &AppDelegate::phaseHandled);
    const auto escapeFree = [] { return HotKey::create(escapeKeyCode, 0, [] {}) != nullptr; };
    QVERIFY(escapeFree());

    dictation.report("Quelque chose");
    // Acted on one event-loop turn later, not inside the phase change.
    QVERIFY(!delegate->isEscapeRegistered());
    QTRY_COMPARE(handled.size(), 1);
    QVERIFY(delegate->isEscapeRegistered());
    QVERIFY(!escapeFree());

    // From one session phase to another the grab stays.
    dictation.copyToClipboard("texte");
    dictation.reviewAsTask();
    QTRY_COMPARE(handled.size(), 3);
    QVERIFY(delegate->isEscapeRegistered());

    dictation.cancel();
    QTRY_COMPARE(handled.size(), 4);
    QVERIFY(!delegate->isEscapeRegistered());
    QVERIFY(escapeFree());
}

void AppDelegateTest::launchRefreshesAndOpensOnboarding_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("not linked: onboarding") << false;
    QTest::newRow("linked: no window") << true;
}

void AppDelegateTest::launchRefreshesAndOpensOnboarding()
{
    QFETCH(bool, signedIn);
    const QString readyFlag = m_home->filePath("ready");
    qputenv("TESSARY_STANDIN_READY", readyFlag.toLocal8Bit());
    if (signedIn) {
        m_tokens->save("tok");
        for (int i = 0; i < 20; ++i)
            m_backend->enqueue({200, "[]"});
    }
    auto delegate = makeDelegate();
    QSignalSpy onboarding(delegate.get(), &AppDelegate::onboardingRequested);
    QSignalSpy refreshed(delegate.get(), &AppDelegate::refreshed);
    delegate->applicationDidFinishLaunching();

    QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 1, 10000);
    QCOMPARE(onboarding.size(), signedIn ? 0 : 1);
    QCOMPARE(delegate->account().login() == LoginState::signedIn(), signedIn);
    // The engine loads its model: every 2 s.
    QTRY_COMPARE(m_clock->requests().size(), size_t(1));
    QCOMPARE(m_clock->requests().back(), std::chrono::milliseconds(2000));

    QFile(readyFlag).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (m_clock->pending() > 0 && m_clock->requests().back() == std::chrono::milliseconds(2000))
                m_clock->advance(std::chrono::milliseconds(2000));
            return m_clock->requests().back() == std::chrono::milliseconds(30000);
        }(),
        20000);
    QVERIFY(delegate->engine().isReady());
    QVERIFY(delegate->menuState().engineReady);
    // Later rounds open nothing.
    QCOMPARE(onboarding.size(), signedIn ? 0 : 1);
    delegate->applicationWillTerminate();
}

void AppDelegateTest::takenShortcutAndWaylandAreReported()
{
    const Shortcut shortcut = Shortcut::ctrlAltSpace();
    {
        // Another X client holds Ctrl+Alt+Space (every lock-key variant).
        QProcess holder;
        holder.start(QStringLiteral(TESSARY_TEST_GRABBER),
                     {"space", "control+mod1", "control+mod1+lock", "control+mod1+mod2", "control+mod1+lock+mod2"});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("grabbed"));
        auto delegate = makeDelegate();
        QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
        delegate->applicationDidFinishLaunching();
        QVERIFY(!delegate->isShortcutRegistered());
        QVERIFY(!delegate->preferences().shortcutRegistered());
        // Said once, as a notice: no « OUPS » island at launch.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(),
                 "Le raccourci " + shortcut.title() + " est déjà pris. Choisis-en un autre dans les Réglages.");
        QCOMPARE(delegate->dictation().phase(), Phase::idle());
        QVERIFY(applicationLog().contains(" raccourci : Le raccourci " + shortcut.title() + " est déjà pris."));
        // The menu promises no keys; the settings card names the taken ones.
        QCOMPARE(menuEntries(delegate->menuState()).first().title, QStringLiteral("Dicter"));
        ShortcutRecorder card(delegate->preferences());
        QCOMPARE(card.messageText(), QStringLiteral("Ctrl+Alt+Espace est déjà pris par une autre application."));
        QVERIFY(!card.shortcutRegistered());
        delegate->applicationWillTerminate();
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }
    {
        // No key grabs and no portal on the bus: how to bind `tessary --toggle`.
        m_options.grabKeys = false;
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        auto delegate = makeDelegate();
        QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
        delegate->applicationDidFinishLaunching();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(),
                 QStringLiteral("Les raccourcis globaux ne sont pas disponibles sous Wayland. Associe la commande "
                                "« tessary --toggle » à un raccourci dans les réglages de ton bureau."));
        QVERIFY(!delegate->isShortcutRegistered());
        QCOMPARE(delegate->dictation().phase(), Phase::idle());
        QCOMPARE(menuEntries(delegate->menuState()).first().title, QStringLiteral("Dicter"));
        delegate->applicationWillTerminate();
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    }
    {
        m_options.grabKeys = true;
        auto delegate = makeDelegate();
        QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
        delegate->applicationDidFinishLaunching();
        QVERIFY(delegate->isShortcutRegistered());
        QCOMPARE(delegate->dictation().phase(), Phase::idle());
        QCOMPARE(delegate->menuState().shortcutTitle, QStringLiteral("Ctrl+Alt+Espace"));
        QVERIFY(notices.isEmpty());
        delegate->applicationWillTerminate();
    }
}

void AppDelegateTest::callbacksAreHandledInOrder()
{
    auto delegate = makeDelegate();
    AccountController &account = delegate->account();
    account.startLogin();
    QCOMPARE(m_opened.size(), 1);
    const QUrlQuery connect(m_opened.first());
    QCOMPARE(connect.queryItemValue("device"), QStringLiteral("Poste de test"));
    const QString state = connect.queryItemValue("state");
    QVERIFY(!state.isEmpty());

    m_backend->enqueue({201, R"({"token":"tok-new"})"});
    QSignalSpy handled(delegate.get(), &AppDelegate::callbacksHandled);
    const QString good = "tessary-dev://auth?code=c1&state=" + state;
    // A stranger's URL first, then the right one, then it again (replayed):
    // handled one after another, so exactly one exchange happens.
    delegate->open({"tessary-dev://auth?code=x&state=other", good});
    delegate->open({good});
    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 10000);
    QCOMPARE(m_backend->requests().size(), 1);
    QCOMPARE(m_backend->requests().first().target, QByteArray("/api/device-tokens"));
    QCOMPARE(account.login(), LoginState::signedIn());
    QCOMPARE(m_tokens->load(), std::optional<QString>("tok-new"));
}

void AppDelegateTest::engineRelaunchedOnANewPortAndStoppedAtQuit()
{
    const QString launchFile = m_home->filePath("launches");
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    QTRY_COMPARE_WITH_TIMEOUT(launches(launchFile).size(), 1, 10000);
    const auto [firstPid, firstPort] = launches(launchFile).first();
    QCOMPARE(delegate->transcriberURL(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(firstPort)));
    QTRY_VERIFY_WITH_TIMEOUT(TessaryTest::runCoroutine(delegate->engine().checkTranscription()), 10000);

    // Killed from outside: relaunched on a new port, used from the next check on.
    ::kill(pid_t(firstPid), SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(launches(launchFile).size(), 2, 10000);
    const auto [secondPid, secondPort] = launches(launchFile).at(1);
    QVERIFY(secondPort != firstPort);
    QCOMPARE(delegate->transcriberURL(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(secondPort)));
    QTRY_VERIFY_WITH_TIMEOUT(TessaryTest::runCoroutine(delegate->engine().checkTranscription()), 10000);

    // Quitting stops it, with no relaunch.
    delegate->applicationWillTerminate();
    QTRY_VERIFY_WITH_TIMEOUT(!processExists(secondPid), 10000);
    QTest::qWait(300);
    QCOMPARE(launches(launchFile).size(), 2);
}

void AppDelegateTest::updatesOnlyWhenTheBuildNamesAFeed()
{
    QVERIFY(!makeDelegate()->checkForUpdates());
    QVERIFY(!makeDelegate()->menuState().canCheckForUpdates);

    m_backend->enqueue({200, R"({"version":"0.0.1","downloadPage":"https://example.org/"})"});
    auto delegate = makeDelegate({{"TessaryUpdateFeedURL", m_backend->baseUrl().toString() + "/feed.json"}});
    QVERIFY(delegate->checkForUpdates());
    QVERIFY(delegate->menuState().canCheckForUpdates);
    // Created started: the first check goes out at once.
    QTRY_COMPARE_WITH_TIMEOUT(m_backend->requests().size(), 1, 10000);
    QCOMPARE(m_backend->requests().first().target, QByteArray("/feed.json"));
}

void AppDelegateTest::unusableStoredShortcutsFallBack_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("every bit set") << QByteArray(R"({"keyCode":4294967295,"modifiers":4294967295,"keyLabel":""})");
    QTest::newRow("unknown key with Ctrl") << QByteArray(R"({"keyCode":999,"modifiers":4096,"keyLabel":"X"})");
    QTest::newRow("no modifier") << QByteArray(R"({"keyCode":40,"modifiers":0,"keyLabel":"K"})");
}

// A stored shortcut that cannot be had leaves Ctrl+Alt+Espace in its place,
// held and working; the stored value is not rewritten.
void AppDelegateTest::unusableStoredShortcutsFallBack()
{
    QFETCH(QByteArray, stored);
    UserDefaults::standard().setData(QStringLiteral("dictationShortcut"), stored);
    const QByteArray before = UserDefaults::standard().data(QStringLiteral("dictationShortcut")).value_or(QByteArray());
    QCOMPARE(before, stored);
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    QCOMPARE(delegate->preferences().shortcut(), Shortcut::ctrlAltSpace());
    QVERIFY(delegate->isShortcutRegistered());
    QCOMPARE(delegate->dictation().phase(), Phase::idle());

    QSignalSpy handled(delegate.get(), &AppDelegate::phaseHandled);
    QCOMPARE(QProcess::execute("xdotool", {"key", "ctrl+alt+space"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 10000); // the shortcut fired: a session began
    QCOMPARE(UserDefaults::standard().data(QStringLiteral("dictationShortcut")), std::optional<QByteArray>(stored));
    delegate->dictation().cancel();
    delegate->applicationWillTerminate();
}

void AppDelegateTest::menuFollowsTheShortcut()
{
    auto delegate = makeDelegate();
    QVERIFY(delegate->preferences().resumeShortcut());
    QCOMPARE(delegate->menuState().shortcutTitle, Shortcut::ctrlAltSpace().title());
    QSignalSpy changed(delegate.get(), &AppDelegate::menuStateChanged);
    const Shortcut controlD{2, 0x1000, "D"}; // Ctrl+D
    QVERIFY(delegate->preferences().changeShortcut(controlD));
    QVERIFY(changed.size() >= 1);
    QCOMPARE(delegate->menuState().shortcutTitle, controlD.title());
    QVERIFY(delegate->isShortcutRegistered());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    AppDelegateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appdelegate.moc"
