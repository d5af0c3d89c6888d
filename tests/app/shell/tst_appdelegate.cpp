/*
 * Drives a whole AppDelegate against a loopback HTTP server, an in-memory token store, a
 * controllable clock and a private home directory, with the speech engine run as a separate
 * process. init() builds these fixtures afresh and fills the options that makeDelegate() passes
 * on, so a test sets its environment, stored files and options before it builds a delegate. It
 * then calls launch(), or drives the controllers directly, and reads the outcome from signal
 * spies, recorded HTTP requests, the tray menu state and files under the home. Backend answers are
 * queued ahead of the calls that use them, and tests that launch a delegate end with shutDown().
 */
#include "DelegateStandIns.h"
#include "shell/AppDelegate.h"
#include "shell/TrayMenuBinding.h"

#include "CoroutineTest.h"
#include "DisplayReport.h"
#include "EndToEnd.h"
#include "FakeSleep.h"
#include "LoopbackHttpServer.h"
#include "PrivateHome.h"

#include "account/MemoryTokenStore.h"
#include "audio/WAVEncoder.h"
#include "history/HistoryConstants.h"
#include "dictation/DictationConstants.h"
#include "platform/HotKey.h"
#include "preferences/Shortcut.h"
#include "support/SettingsFile.h"
#include "windows/ShortcutRecorder.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>
#include <QtEndian>

#include <cmath>

#include <csignal>

using namespace Tessary;
using TessaryTest::CannedResponse;
using TessaryTest::LoopbackHttpServer;

namespace {

constexpr quint32 escapeKeyCode = 53;

// "<pid> <port>" lines written by the stand-in engine, one per launch.
QList<QPair<qint64, int>> launches(const QString &path)
{
    // A file that cannot be opened gives an empty list, so a test can poll this before the engine
    // has written anything.
    QList<QPair<qint64, int>> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Text ending in a newline splits into a last, empty piece with one field, which the size test
    // drops: "4120 39001\n" gives one entry, (4120, 39001). Lines with three or more fields are
    // dropped too.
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
    // No stat file means the kernel no longer knows the pid, so the process is gone.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself contain spaces or a ')', so the search
    // starts from the end. The state letter comes two characters after the last ')': in "812
    // (python3) Z 1" that is position 12, and position 14 holds Z.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

} // namespace

// Qt Test runs each private slot as a test, except init() and cleanup(), which it calls around
// every test and every data row, and the _data() slots, which supply the rows for the test of the
// same name.
class AppDelegateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void confirmedDraftReachesTheBackend();
    void escapeIsGrabbedOnlyWhileASessionRuns();
    void launchRefreshesAndOpensOnboarding_data();
    void launchRefreshesAndOpensOnboarding();
    void takenShortcutAndWaylandAreReported();
    void callbacksAreHandledInOrder();
    void engineRelaunchedOnANewPortAndStoppedAtQuit();
    void newModelIsUsedFromTheNextDictationOn();
    void unusableEngineConfigurationIsAnnounced();
    void signOutRevokesTheTokenAndSaysSo_data();
    void signOutRevokesTheTokenAndSaysSo();
    void unreachableBackendKeepsTheBrowserClosed();
    void updatesOnlyWhenTheBuildNamesAFeed();
    void menuFollowsTheShortcut();
    void unusableStoredShortcutsFallBack_data();
    void unusableStoredShortcutsFallBack();
    void unsentTaskReopensAndIsSentAfterRelinking();
    void historyEntriesAreCopiedAgain();
    void recordingsLeftByAKilledRunAreRecovered_data();
    void recordingsLeftByAKilledRunAreRecovered();

private:
    std::unique_ptr<AppDelegate> makeDelegate(QVariantMap info = {});
    QString applicationLog() const;

    std::unique_ptr<TessaryTest::PrivateHome> m_home;
    std::unique_ptr<LoopbackHttpServer> m_backend;
    std::shared_ptr<MemoryTokenStore> m_tokens;
    // The options receive this as a raw pointer, so init() replaces the clock and the options
    // together, and the delegates stay local to a test.
    std::unique_ptr<TessaryTest::FakeSleep> m_clock;
    // Filled by the copy hook in place of a clipboard; its size shows how many copies were asked
    // for.
    QStringList m_copied;
    QList<QUrl> m_opened;
    // Read each time makeDelegate() runs: a change such as grabKeys affects the delegates built
    // after it and lasts until the next init().
    AppDelegate::Options m_options;
};

void AppDelegateTest::init()
{
    // The assignment builds the new home before it destroys the previous one, so useHere() runs
    // only once the old home is gone.
    m_home = std::make_unique<TessaryTest::PrivateHome>();
    m_home->useHere();
    // launchRefreshesAndOpensOnboarding() leaves this variable set. Without the reset, engines of
    // later tests would inherit the path of a flag in an earlier home.
    qunsetenv("TESSARY_STANDIN_READY");
    m_backend = std::make_unique<LoopbackHttpServer>();
    m_tokens = std::make_shared<MemoryTokenStore>();
    m_clock = std::make_unique<TessaryTest::FakeSleep>();
    m_copied.clear();
    m_opened.clear();
    m_options = TessaryTest::standInDelegateOptions(m_clock.get());
    m_options.copy = [this](const QString &text) { m_copied << text; };
    m_options.openURL = [this](const QUrl &url) { m_opened << url; };
    // Shared with the delegate: a test can save a token behind its back, or look at what a login
    // or a sign-out left there.
    m_options.tokens = m_tokens;
}

QString AppDelegateTest::applicationLog() const
{
    // A log that cannot be opened reads as an empty string, so a check for an expected line fails
    // instead of stopping the test.
    QFile file(m_home->filePath("XDG_STATE_HOME/tessary/tessary.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void AppDelegateTest::cleanup()
{
    // Runs after the test function has returned, so the delegates it held locally are already
    // destroyed when the server goes away.
    TessaryTest::reportOnFailure();
    m_backend.reset();
}

std::unique_ptr<AppDelegate> AppDelegateTest::makeDelegate(QVariantMap info)
{
    // The stand-in engine, unless the test names another.
    QVariantMap built = TessaryTest::EndToEnd::standInEngineInfo(*m_home, m_backend->baseUrl());
    built.insert(info);
    return std::make_unique<AppDelegate>(built, m_options);
}

void AppDelegateTest::confirmedDraftReachesTheBackend()
{
    // launch() is not called in this test: the controllers are driven one by one, so the requests
    // counted below are only those the test asks for.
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
    // The phase is checked as soon as runCoroutine() returns, so the answer has to be queued
    // before this call.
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
    // The 200 answer to this check is what turns the stored token into a signed-in state; the 401
    // below then has a state to change.
    TessaryTest::runCoroutine(delegate->account().refresh());
    QCOMPARE(delegate->account().login(), LoginState::signedIn());
    dictation.reviewAsTask();
    m_backend->enqueue({401, "{}"});
    TessaryTest::runCoroutine(dictation.confirm());
    QCOMPARE(delegate->account().login(), LoginState::signedOut());
    QCOMPARE(dictation.phase(), Phase::failed(DictationConstants::Messages::notLinked.toString()));
    // The binding is built on the spot and only its state is read, so an empty question handler is
    // enough here.
    QCOMPARE(TrayMenuBinding(*delegate, {}).state().signedIn, false);

    // The application log keeps the reason, and neither the token nor the task.
    const QString log = applicationLog();
    // The match runs up to the newline, so nothing may follow the reason on its log line.
    QVERIFY2(log.contains(" compte : jeton de l’appareil refusé (HTTP 401)\n"), qPrintable(log));
    QVERIFY(!log.contains("tok-123") && !log.contains("Dupont"));
}

void AppDelegateTest::escapeIsGrabbedOnlyWhileASessionRuns()
{
    auto delegate = makeDelegate();
    DictationController &dictation = delegate->dictation();
    // Counts the phase changes the delegate has finished acting on. The expected totals follow the
    // calls below: 1 after report(), 3 after the copy and the review, 4 after cancel().
    QSignalSpy handled(delegate.get(), &AppDelegate::phaseHandled);
    // Trying to take the key is the probe: a null result means that someone already holds the
    // grab. It runs with no modifiers, the same bare Escape that a session takes.
    const auto escapeFree = [] { return HotKey::create(escapeKeyCode, 0, [] {}) != nullptr; };
    QVERIFY(escapeFree());

    dictation.report("Quelque chose");
    // Acted on one event-loop turn later, not inside the phase change.
    QVERIFY(!delegate->isEscapeRegistered());
    // Waiting here runs the event loop, which is what lets the deferred handling take place.
    QTRY_COMPARE(handled.size(), 1);
    QVERIFY(delegate->isEscapeRegistered());
    QVERIFY(!escapeFree());

    // From one session phase to another the grab stays.
    dictation.copyToClipboard("texte");
    dictation.reviewAsTask();
    // Waiting for both further changes matters: a grab dropped and not retaken between the two
    // phases would show only after the second was handled.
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
    // The file does not exist yet; creating it further down is what lets the engine become ready.
    const QString readyFlag = m_home->filePath("ready");
    qputenv("TESSARY_STANDIN_READY", readyFlag.toLocal8Bit());
    if (signedIn) {
        m_tokens->save("tok");
        // More answers than the first check needs, because moving the clock forward below can
        // start further account checks.
        for (int i = 0; i < 20; ++i)
            m_backend->enqueue({200, "[]"});
    }
    auto delegate = makeDelegate();
    // Both spies are attached before launch(), so a signal emitted during the call itself is
    // counted.
    QSignalSpy onboarding(delegate.get(), &AppDelegate::onboardingRequested);
    QSignalSpy refreshed(&delegate->launchSequence(), &LaunchSequence::refreshed);
    delegate->launch();

    QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 1, 10000);
    // Read only once the refresh is over, since whether onboarding opens depends on the login
    // state it finds.
    QCOMPARE(onboarding.size(), signedIn ? 0 : 1);
    QCOMPARE(delegate->account().login() == LoginState::signedIn(), signedIn);
    // The engine loads its model: every 2 s.
    QTRY_COMPARE(m_clock->requests().size(), size_t(1));
    QCOMPARE(m_clock->requests().back(), std::chrono::milliseconds(2000));

    // Opening for writing creates an empty file, and the temporary closes it at the end of the
    // statement. Only its existence matters.
    QFile(readyFlag).open(QIODevice::WriteOnly);
    // The lambda runs again on each poll and lets at most one 2 s wait expire per pass. A last
    // requested wait of 30 s shows that the engine was found ready, as the pace slows down only
    // then. requests() cannot be empty here, since its size was checked above.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The last requested wait still reads 2 s after it has expired, so pending() tells
            // whether something is really waiting on the clock. Once the 30 s wait is requested,
            // the clock is left alone.
            if (m_clock->pending() > 0 && m_clock->requests().back() == std::chrono::milliseconds(2000))
                m_clock->advance(std::chrono::milliseconds(2000));
            return m_clock->requests().back() == std::chrono::milliseconds(30000);
        }(),
        20000);
    QVERIFY(delegate->engine().isReady());
    QVERIFY(TrayMenuBinding(*delegate, {}).state().engineReady);
    // Later rounds open nothing.
    QCOMPARE(onboarding.size(), signedIn ? 0 : 1);
    delegate->shutDown();
}

void AppDelegateTest::takenShortcutAndWaylandAreReported()
{
    const Shortcut shortcut = Shortcut::ctrlAltSpace();
    {
        // Another X client holds Ctrl+Alt+Space (every lock-key variant).
        QProcess holder;
        // An X grab matches the modifier state exactly, so Caps Lock (lock) and Num Lock (usually
        // mod2) each change what matches. Four grabs cover neither, either one, and both together.
        holder.start(QStringLiteral(TESSARY_TEST_GRABBER),
                     {"space", "control+mod1", "control+mod1+lock", "control+mod1+mod2", "control+mod1+lock+mod2"});
        // The holder prints "grabbed" once it has the keys. Building the delegate before that line
        // is read would make it a race for the shortcut.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("grabbed"));
        auto delegate = makeDelegate();
        QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
        delegate->launch();
        // Checked with no wait: the failed registration and its notice must both have happened by
        // the time launch() returns.
        QVERIFY(!delegate->isShortcutRegistered());
        QVERIFY(!delegate->preferences().shortcutRegistered());
        // Said once, as a notice: no « OUPS » island at launch.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(),
                 "Le raccourci " + shortcut.title() + " est déjà pris. Choisis-en un autre dans les Réglages.");
        QCOMPARE(delegate->dictation().phase(), Phase::idle());
        // The log is searched for the first sentence only; the advice about the settings is
        // checked in the notice above.
        QVERIFY(applicationLog().contains(" raccourci : Le raccourci " + shortcut.title() + " est déjà pris."));
        // The menu promises no keys; the settings card names the taken ones.
        QCOMPARE(menuEntries(TrayMenuBinding(*delegate, {}).state()).first().title, QStringLiteral("Dicter"));
        ShortcutRecorder card(delegate->preferences());
        QCOMPARE(card.messageText(), QStringLiteral("Ctrl+Alt+Espace est déjà pris par une autre application."));
        QVERIFY(!card.shortcutRegistered());
        delegate->shutDown();
        // Closing its input ends the holder. It has to be gone before the last block, which
        // registers the same shortcut and expects to get it.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }
    {
        // No key grabs and no portal on the bus: how to bind `tessary --toggle`.
        m_options.grabKeys = false;
        // Kept so that the end of the block can put it back. The replacement names a socket that
        // does not exist, so no portal can be reached through the session bus.
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        auto delegate = makeDelegate();
        QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
        delegate->launch();
        // Unlike the taken shortcut above, this notice may come after launch() has returned, hence
        // the wait.
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(),
                 QStringLiteral("Les raccourcis globaux ne sont pas disponibles sous Wayland. Associe la commande "
                                "« tessary --toggle » à un raccourci dans les réglages de ton bureau."));
        QVERIFY(!delegate->isShortcutRegistered());
        QCOMPARE(delegate->dictation().phase(), Phase::idle());
        QCOMPARE(menuEntries(TrayMenuBinding(*delegate, {}).state()).first().title, QStringLiteral("Dicter"));
        delegate->shutDown();
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    }
    {
        // m_options still carries the value from the previous block, so grabbing has to be
        // switched on again.
        m_options.grabKeys = true;
        auto delegate = makeDelegate();
        QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
        delegate->launch();
        QVERIFY(delegate->isShortcutRegistered());
        QCOMPARE(delegate->dictation().phase(), Phase::idle());
        QCOMPARE(TrayMenuBinding(*delegate, {}).state().shortcutTitle, QStringLiteral("Ctrl+Alt+Espace"));
        QVERIFY(notices.isEmpty());
        delegate->shutDown();
    }
}

void AppDelegateTest::callbacksAreHandledInOrder()
{
    auto delegate = makeDelegate();
    AccountController &account = delegate->account();
    m_backend->enqueue({404, {}}); // the backend answers: the browser may open
    TessaryTest::runCoroutine(account.startLogin());
    QCOMPARE(m_opened.size(), 1);
    const QUrlQuery connect(m_opened.first());
    QCOMPARE(connect.queryItemValue("device"), QStringLiteral("Poste de test"));
    // The value exists only in the address just opened, and a callback must carry the same one to
    // be accepted, so the test takes it from there.
    const QString state = connect.queryItemValue("state");
    QVERIFY(!state.isEmpty());

    m_backend->enqueue({201, R"({"token":"tok-new"})"});
    // Attached before open(), so the count covers every URL passed below.
    QSignalSpy handled(&delegate->loginCallbacks(), &LoginCallbacks::handled);
    const QString good = "tessary-dev://auth?code=c1&state=" + state;
    // A stranger's URL first, then the right one, then it again (replayed):
    // handled one after another, so exactly one exchange happens.
    delegate->open({"tessary-dev://auth?code=x&state=other", good});
    // A second delivery of the same code and state, made before the event loop has had a chance to
    // finish the first.
    delegate->open({good});
    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 10000);
    // One request from startLogin() to see whether the backend answers, and one exchange of the
    // code. An exchange for the stranger's URL or for the replay would make it three.
    QCOMPARE(m_backend->requests().size(), 2);
    QCOMPARE(m_backend->requests().last().target, QByteArray("/api/device-tokens"));
    QCOMPARE(account.login(), LoginState::signedIn());
    QCOMPARE(m_tokens->load(), std::optional<QString>("tok-new"));
}

void AppDelegateTest::engineRelaunchedOnANewPortAndStoppedAtQuit()
{
    const QString launchFile = m_home->filePath("launches");
    auto delegate = makeDelegate();
    delegate->launch();
    // The engine adds its line once it runs, so the pid and port are read only after this wait.
    QTRY_COMPARE_WITH_TIMEOUT(launches(launchFile).size(), 1, 10000);
    const auto [firstPid, firstPort] = launches(launchFile).first();
    QCOMPARE(delegate->transcriberURL(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(firstPort)));
    // The expression is evaluated again on each poll, so every attempt is a new check; early ones
    // may fail while the engine is still starting.
    QTRY_VERIFY_WITH_TIMEOUT(TessaryTest::runCoroutine(delegate->engine().checkTranscription()), 10000);

    // Killed from outside: relaunched on a new port, used from the next check on.
    ::kill(pid_t(firstPid), SIGKILL);
    // Lines add up in the file, so the relaunched engine is the second entry and the first one
    // stays readable.
    QTRY_COMPARE_WITH_TIMEOUT(launches(launchFile).size(), 2, 10000);
    const auto [secondPid, secondPort] = launches(launchFile).at(1);
    QVERIFY(secondPort != firstPort);
    QCOMPARE(delegate->transcriberURL(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(secondPort)));
    QTRY_VERIFY_WITH_TIMEOUT(TessaryTest::runCoroutine(delegate->engine().checkTranscription()), 10000);

    // Quitting stops it, with no relaunch.
    delegate->shutDown();
    QTRY_VERIFY_WITH_TIMEOUT(!processExists(secondPid), 10000);
    // Time with the event loop running for an unwanted relaunch to show itself. Counting at once
    // would prove nothing, since a new engine needs a moment to write its line.
    QTest::qWait(300);
    QCOMPARE(launches(launchFile).size(), 2);
}

// A model installed while a session is under way: the engine keeps its
// recogniser until the session ends, then starts again on the model, with
// the configuration the application composed; the menu names it.
void AppDelegateTest::newModelIsUsedFromTheNextDictationOn()
{
    const QString launchFile = m_home->filePath("launches");
    // Set by whoever runs the tests. It is empty when unset, and the configuration path below
    // would then start at /app.
    const QString source = qEnvironmentVariable("TESSARY_SOURCE_DIR");
    auto delegate = makeDelegate({{"TessaryEngineExecutable", QFINDTESTDATA("standin_whisper_engine.py")},
                                  {"TessaryEngineConfiguration", source + "/app/resources/engine.json"}});
    // Chosen before the launch and checked twice at the end: in the composed configuration and in
    // the menu line.
    delegate->speech().setSpeechLanguage("fr");
    // Whole lines are kept, as this engine ends them with the recogniser and the model, and
    // launches() would drop a line with that many fields.
    const auto launched = [&launchFile] {
        QFile file(launchFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    const auto menuLine = [&delegate] {
        for (const MenuEntry &entry : menuEntries(TrayMenuBinding(*delegate, {}).state())) {
            if (entry.title.startsWith("Transcription"))
                return entry.title;
        }
        return QString();
    };
    delegate->launch();
    QTRY_COMPARE_WITH_TIMEOUT(launched().size(), 1, 10000);
    // The trailing space is part of the check: the model name that would follow it is empty.
    QVERIFY(launched().first().endsWith(" pocketsphinx "));
    QTRY_VERIFY_WITH_TIMEOUT(TessaryTest::runCoroutine(delegate->engine().checkTranscription()), 10000);
    // The menu names the language the running engine works in, so it says English here although
    // French was chosen above.
    QCOMPARE(menuLine(), QStringLiteral("Transcription prête — anglais"));

    DictationController &dictation = delegate->dictation();
    // These two calls bring the dictation to its review phase, so a session is under way when the
    // model appears.
    dictation.copyToClipboard("texte");
    dictation.reviewAsTask();
    // Twelve words of 4 bytes fill the 48 bytes exactly, word i starting at byte 4 * i, so the
    // last one covers bytes 44 to 47. The model file holds this header and nothing more, which is
    // enough for the scan to list it.
    QByteArray header(48, '\0');
    const qint32 words[12] = {0x67676d6c, 51865, 1500, 768, 12, 12, 448, 768, 12, 12, 80, 7};
    for (int i = 0; i < 12; ++i)
        qToLittleEndian(words[i], header.data() + 4 * i);
    QVERIFY(QDir().mkpath(m_home->filePath("XDG_DATA_HOME/tessary/models")));
    QFile model(m_home->filePath("XDG_DATA_HOME/tessary/models/ggml-small-q8_0.bin"));
    QVERIFY(model.open(QIODevice::WriteOnly));
    model.write(header);
    // Closing flushes the header to disk; the scan below reads the file by its path and would
    // otherwise find it short.
    model.close();
    // A relaunch would name a new address at once (the supervisor reports
    // its start before returning): the address stays.
    const QUrl first = delegate->transcriberURL();
    delegate->models().rescan();
    QCOMPARE(delegate->models().activeModel(), QStringLiteral("small"));
    // Lets a reaction queued by the rescan run. Without it, the unchanged address would not show
    // that the restart was held back.
    QCoreApplication::processEvents();
    QCOMPARE(delegate->transcriberURL(), first);

    // Leaving the review ends the session, and that releases the restart that was waiting.
    dictation.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(launched().size(), 2, 10000);
    QVERIFY2(launched().at(1).endsWith(" whisper small"), qPrintable(launched().at(1)));
    // The file the application composed, kept with its state and separate from the engine.json
    // passed in above.
    QFile composed(m_home->filePath("XDG_STATE_HOME/tessary/engine-whisper.json"));
    QVERIFY(composed.open(QIODevice::ReadOnly));
    const QJsonObject configuration = QJsonDocument::fromJson(composed.readAll()).object();
    QCOMPARE(configuration.value("language"), QJsonValue("fr"));
    QCOMPARE(configuration.value("whisper").toObject().value("model"), QJsonValue(model.fileName()));
    // Both halves are evaluated on each poll, the check first, so the model name is read only
    // after a check that succeeded.
    QTRY_VERIFY_WITH_TIMEOUT(TessaryTest::runCoroutine(delegate->engine().checkTranscription())
                                 && delegate->engine().modelName() == "small",
                             10000);
    QCOMPARE(menuLine(), QStringLiteral("Transcription prête — français (small)"));
    delegate->shutDown();
}

// The real engine with a configuration naming a recogniser that is not
// installed: the menu, a desktop notification and the application log say
// why, at once, and a dictation is refused with the same reason.
void AppDelegateTest::unusableEngineConfigurationIsAnnounced()
{
    const QString configuration = m_home->filePath("XDG_CONFIG_HOME/tessary/engine.json");
    // The home is new, and opening a file does not create the folders above it.
    QDir().mkpath(QFileInfo(configuration).path());
    QFile file(configuration);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"language": "fr", "backend": "command",
                   "command": {"arguments": ["/usr/local/bin/whisper-cli-absent", "--file", "{wav}"]}})");
    file.close();
    auto delegate = makeDelegate({{"TessaryEngineExecutable", qEnvironmentVariable("TESSARY_BUILD_DIR")
                                                               + "/engine/tessary-engine"},
                                  {"TessaryEngineConfiguration", configuration}});
    QSignalSpy notified(delegate.get(), &AppDelegate::noticeRequested);
    delegate->launch();

    // In French, without the engine's English reason, which goes to the log.
    const QString failure = QStringLiteral("Le moteur de transcription ne peut pas transcrire : sa configuration "
                                           "n’est pas utilisable. La raison est écrite dans tessary.log.");
    // The comma operator runs a refresh, drops its result and then compares the failure, so every
    // poll asks the engine again. The outer parentheses keep that comma from splitting the macro's
    // arguments.
    QTRY_VERIFY_WITH_TIMEOUT((TessaryTest::runCoroutine(delegate->engine().refresh()),
                              delegate->engine().failure() == failure),
                             20000);
    // Stops just before the system's own error text, so the wording of that text is not part of
    // the check.
    const QString reason = QStringLiteral("le moteur de transcription ne peut pas transcrire : configuration: ")
                           + configuration + QStringLiteral(": cannot run /usr/local/bin/whisper-cli-absent: ");
    QVERIFY(!delegate->engine().isReady());
    // The configured language is still known, even though the engine cannot transcribe.
    QCOMPARE(delegate->engine().language(), QStringLiteral("fr"));

    QStringList menu;
    for (const MenuEntry &entry : menuEntries(TrayMenuBinding(*delegate, {}).state()))
        menu << entry.title;
    QVERIFY2(menu.contains(QStringLiteral("Transcription arrêtée : ") + failure), qPrintable(menu.join(" | ")));
    // Several refreshes may have run while waiting above; the notice is given once for the same
    // failure, not once per refresh.
    QCOMPARE(notified.size(), 1);
    QCOMPARE(notified.first().first().toString(), failure);
    QCOMPARE(applicationLog().count(QStringLiteral(" moteur : ") + reason), 1);

    // Asking again changes nothing: one notification, one log line.
    TessaryTest::runCoroutine(delegate->engine().refresh());
    QCOMPARE(notified.size(), 1);

    // Starts a dictation as the shortcut would. It must end in the same text as the menu and the
    // notice.
    delegate->dictation().toggle();
    QTRY_COMPARE_WITH_TIMEOUT(delegate->dictation().phase(), Phase::failed(failure), 10000);
    delegate->shutDown();
}

// « Se déconnecter » asks the backend to revoke the token, forgets it, and
// says how it went; a backend without the operation is tolerated.
void AppDelegateTest::signOutRevokesTheTokenAndSaysSo_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The status changes only the message. In every row the test expects the token forgotten and
    // the login signed out.
    QTest::newRow("revoked") << 204 << QStringLiteral("Cet ordinateur n’est plus relié à ton compte.");
    QTest::newRow("backend without it")
        << 404 << QStringLiteral("Cet ordinateur a oublié sa connexion. Le serveur ne sait pas la révoquer : délie-le "
                                 "aussi depuis la page de ton compte.");
    QTest::newRow("backend fails")
        << 500 << QStringLiteral("Cet ordinateur a oublié sa connexion, mais le serveur n’a pas pu être prévenu : "
                                 "délie-le aussi depuis la page de ton compte.");
}

void AppDelegateTest::signOutRevokesTheTokenAndSaysSo()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    m_tokens->save("tok-123");
    auto delegate = makeDelegate();
    // Answers the account check that follows, so that the test starts from a signed-in state.
    m_backend->enqueue({200, "[]"});
    TessaryTest::runCoroutine(delegate->account().refresh());
    QCOMPARE(delegate->account().login(), LoginState::signedIn());

    // Asked first: declined, nothing happens; agreed, the token is revoked.
    QStringList asked;
    bool agree = false;
    // Signing out goes ahead only if the handler calls proceed. agree is captured by reference, so
    // changing it later changes the answer of this same handler.
    TrayMenuBinding menu(*delegate, [&](const TrayMenuBinding::Question &question, std::function<void()> proceed) {
        asked << question.text + u'|' + question.proceed;
        if (agree)
            proceed();
    });
    QSignalSpy notified(delegate.get(), &AppDelegate::noticeRequested);
    // Taken after the sign-in check, so a declined question must leave exactly this number of
    // requests.
    const qsizetype requests = m_backend->requests().size();
    menu.perform(MenuAction::SignOut);
    QCOMPARE(asked, QStringList{QStringLiteral("Délier cet ordinateur de ton compte ?|Délier")});
    QCOMPARE(delegate->account().login(), LoginState::signedIn());
    QCOMPARE(m_backend->requests().size(), requests);
    m_backend->enqueue({status, ""});
    agree = true;
    menu.perform(MenuAction::SignOut);
    // perform() returns before the backend has answered; the notice marks the end of the exchange,
    // and the checks below rely on that.
    QTRY_COMPARE_WITH_TIMEOUT(notified.size(), 1, 10000);
    QCOMPARE(notified.first().first().toString(), message);
    QCOMPARE(delegate->account().login(), LoginState::signedOut());
    QVERIFY(!m_tokens->load());
    const auto request = m_backend->requests().last();
    QCOMPARE(request.method, QByteArray("DELETE"));
    QCOMPARE(request.target, QByteArray("/api/device-tokens/current"));
    // The request still carries the token, so it has to be read from the store before it is erased
    // there.
    QCOMPARE(request.header("authorization").value_or(QByteArray()), QByteArray("Bearer tok-123"));
}

// With no backend listening, « Se connecter » opens no browser: the
// onboarding shows the unreachable address and offers to try again.
void AppDelegateTest::unreachableBackendKeepsTheBrowserClosed()
{
    const TessaryTest::ClosedPort closed;
    const QString address = closed.url().toString();
    auto delegate = std::make_unique<AppDelegate>(
        QVariantMap{{"TessaryAppBaseURL", address}, {"TessaryChannel", "prod"}}, m_options);
    TessaryTest::runCoroutine(delegate->account().startLogin());
    QCOMPARE(m_opened, QList<QUrl>());
    const LoginState unreachable =
        LoginState::failed(QStringLiteral("Le serveur de ton compte ne répond pas (%1).").arg(address));
    QCOMPARE(delegate->account().login(), unreachable);
    // It stays said until something changes it: the periodic check keeps it.
    TessaryTest::runCoroutine(delegate->account().refresh());
    QCOMPARE(delegate->account().login(), unreachable);

    // Once the backend answers, « Réessayer » opens the browser.
    m_backend->enqueue({200, "ok"});
    // A new delegate pointed at the listening server stands for the backend being back.
    delegate = makeDelegate();
    TessaryTest::runCoroutine(delegate->account().startLogin());
    QCOMPARE(delegate->account().login(), LoginState::waitingForBrowser());
    QCOMPARE(m_opened.size(), 1);
}

void AppDelegateTest::updatesOnlyWhenTheBuildNamesAFeed()
{
    QVERIFY(!makeDelegate()->checkForUpdates());
    // The temporary delegate lives until the end of the full expression, so the binding's
    // reference to it holds while the state is read.
    QVERIFY(!TrayMenuBinding(*makeDelegate(), {}).state().canCheckForUpdates);

    m_backend->enqueue({200, R"({"version":"0.0.1","downloadPage":"https://example.org/"})"});
    // The feed address is the only difference from the delegates above, so it alone makes updates
    // available.
    auto delegate = makeDelegate({{"TessaryUpdateFeedURL", m_backend->baseUrl().toString() + "/feed.json"}});
    QVERIFY(delegate->checkForUpdates());
    QVERIFY(TrayMenuBinding(*delegate, {}).state().canCheckForUpdates);
    // Created started: the first check goes out at once.
    QTRY_COMPARE_WITH_TIMEOUT(m_backend->requests().size(), 1, 10000);
    QCOMPARE(m_backend->requests().first().target, QByteArray("/feed.json"));
}

void AppDelegateTest::unusableStoredShortcutsFallBack_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("every bit set") << QByteArray(R"({"keyCode":4294967295,"modifiers":4294967295,"keyLabel":""})");
    // 4096 is 0x1000, the value menuFollowsTheShortcut() uses for Ctrl: the modifier is usable
    // here and the key code is not.
    QTest::newRow("unknown key with Ctrl") << QByteArray(R"({"keyCode":999,"modifiers":4096,"keyLabel":"X"})");
    QTest::newRow("no modifier") << QByteArray(R"({"keyCode":40,"modifiers":0,"keyLabel":"K"})");
}

// A stored shortcut that cannot be had leaves Ctrl+Alt+Espace in its place,
// held and working; the stored value is not rewritten.
void AppDelegateTest::unusableStoredShortcutsFallBack()
{
    QFETCH(QByteArray, stored);
    SettingsFile::user().setData(QStringLiteral("dictationShortcut"), stored);
    // Read back before any delegate exists. This shows that the settings file returns the bytes as
    // given, so a difference at the end could only come from the delegate.
    const QByteArray before = SettingsFile::user().data(QStringLiteral("dictationShortcut")).value_or(QByteArray());
    QCOMPARE(before, stored);
    auto delegate = makeDelegate();
    delegate->launch();
    QCOMPARE(delegate->preferences().shortcut(), Shortcut::ctrlAltSpace());
    QVERIFY(delegate->isShortcutRegistered());
    QCOMPARE(delegate->dictation().phase(), Phase::idle());

    QSignalSpy handled(delegate.get(), &AppDelegate::phaseHandled);
    // Sends a real key press through the X server, so the grab itself is tested and not just the
    // flag. An exit code of 0 means that xdotool ran and sent it.
    QCOMPARE(QProcess::execute("xdotool", {"key", "ctrl+alt+space"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 10000); // the shortcut fired: a session began
    QCOMPARE(SettingsFile::user().data(QStringLiteral("dictationShortcut")), std::optional<QByteArray>(stored));
    delegate->dictation().cancel();
    delegate->shutDown();
}

void AppDelegateTest::menuFollowsTheShortcut()
{
    auto delegate = makeDelegate();
    // Registers the shortcut directly, so this test needs no launch() and starts no engine.
    QVERIFY(delegate->preferences().resumeShortcut());
    QCOMPARE(TrayMenuBinding(*delegate, {}).state().shortcutTitle, Shortcut::ctrlAltSpace().title());
    TrayMenuBinding menu(*delegate, {});
    // Attached after the first registration, so only the change below is counted.
    QSignalSpy changed(&menu, &TrayMenuBinding::changed);
    const Shortcut controlD{2, 0x1000, "D"}; // Ctrl+D
    QVERIFY(delegate->preferences().changeShortcut(controlD));
    // At least one signal is required; how many a single change emits is left open.
    QVERIFY(changed.size() >= 1);
    QCOMPARE(TrayMenuBinding(*delegate, {}).state().shortcutTitle, controlD.title());
    QVERIFY(delegate->isShortcutRegistered());
}


void AppDelegateTest::unsentTaskReopensAndIsSentAfterRelinking()
{
    m_tokens->save("tok-old");
    auto delegate = makeDelegate();
    DictationController &dictation = delegate->dictation();
    TrayMenuBinding binding(*delegate, {});
    QSignalSpy menu(&binding, &TrayMenuBinding::changed);

    // Reviewed, edited, refused: the computer was unlinked meanwhile.
    dictation.copyToClipboard("relancer acme pour le devis");
    dictation.reviewAsTask();
    TaskDraft draft = dictation.draft();
    draft.title = "Relancer Acme";
    draft.client = "Acme";
    draft.dueDate = "2026-12-18";
    draft.status = TaskStatus::waiting;
    dictation.setDraft(draft);
    m_backend->enqueue({401, "{}"});
    TessaryTest::runCoroutine(dictation.confirm());
    QCOMPARE(dictation.phase(), Phase::failed(DictationConstants::Messages::notLinked.toString()));
    // Closes the failed dictation; from here on the task exists only as the history entry.
    dictation.cancel();

    const QList<HistoryEntry> kept = delegate->history().latest(10);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().kind, HistoryEntry::Kind::unsentTask);
    // Compares the whole draft, so every edited field has to survive, not only the title shown in
    // the menu.
    QCOMPARE(kept.first().draft, std::optional(draft));
    QCOMPARE(kept.first().reason, std::optional(DictationConstants::Messages::notLinked.toString()));
    QVERIFY(menu.size() > 0);
    const MenuState state = binding.state();
    QCOMPARE(state.history.size(), 1);
    QVERIFY(historyTitle(state.history.first(), state.today).contains("Tâche non envoyée : Relancer Acme"));

    // Linked again; choosing the entry in the menu brings the form back as it was.
    m_tokens->save("tok-new");
    // The delegate was not rebuilt and no login was run: the new token is found in the shared
    // store when the task is sent, as the header check below shows.
    binding.perform(MenuAction::ChooseHistoryEntry, kept.first().id);
    QCOMPARE(dictation.phase(), Phase::review());
    QCOMPARE(dictation.draft(), draft);
    QCOMPARE(dictation.transcript(), QStringLiteral("relancer acme pour le devis"));
    QVERIFY(m_copied.size() == 1); // nothing copied by reopening
    m_backend->enqueue({201, R"({"id":"t-9"})"});
    TessaryTest::runCoroutine(dictation.confirm());
    QCOMPARE(dictation.phase(), Phase::saved());
    const auto &request = m_backend->requests().last();
    QCOMPARE(request.header("authorization"), std::optional<QByteArray>("Bearer tok-new"));
    QVERIFY(request.body.contains(R"("title":"Relancer Acme")"));
    QVERIFY(request.body.contains(R"("status":"waiting")"));

    // The unsent entry became the task: one entry, not two.
    const QList<HistoryEntry> after = delegate->history().latest(10);
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().kind, HistoryEntry::Kind::task);
    QCOMPARE(after.first().text, QStringLiteral("Relancer Acme"));
}

void AppDelegateTest::historyEntriesAreCopiedAgain()
{
    auto delegate = makeDelegate();
    HistoryEntry entry;
    entry.kind = HistoryEntry::Kind::dictation;
    entry.text = "Le texte d’hier.";
    // Kept different from the text above by its plain apostrophe and missing capital, so the
    // checks can tell which of the two was copied.
    entry.transcript = "le texte d'hier";
    const qint64 id = delegate->history().record(entry);
    // Stored entries have ids above zero; zero is what record() returns when the history is
    // switched off, as checked further down.
    QVERIFY(id > 0);
    TrayMenuBinding menu(*delegate, {});
    // Copied and said so by the island, as a dictation is; the paste switch
    // is off: nothing pasted.
    menu.perform(MenuAction::ChooseHistoryEntry, id);
    QCOMPARE(m_copied, QStringList{"Le texte d’hier."});
    QCOMPARE(delegate->dictation().phase(), Phase::copied());
    QCOMPARE(delegate->dictation().transcript(), QStringLiteral("Le texte d’hier."));
    QVERIFY(!delegate->dictation().pasted());
    menu.perform(MenuAction::ChooseHistoryEntry, id + 100); // gone meanwhile: nothing
    QCOMPARE(m_copied.size(), 1);

    // Switched off: nothing new is kept; the clear button empties it.
    delegate->preferences().setKeepHistory(false);
    // The switch is written to the settings file at once, with no separate save.
    QCOMPARE(SettingsFile::user().boolValue("keepHistory"), std::optional(false));
    QCOMPARE(delegate->history().record(entry), 0);
    // Switching the history off keeps what is already there; only clear() removes it.
    QCOMPARE(delegate->history().latest(10).size(), 1);
    delegate->history().clear();
    QVERIFY(TrayMenuBinding(*delegate, {}).state().history.isEmpty());
}

void AppDelegateTest::recordingsLeftByAKilledRunAreRecovered_data()
{
    // The first `offset` bytes of a recording of 8000 samples, its header's
    // sizes as last brought up to date (0: never).
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("declaredSamples");
    // True when the row must be recovered, false when the file must be removed without an entry.
    QTest::addColumn<bool>("audible");
    QTest::newRow("inside the header") << 30 << 0 << false;
    // 10045 bytes: the 44-byte header, 5000 whole samples of 2 bytes and half of another, as a
    // write cut short leaves them.
    QTest::newRow("sizes 0") << 44 + 2 * 5000 + 1 << 0 << true;
    // 6044 bytes: the header announces 16000 bytes of sound and only 6000 follow, so the announced
    // size cannot be relied on.
    QTest::newRow("sizes too large") << 44 + 2 * 3000 << 8000 << true;
    QTest::newRow("complete") << 44 + 2 * 8000 << 8000 << true;
}

void AppDelegateTest::recordingsLeftByAKilledRunAreRecovered()
{
    QFETCH(int, offset);
    QFETCH(int, declaredSamples);
    QFETCH(bool, audible);
    qputenv("TESSARY_STANDIN_TEXT", "une dictée interrompue");
    const QString folder = m_home->filePath("XDG_STATE_HOME/tessary/recordings");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/20261215T120000Z-0123456789ab.wav";
    {
        // Half a second of sound at 16000 samples per second. The sine reaches 0.4 of full scale,
        // so the recording is clearly not silence.
        std::vector<float> samples(8000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.4f * std::sin(float(i) * 0.07f);
        QByteArray bytes = WAVEncoder::encode(samples, 16000);
        // A WAV header holds the remaining file size at byte 4 and the size of the sound data at
        // byte 40. For 8000 declared samples that is 16036 and 16000; for 0 it is 36 and 0.
        qToLittleEndian(quint32(36 + 2 * declaredSamples), bytes.data() + 4);
        qToLittleEndian(quint32(2 * declaredSamples), bytes.data() + 40);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Cut only after the sizes are patched, so the header can disagree with the length. In the
        // 30-byte row the cut falls before byte 40, and the data size is missing altogether.
        file.write(bytes.left(offset));
    }

    // The second run starts on the same home. It must find nothing left to do and must not add the
    // recording to the history again.
    for (int launch = 0; launch < 2; ++launch) {
        auto delegate = makeDelegate();
        QSignalSpy finished(delegate.get(), &AppDelegate::recoveryFinished);
        QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
        delegate->launch();
        // The engine starts meanwhile; recovery checks it every 2 s (of the test's clock).
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Any wait is let through here, whatever its length, since only the end of the
                // recovery matters. With nothing waiting, the clock is left alone.
                if (m_clock->pending() > 0)
                    m_clock->advance(std::chrono::milliseconds(2000));
                return !finished.isEmpty();
            }(),
            20000);
        const auto outcome = finished.first().first().value<RecordingRecovery::Outcome>();
        const bool first = launch == 0;
        // The condition groups as (first && audible). An audible row gives 1 recovered and 0
        // removed on the first run, the unreadable row gives 0 and 1, and both give 0 and 0 on the
        // second.
        QCOMPARE(outcome.recovered, first && audible ? 1 : 0);
        QCOMPARE(outcome.removed, first && !audible ? 1 : 0);
        QCOMPARE(notices, first && audible ? QList<QVariantList>{{HistoryConstants::recoveredNotice.toString()}}
                                           : QList<QVariantList>());
        // Deleted after; in the history once, whatever the launches.
        QVERIFY(!QFileInfo::exists(path));
        const QList<HistoryEntry> entries = delegate->history().latest(10);
        // The same count is expected on both runs, because the history is kept in the home and
        // outlives the delegate.
        QCOMPARE(entries.size(), audible ? 1 : 0);
        if (audible) {
            QCOMPARE(entries.first().kind, HistoryEntry::Kind::recovered);
            QCOMPARE(entries.first().text, QStringLiteral("une dictée interrompue"));
        }
        // Stops this run's engine before the next delegate starts its own.
        delegate->shutDown();
    }
    // init() does not clear this variable, so the test removes it itself to keep it out of engines
    // started later.
    qunsetenv("TESSARY_STANDIN_TEXT");
}

// Supplies main() and the application object. The .moc include after it is needed because a class
// with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(AppDelegateTest)

#include "tst_appdelegate.moc"
