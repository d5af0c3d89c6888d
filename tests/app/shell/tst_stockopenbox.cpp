#include "shell/AppDelegate.h"
#include "shell/TrayMenuBinding.h"

#include "DelegateStandIns.h"
#include "EndToEnd.h"
#include "FakeSleep.h"
#include "LoopbackHttpServer.h"
#include "PrivateHome.h"

#include "support/SettingsFile.h"
#include "windows/ShortcutRecorder.h"
#include "DisplayReport.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tessary;

namespace {

// In milliseconds, for the Qt Test polls and the QProcess waits alike.
const int waitLimit = 10000;

// Alt+Space as the older versions stored it (bytes of a JSON object).
const QByteArray olderAltSpace = R"({"keyCode":49,"modifiers":2048,"keyLabel":"espace"})";

// Returns the child's pid to the parent, which has to signal and reap it. A program that cannot be
// executed ends the child with 127, through _exit() so that the parent's exit handlers do not run
// twice.
pid_t spawn(const QList<QByteArray> &arguments, int outputFd = -1)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (outputFd >= 0)
            ::dup2(outputFd, 1);
        std::vector<char *> argv;
        for (const QByteArray &argument : arguments)
            argv.push_back(const_cast<char *>(argument.constData()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

// The application on a stock desktop: its own X server with openbox in its
// shipped configuration, whose key bindings hold Alt+Space (the window menu),
// as GNOME, KDE and Xfce do.
class StockOpenboxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { TessaryTest::reportOnFailure(); }
    void initTestCase();
    void init();
    void theDefaultIsFreeAndDictates();
    void anOlderAltSpaceGivesWayToTheDefault();
    void bothTakenSaysSoOnce();

private:
    std::unique_ptr<AppDelegate> makeDelegate();
    std::unique_ptr<TessaryTest::PrivateHome> m_home;
    std::unique_ptr<TessaryTest::LoopbackHttpServer> m_backend;
    std::unique_ptr<TessaryTest::FakeSleep> m_clock;
};

void StockOpenboxTest::initTestCase()
{
    // The window manager holds Alt+Space (its window menu) once it has read
    // its key bindings, a moment after it manages the screen: this desktop is
    // the stock one.
    QTRY_VERIFY_WITH_TIMEOUT(!HotKey::create(49, 0x800, [] {}), waitLimit);
}

void StockOpenboxTest::init()
{
    m_home = std::make_unique<TessaryTest::PrivateHome>();
    m_home->useHere();
    m_backend = std::make_unique<TessaryTest::LoopbackHttpServer>();
    m_clock = std::make_unique<TessaryTest::FakeSleep>();
}

// Needs init() first, since it dereferences the home and the server. The options hold a bare
// pointer to m_clock, so a delegate must be gone before the next init() replaces the clock; the
// tests keep theirs local.
std::unique_ptr<AppDelegate> StockOpenboxTest::makeDelegate()
{
    return std::make_unique<AppDelegate>(TessaryTest::EndToEnd::standInEngineInfo(*m_home, m_backend->baseUrl()),
                                         TessaryTest::standInDelegateOptions(m_clock.get()));
}

void StockOpenboxTest::theDefaultIsFreeAndDictates()
{
    auto delegate = makeDelegate();
    // Connected before launch(), otherwise a notice raised during the launch would be missed.
    QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
    delegate->launch();
    QVERIFY(delegate->isShortcutRegistered());
    QCOMPARE(TrayMenuBinding(*delegate, {}).state().shortcutTitle, QStringLiteral("Ctrl+Alt+Espace"));
    QVERIFY(notices.isEmpty());

    // Created after the launch, so that phases handled while starting do not count as the key
    // press working.
    QSignalSpy handled(delegate.get(), &AppDelegate::phaseHandled);
    // The key goes through the X server, so this exercises the real grab. execute() waits for
    // xdotool and returns its exit code, or a negative number when it cannot start or crashes.
    QCOMPARE(QProcess::execute("xdotool", {"key", "ctrl+alt+space"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), waitLimit); // a session began
    delegate->dictation().cancel();
    delegate->shutDown();
}

void StockOpenboxTest::anOlderAltSpaceGivesWayToTheDefault()
{
    // Stored before the delegate exists, as a choice left by an earlier run.
    SettingsFile::user().setData("dictationShortcut", olderAltSpace);
    auto delegate = makeDelegate();
    QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
    delegate->launch();
    QVERIFY(delegate->isShortcutRegistered());
    QCOMPARE(delegate->preferences().shortcut(), Shortcut::ctrlAltSpace());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().first().toString(),
             QStringLiteral("Le raccourci Alt+Espace est déjà pris par une autre application : Ctrl+Alt+Espace lance "
                            "la dictée pour l’instant. Choisis-en un autre dans les Réglages."));
    // The replacement is told as a notice and does not put the dictation in a failed phase.
    QCOMPARE(delegate->dictation().phase(), Phase::idle());
    QCOMPARE(TrayMenuBinding(*delegate, {}).state().shortcutTitle, QStringLiteral("Ctrl+Alt+Espace"));
    ShortcutRecorder card(delegate->preferences());
    QVERIFY(card.shortcutRegistered());
    QCOMPARE(card.messageText(), QStringLiteral("Alt+Espace est déjà pris par une autre application. "
                                                "Ctrl+Alt+Espace le remplace pour l’instant."));
    // The user's choice stays stored as it was, for a desktop where it is free.
    QCOMPARE(SettingsFile::user().data("dictationShortcut"), std::optional(olderAltSpace));

    QSignalSpy handled(delegate.get(), &AppDelegate::phaseHandled);
    QCOMPARE(QProcess::execute("xdotool", {"key", "ctrl+alt+space"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), waitLimit);
    delegate->dictation().cancel();
    delegate->shutDown();
}

void StockOpenboxTest::bothTakenSaysSoOnce()
{
    SettingsFile::user().setData("dictationShortcut", olderAltSpace);
    QProcess holder; // another application holds Ctrl+Alt+Space
    // An X key grab matches its modifiers exactly, so the same keys with Caps Lock (lock), Num
    // Lock (usually mod2) or both are separate grabs. Holding the four leaves none for the
    // application.
    holder.start(QStringLiteral(TESSARY_TEST_GRABBER),
                 {"space", "control+mod1", "control+mod1+lock", "control+mod1+mod2", "control+mod1+lock+mod2"});
    // The launch must wait for this line, or the application could grab the keys before the holder
    // does.
    QVERIFY(holder.waitForReadyRead(waitLimit));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("grabbed"));

    auto delegate = makeDelegate();
    QSignalSpy notices(delegate.get(), &AppDelegate::noticeRequested);
    delegate->launch();
    QVERIFY(!delegate->isShortcutRegistered());
    QCOMPARE(notices.size(), 1);
    // The notice names the user's stored choice, not the default that was also refused.
    QCOMPARE(notices.first().first().toString(),
             QStringLiteral("Le raccourci Alt+Espace est déjà pris. Choisis-en un autre dans les Réglages."));
    QCOMPARE(delegate->dictation().phase(), Phase::idle());
    QCOMPARE(menuEntries(TrayMenuBinding(*delegate, {}).state()).first().title, QStringLiteral("Dicter"));
    ShortcutRecorder card(delegate->preferences());
    QCOMPARE(card.messageText(), QStringLiteral("Alt+Espace est déjà pris par une autre application."));
    delegate->shutDown();
    // End of file on its input is what tells the holder to finish.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(waitLimit));
}

// The X server and the window manager are this test's own, started before
// the application connects to a display.
int main(int argc, char **argv)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 1;
    const QByteArray fd = QByteArray::number(pipeFds[1]);
    // Xvfb picks a free display and writes its number to the inherited pipe end. The parent closes
    // its own copy next, so that the read below meets end of file instead of blocking if Xvfb dies
    // without writing.
    const pid_t xvfb = spawn({"Xvfb", "-displayfd", fd, "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    ::close(pipeFds[1]);
    // Zeroed and read one byte short, so the text stays terminated.
    char number[16] = {};
    const ssize_t got = ::read(pipeFds[0], number, sizeof number - 1);
    ::close(pipeFds[0]);
    if (got <= 0)
        return 1;
    // For example "7\n" becomes ":7".
    const QByteArray display = ":" + QByteArray(number).trimmed();
    // Set before openbox, xdotool and the QApplication start, since they take the display from the
    // environment.
    qputenv("DISPLAY", display);
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");

    // Openbox as shipped: its own configuration file, no user's.
    TessaryTest::PrivateHome home;
    home.useHere(TessaryTest::PrivateHome::Home::replaced);
    const pid_t openbox = spawn({"openbox", "--config-file", "/etc/xdg/openbox/rc.xml"});
    // Running once it holds the window-manager selection of screen 0.
    bool managed = false;
    if (xcb_connection_t *connection = xcb_connect(display.constData(), nullptr)) {
        // The atom is created if openbox has not done so yet; 5 is the length of "WM_S0".
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 5, "WM_S0"), nullptr);
        // Up to 100 tries, 0.1 s apart: about ten seconds.
        for (int i = 0; atom && i < 100 && !managed; ++i) {
            xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
                connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            managed = owner && owner->owner != XCB_NONE;
            std::free(owner);
            if (!managed)
                ::usleep(100000);
        }
        std::free(atom);
        xcb_disconnect(connection);
    }
    // Stays a failure when the window manager never takes the screen.
    int status = 1;
    if (managed) {
        // Scoped to this block so that the application leaves the display before the server is
        // stopped.
        QApplication app(argc, argv);
        StockOpenboxTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    // The window manager is stopped and reaped before the server it is connected to.
    for (const pid_t pid : {openbox, xvfb}) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    return status;
}

#include "tst_stockopenbox.moc"
