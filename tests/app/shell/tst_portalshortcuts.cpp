/*
 * Drives global shortcuts in a session without key grabs, from a Python portal process on a
 * private D-Bus session bus, through GlobalShortcutsPortal, to PushToTalk alone or to a whole
 * AppDelegate. A test starts the portal in a chosen mode, lets its answers arrive through the
 * event loop, then checks the session, the tray menu or the launch notice. The portal must be
 * running before bind() or launch(), because its answer decides between bound keys and the
 * fallback notice.
 */
#include "shell/AppDelegate.h"
#include "shell/TrayMenuBinding.h"

#include "DelegateStandIns.h"
#include "EndToEnd.h"
#include "FakeSleep.h"
#include "LoopbackHttpServer.h"
#include "PrivateHome.h"
#include "PrivateSessionBus.h"

#include "dictation/PushToTalk.h"
#include "platform/GlobalShortcutsPortal.h"
#include "DisplayReport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace Tessary;

namespace {

// In milliseconds. Bounds the blocking process and bus waits as well as the QTRY polls, so a
// portal that never answers fails the test and does not hang it.
const int waitLimit = 10000;

// The stand-in portal (standin_shortcuts_portal.py) on the test's private session bus.
class StandInPortal {
public:
    // Succeeds only if the script's first line of output is "ready". A script that exits early or
    // stays silent gives false.
    bool start(const QString &mode)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"), {QFINDTESTDATA("standin_shortcuts_portal.py"), mode});
        if (!m_process.waitForStarted(waitLimit))
            return false;
        // waitForReadyRead() may return with part of a line, so canReadLine() is asked again until
        // a newline is buffered. The limit holds for each wait, not for the whole start.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(waitLimit))
                return false;
        }
        return m_process.readLine().trimmed() == "ready";
    }
    // Closes the script's input and gives it time to end by itself before killing it, so the bus
    // name is free for the next row. If start() was never called, waitForFinished() returns false
    // at once and kill() has nothing to do.
    ~StandInPortal()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(waitLimit))
            m_process.kill();
    }
    // Blocks without running the event loop: signals the script emits during the call reach the
    // test's slots only at the next poll. An error reply comes back as a message and is not
    // checked here.
    QDBusMessage call(const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(GlobalShortcutsPortal::service, GlobalShortcutsPortal::path,
                                                              QStringLiteral("org.tessary.test.StandInPortal"), method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, waitLimit);
    }
    // The time stamp is chosen by the test and sent as an unsigned 64-bit value, so a hold of any
    // length needs no real waiting.
    void press(quint64 at) { call("Press", {GlobalShortcutsPortal::dictateId, QVariant::fromValue(at)}); }
    void release(quint64 at) { call("Release", {GlobalShortcutsPortal::dictateId, QVariant::fromValue(at)}); }

private:
    QProcess m_process;
};

} // namespace

class PortalShortcutsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { TessaryTest::reportOnFailure(); }
    void initTestCase();
    void cleanupTestCase();
    void init();
    void pressAndReleaseDriveTheSession_data();
    void pressAndReleaseDriveTheSession();
    void launchBindsDicterAndShowsTheDesktopsKeys();
    void refusedOrAbsentPortalFallsBack_data();
    void refusedOrAbsentPortalFallsBack();

private:
    std::unique_ptr<AppDelegate> makeDelegate();

    // init() replaces these three before every row. A delegate holds the raw clock pointer and the
    // backend's address, so it must be gone by then; the tests keep it in a local variable for
    // that reason.
    std::unique_ptr<TessaryTest::PrivateHome> m_home;
    std::unique_ptr<TessaryTest::LoopbackHttpServer> m_backend;
    std::unique_ptr<TessaryTest::FakeSleep> m_clock;
};

void PortalShortcutsTest::initTestCase()
{
    // main() started the private bus.
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // The name must be free at the start: another owner would answer in place of the script, and
    // the row without a portal would test nothing.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(GlobalShortcutsPortal::service));
}

void PortalShortcutsTest::cleanupTestCase() {}

void PortalShortcutsTest::init()
{
    m_home = std::make_unique<TessaryTest::PrivateHome>();
    m_home->useHere();
    m_backend = std::make_unique<TessaryTest::LoopbackHttpServer>();
    m_clock = std::make_unique<TessaryTest::FakeSleep>();
}

// Builds the delegate without launching it, so that a test can attach its spies first and miss no
// notice.
std::unique_ptr<AppDelegate> PortalShortcutsTest::makeDelegate()
{
    AppDelegate::Options options = TessaryTest::standInDelegateOptions(m_clock.get());
    options.grabKeys = false; // a session without key grabs: Wayland
    return std::make_unique<AppDelegate>(TessaryTest::EndToEnd::standInEngineInfo(*m_home, m_backend->baseUrl()),
                                         options);
}

// The desktop's press and release, with its time stamps, make the same taps
// and holds as the keys grabbed on X11.
void PortalShortcutsTest::pressAndReleaseDriveTheSession_data()
{
    QTest::addColumn<QList<quint64>>("presses");  // press times
    QTest::addColumn<QList<quint64>>("releases"); // release times, one per press
    QTest::addColumn<int>("toggles");
    QTest::addColumn<bool>("listening");
    // The session starts off and each toggle flips it, so one toggle leaves it listening and two
    // leave it off. A press of 120 ms toggles once; one of 1500 ms, from 1000 to 2500, toggles
    // twice. In the last row the second press and its release together add a single toggle.
    QTest::newRow("tap starts") << QList<quint64>{1000} << QList<quint64>{1120} << 1 << true;
    QTest::newRow("tap, tap ends") << QList<quint64>{1000, 4000} << QList<quint64>{1120, 4100} << 2 << false;
    QTest::newRow("hold ends on release") << QList<quint64>{1000} << QList<quint64>{2500} << 2 << false;
    QTest::newRow("tap then a hold that ends it") << QList<quint64>{1000, 4000} << QList<quint64>{1100, 6000} << 2
                                                  << false;
}

void PortalShortcutsTest::pressAndReleaseDriveTheSession()
{
    QFETCH(QList<quint64>, presses);
    QFETCH(QList<quint64>, releases);
    QFETCH(int, toggles);
    QFETCH(bool, listening);
    StandInPortal desktop;
    QVERIFY(desktop.start("accept"));
    bool session = false;
    int count = 0;
    // The first callback lets PushToTalk read the session, the second flips it. The count is kept
    // as well because two toggles too many would leave the flag looking right.
    PushToTalk key([&] { return session; },
                   [&] {
                       ++count;
                       session = !session;
                   });
    GlobalShortcutsPortal portal;
    QSignalSpy bound(&portal, &GlobalShortcutsPortal::bound);
    QSignalSpy released(&portal, &GlobalShortcutsPortal::deactivated);
    // The desktop's time stamps are passed on unchanged, so tap or hold is decided by them and not
    // by when the signals get here.
    connect(&portal, &GlobalShortcutsPortal::activated, this, [&](quint64 at) { key.press(at); });
    connect(&portal, &GlobalShortcutsPortal::deactivated, this, [&](quint64 at) { key.release(at); });
    portal.bind("Dicter", "CTRL+ALT+space");
    QTRY_COMPARE_WITH_TIMEOUT(bound.size(), 1, waitLimit);
    QCOMPARE(bound.first().first().toString(), QStringLiteral("CTRL+ALT+space"));

    for (qsizetype i = 0; i < presses.size(); ++i) {
        desktop.press(presses[i]);
        desktop.release(releases[i]);
        // The spy and key.release() are served by the same emission, so once the count reaches i +
        // 1 PushToTalk has handled that release and the next press cannot overtake it.
        QTRY_COMPARE_WITH_TIMEOUT(released.size(), int(i + 1), waitLimit);
    }
    QCOMPARE(count, toggles);
    QCOMPARE(session, listening);
}

void PortalShortcutsTest::launchBindsDicterAndShowsTheDesktopsKeys()
{
    StandInPortal desktop;
    QVERIFY(desktop.start("accept"));
    auto delegate = makeDelegate();
    QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
    delegate->launch();
    QVERIFY(!delegate->preferences().shortcutRegistered()); // until the desktop answers
    // An empty title: the menu names no keys while the desktop has not confirmed any.
    QCOMPARE(TrayMenuBinding(*delegate, {}).state().shortcutTitle, QString());
    QTRY_VERIFY_WITH_TIMEOUT(delegate->preferences().shortcutRegistered(), waitLimit);
    QVERIFY(delegate->isShortcutRegistered());
    QCOMPARE(delegate->preferences().shortcut(), Shortcut::ctrlAltSpace());
    QCOMPARE(TrayMenuBinding(*delegate, {}).state().shortcutTitle, QStringLiteral("Ctrl+Alt+Espace"));
    QCOMPARE(delegate->dictation().phase(), Phase::idle());
    QVERIFY(notices.isEmpty());

    // One shortcut, « Dicter », asking for Ctrl+Alt+Space.
    const QDBusMessage binds = desktop.call("Binds");
    // The outer array holds the bind calls, so a second call would fail the comparison as surely
    // as a second shortcut. Parsing and rewriting as compact JSON removes differences of spacing
    // and member order.
    QCOMPARE(QJsonDocument::fromJson(binds.arguments().value(0).toString().toUtf8()).toJson(QJsonDocument::Compact),
             QByteArray(R"([[["dictate",{"description":"Dicter","preferred_trigger":"CTRL+ALT+space"}]]])"));

    // The user picks other keys in the desktop's dialog: they are shown, never stored.
    desktop.call("ChangeTrigger", {QStringLiteral("Super+D")});
    // The call can return before the delegate has handled the change, hence the polling.
    QTRY_COMPARE_WITH_TIMEOUT(TrayMenuBinding(*delegate, {}).state().shortcutTitle, QStringLiteral("Super+D"), waitLimit);
    desktop.call("ChangeTrigger", {QStringLiteral("Pause")}); // the desktop's own words
    QTRY_COMPARE_WITH_TIMEOUT(TrayMenuBinding(*delegate, {}).state().shortcutTitle, QStringLiteral("Pause"), waitLimit);
    // Words longer than any keys' are refused, said in the log; the keys shown stay.
    desktop.call("ChangeTrigger", {QString(200'000, QLatin1Char('x'))});
    // Reads the whole file again at each poll; a log that cannot be opened counts as empty.
    const auto log = [this] {
        QFile file(m_home->filePath("XDG_STATE_HOME/tessary/tessary.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Waiting for the refusal gives the next check its meaning: the title is compared after the
    // long text was handled, not before it arrived.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("description des touches refusée (200000 caractères)")),
                             waitLimit);
    QCOMPARE(TrayMenuBinding(*delegate, {}).state().shortcutTitle, QStringLiteral("Pause"));
    // An invalid value means that the key is absent: neither the binding nor the changes of
    // trigger wrote to the settings.
    QVERIFY(!SettingsFile::user().value("dictationShortcut").isValid());

    // A press through the desktop starts a session; without key grabs,
    // Escape is not taken from other applications.
    QSignalSpy handled(delegate.get(), &AppDelegate::phaseHandled);
    // No release follows, so whatever starts here is due to the press alone.
    desktop.press(5000);
    QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), waitLimit);
    QVERIFY(!delegate->isEscapeRegistered());
    delegate->dictation().cancel();
    delegate->shutDown();
}

void PortalShortcutsTest::refusedOrAbsentPortalFallsBack_data()
{
    QTest::addColumn<QString>("mode"); // empty: no portal on the bus at all
    QTest::newRow("refused") << "refuse";
    QTest::newRow("no such interface") << "missing";
    QTest::newRow("no portal") << QString();
}

// The launch notice says how to bind `tessary --toggle`, as a notification;
// nothing claims keys that do not work.
void PortalShortcutsTest::refusedOrAbsentPortalFallsBack()
{
    QFETCH(QString, mode);
    StandInPortal desktop;
    if (!mode.isEmpty())
        QVERIFY(desktop.start(mode));
    auto delegate = makeDelegate();
    QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
    delegate->launch();
    // Polled, since the refusal of a running portal comes back through the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, waitLimit);
    QCOMPARE(notices.first().first().toString(), ShortcutBinding::waylandMessage());
    QVERIFY(!delegate->isShortcutRegistered());
    QVERIFY(!delegate->preferences().shortcutRegistered());
    QCOMPARE(menuEntries(TrayMenuBinding(*delegate, {}).state()).first().title, QStringLiteral("Dicter"));
    // No « OUPS » island at launch: the session is untouched.
    QCOMPARE(delegate->dictation().phase(), Phase::idle());
    // The poll above stops at the first notice; this pause leaves time for an unwanted second one
    // to show.
    QTest::qWait(100);
    QCOMPARE(notices.size(), 1);
    delegate->shutDown();
}

// The test's own session bus, started before anything in the process
// connects to a bus: the only portal on it is the stand-in.
TESSARY_TEST_MAIN_ON_PRIVATE_BUS(QApplication, PortalShortcutsTest)

#include "tst_portalshortcuts.moc"
