// From a press of the dictation keys to the microphone's stream open, along
// the two paths the keys take: an X key grab (the press injected with XTest
// on a connection of its own) and the desktop's global-shortcut portal (a
// stand-in portal on a private session bus, pressed through its control
// interface). Each press starts the same thing the application starts: the
// push-to-talk logic toggles, and the recorder opens the default source.
// Needs an X server and a sound server (scripts/bench starts both).
#include "dictation/PushToTalk.h"
#include "platform/AudioRecorder.h"
#include "platform/GlobalShortcutsPortal.h"
#include "platform/HotKeyBindings.h"
#include "platform/KeyTranslation.h"
#include "preferences/Shortcut.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

using namespace Tessary;

namespace {

// Presses on each path. Fewer are reported when a round times out or the microphone fails.
constexpr int rounds = 25;

// Runs the event loop until `done` or 5 s.
bool waitFor(const std::function<bool()> &done)
{
    // Key events, portal signals and the recorder's coroutine all come in through the event loop,
    // so a plain sleep would hold up what is being waited for.
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Asked once more, so a condition met in the last pass is not taken for a timeout.
    return done();
}

// Runs the event loop for `ms`.
void settle(int ms)
{
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The moments of one round, in ns of one monotonic clock.
struct Round {
    qint64 toggled = 0; // the push-to-talk logic called the session's toggle
    qint64 open = 0;    // the recorder's stream is open
};

// Stands in for the application's session on both paths. The push-to-talk logic reads `listening`
// and calls toggle(); the rounds wait on `current` and `failed`, where an `open` of 0 means that
// the stream is not open yet.
class Session {
public:
    // What the application's toggle does: open the microphone, or close it.
    void toggle(QElapsedTimer &clock)
    {
        if (listening) {
            end();
            return;
        }
        // Stamped before any work on the recorder, so this moment leaves out the cost of opening
        // the stream.
        current.toggled = clock.nsecsElapsed();
        // Set before the stream is open, so the push-to-talk logic sees a session as soon as it
        // has asked for one.
        listening = true;
        // The pointers are passed as parameters because a coroutine keeps those in its own frame,
        // while captures would vanish with the temporary lambda. The returned task is dropped and
        // the coroutine runs on, so the session and the clock must outlive it.
        [](Session *self, QElapsedTimer *timer) -> QCoro::Task<void> {
            try {
                co_await self->recorder.start(0);
                // The session may have ended while the stream was opening; the moment is then not
                // recorded, so it can't pass for one of the next round.
                if (self->listening)
                    self->current.open = timer->nsecsElapsed();
            } catch (...) {
                // Stays set, which ends the waits at once and stops further rounds.
                self->failed = true;
            }
        }(this, &clock);
    }
    void end()
    {
        recorder.discard();
        listening = false;
        // Zeroes the moments so that the next round waits for a new stream. A round must therefore
        // read them before it ends the session.
        current = {};
    }

    AudioRecorder recorder;
    Round current;
    bool listening = false;
    bool failed = false;
};

// Takes times in milliseconds. The lambdas sort copies, and an empty list prints as 0.
void report(const char *path, std::vector<double> toggled, std::vector<double> open)
{
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    const auto p90 = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        // 25 values give index 22, so two presses were slower than the figure shown.
        return values.empty() ? 0.0 : values[std::min(values.size() - 1, values.size() * 9 / 10)];
    };
    std::printf("%-8s press → toggle: median %6.2f ms, p90 %6.2f ms; press → stream open: median %6.1f ms, "
                "p90 %6.1f ms (%zu presses)\n",
                path, median(toggled), p90(toggled), median(open), p90(open), open.size());
}

void benchX11(QElapsedTimer &clock)
{
    Session session;
    qint64 pressedAt = 0;
    // The logic keeps no session of its own: it asks through the first callback whether one is
    // listening and switches it through the second.
    PushToTalk key([&] { return session.listening; }, [&] { session.toggle(clock); });
    HotKeyBindings bindings({[&](std::uint32_t time) { key.press(time); },
                             [&](std::uint32_t time) { key.release(time); }},
                            [] {});
    if (!bindings.registerDictation(Shortcut::ctrlAltSpace())) {
        std::puts("X11: Ctrl+Alt+Space could not be grabbed");
        return;
    }
    // Another client presses the keys, as a keyboard would.
    xcb_connection_t *fake = xcb_connect(nullptr, nullptr);
    const auto keyboard = KeyTranslation::XKeyboard::open();
    const std::uint8_t space = keyboard->keycodes(49).value(0);
    const QList<std::uint8_t> control = keyboard->modifierKeycodes(XCB_MOD_MASK_CONTROL);
    const QList<std::uint8_t> alt = keyboard->modifierKeycodes(keyboard->masks().alt);
    // Only queues the request; nothing reaches the server until xcb_flush.
    const auto send = [&](std::uint8_t type, std::uint8_t keycode) {
        xcb_test_fake_input(fake, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    std::vector<double> toggled, open;
    for (int i = 0; i < rounds && !session.failed; ++i) {
        send(XCB_KEY_PRESS, control.value(0));
        send(XCB_KEY_PRESS, alt.value(0));
        xcb_flush(fake);
        // The modifiers go down 20 ms ahead, so the timed part holds just the press of the space
        // key.
        QThread::msleep(20);
        pressedAt = clock.nsecsElapsed();
        send(XCB_KEY_PRESS, space);
        xcb_flush(fake);
        if (!waitFor([&] { return session.current.open != 0 || session.failed; }))
            break;
        if (session.failed)
            break;
        // Nanoseconds to milliseconds: 3500000 becomes 3.5.
        toggled.push_back(double(session.current.toggled - pressedAt) / 1e6);
        open.push_back(double(session.current.open - pressedAt) / 1e6);
        send(XCB_KEY_RELEASE, space);
        send(XCB_KEY_RELEASE, alt.value(0));
        send(XCB_KEY_RELEASE, control.value(0));
        xcb_flush(fake);
        // The release has to arrive before the next round, or the next press would meet a key that
        // is still down.
        waitFor([&] { return !key.isDown(); });
        // Leaves the session closed and its moments cleared, whether or not the release has
        // already ended it.
        session.end();
        settle(150); // the sound server closes the stream
    }
    xcb_disconnect(fake);
    if (session.failed)
        std::puts("X11: the microphone did not open (no sound server?)");
    report("X11", toggled, open);
}

void benchPortal(QElapsedTimer &clock)
{
    QProcess portal;
    portal.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TESSARY_STANDIN_PORTAL), "accept"});
    if (!portal.waitForReadyRead(5000)) {
        std::puts("portal: the stand-in portal did not start (python3-dbus, python3-gi?)");
        return;
    }
    Session session;
    qint64 pressedAt = 0;
    PushToTalk key([&] { return session.listening; }, [&] { session.toggle(clock); });
    GlobalShortcutsPortal shortcuts;
    bool bound = false;
    QObject::connect(&shortcuts, &GlobalShortcutsPortal::bound, [&] { bound = true; });
    QObject::connect(&shortcuts, &GlobalShortcutsPortal::activated, [&](quint64 at) { key.press(at); });
    QObject::connect(&shortcuts, &GlobalShortcutsPortal::deactivated, [&](quint64 at) { key.release(at); });
    // Called after the signals are connected, so that the answer can't be missed.
    shortcuts.bind(QStringLiteral("Dicter"), QStringLiteral("CTRL+ALT+space"));
    if (!waitFor([&] { return bound; })) {
        std::puts("portal: not bound");
        return;
    }
    // Sends the call without waiting for a reply; the key event comes back as a portal signal
    // through the event loop.
    const auto control = [](const char *method, quint64 at) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            GlobalShortcutsPortal::service, GlobalShortcutsPortal::path, QStringLiteral("org.tessary.test.StandInPortal"),
            QString::fromLatin1(method));
        message << GlobalShortcutsPortal::dictateId << QVariant::fromValue(at);
        QDBusConnection::sessionBus().asyncCall(message);
    };
    std::vector<double> toggled, open;
    // Invented times, not clock readings: the first press is at 1000 and its release at 3000, the
    // next press at 11000. They keep rising from round to round.
    quint64 stamp = 1000;
    for (int i = 0; i < rounds && !session.failed; ++i) {
        pressedAt = clock.nsecsElapsed();
        control("Press", stamp);
        if (!waitFor([&] { return session.current.open != 0 || session.failed; }) || session.failed)
            break;
        // Read before the release is sent, because ending the session clears the moments.
        toggled.push_back(double(session.current.toggled - pressedAt) / 1e6);
        open.push_back(double(session.current.open - pressedAt) / 1e6);
        control("Release", stamp + 2000); // a hold: the release ends it
        waitFor([&] { return !session.listening; });
        stamp += 10000;
        settle(150);
    }
    if (session.failed)
        std::puts("portal: the microphone did not open (no sound server?)");
    report("portal", toggled, open);
    portal.closeWriteChannel();
    portal.waitForFinished(5000);
}

} // namespace

int main(int argc, char **argv)
{
    // The portal's private session bus, before anything connects to one.
    QTemporaryDir busDir;
    QFile config(busDir.filePath("bus.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:dir=" + busDir.path().toUtf8() + "</listen>"
                 "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Writes out the buffered text before the daemon reads the file.
    config.close();
    // With --fork the command returns once the daemon runs in the background. Address and process
    // id both go to standard output, one line each, in the order they are read below.
    const QByteArray command = "dbus-daemon --fork --print-address=1 --print-pid=1 --config-file=" +
                               QFile::encodeName(config.fileName());
    FILE *daemon = ::popen(command.constData(), "r");
    char address[512] = {}, pid[32] = {};
    if (!daemon || !std::fgets(address, sizeof address, daemon) || !std::fgets(pid, sizeof pid, daemon))
        return 1;
    ::pclose(daemon);
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());

    int status = 0;
    {
        // The inner block destroys the application before the bus daemon is stopped.
        QGuiApplication app(argc, argv);
        QElapsedTimer clock;
        // One clock for both paths and all their moments, so the differences are comparable.
        clock.start();
        if (HotKey::isSupported())
            benchX11(clock);
        else
            std::puts("X11: no X server");
        benchPortal(clock);
    }
    ::kill(pid_t(QByteArray(pid).trimmed().toLongLong()), SIGTERM);
    return status;
}
