#include "shell/Launcher.h"

#include "Catalogue.h"
#include "config/BuildChannel.h"
#include "history/HistoryStore.h"
#include "platform/BuildInfo.h"
#include "shell/AppDelegate.h"
#include "shell/CommandLine.h"
#include "shell/DesktopEntry.h"
#include "shell/HeadlessTranscription.h"
#include "shell/ModelCommands.h"
#include "shell/SingleInstance.h"
#include "shell/TessaryApp.h"
#include "support/ApplicationLog.h"
#include "IconSnapshot.h"
#include "shell/Spark.h"
#include "Snapshots.h"
#include "Zarvik.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tessary::Launcher {

namespace {

// Writes the text as UTF-8 whatever the locale, adds the line end, and flushes so that the message
// is out before the process goes on or exits.
void say(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The texts this file writes to the terminal, under one context of the catalogue.
class Texts
{
    Q_DECLARE_TR_FUNCTIONS(Launcher)
};

// Names the application and speaks the desktop's language from here on.
void setNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARY_VERSION));
    Catalogue::install(Catalogue::fromEnvironment());
}

// The socket's name comes from the build channel, so a command reaches the instance that listens
// under the same channel's name.
QString instancePath(const QVariantMap &info)
{
    return SingleInstance::socketPath(BuildChannel::current(info).instanceSocketName());
}

// --toggle / --cancel: the running instance does the work.
int forwardCommand(const QString &command)
{
    const QVariantMap info = BuildInfo::load();
    QString reason;
    switch (SingleInstance::send(instancePath(info), SingleInstance::commandMessage(command),
                                 std::chrono::seconds(5), &reason)) {
    case SingleInstance::Delivery::Delivered:
        return 0;
    case SingleInstance::Delivery::Refused:
        say(stderr, Texts::tr("Tessary a refusé « tessary --%1 » : %2").arg(command, reason));
        return 1;
    case SingleInstance::Delivery::NoInstance:
        if (command == QLatin1String("quit"))
            say(stderr, Texts::tr("Tessary n’est pas lancé : il n’y a rien à quitter."));
        else
            say(stderr, Texts::tr("Tessary n’est pas lancé : lance d’abord l’application, puis réessaie « tessary --%1 ».")
                            .arg(command));
        return 1;
    case SingleInstance::Delivery::Failed:
        break;
    }
    say(stderr, Texts::tr("Tessary est lancé mais ne répond pas."));
    return 1;
}

// --history: straight from the store, whether the instance runs or not (it
// may be writing meanwhile: each entry read is whole).
int printHistory()
{
    const HistoryStore store(HistoryStore::standardPath(), HistoryStore::Mode::readOnly);
    if (!store.isOpen() && QFileInfo::exists(store.path())) {
        say(stderr, Texts::tr("L’historique %1 ne peut pas être lu.").arg(store.path()));
        return 1;
    }
    QJsonArray entries;
    for (const HistoryEntry &entry : store.latest())
        entries.append(entry.toJson());
    const QByteArray json = QJsonDocument(entries).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fflush(stdout);
    return 0;
}

int runHeadless(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setNames();
    const CommandLine line = CommandLine::parse(QCoreApplication::arguments());
    switch (line.mode) {
    case CommandLine::Mode::Help:
        say(stdout, CommandLine::usage());
        return 0;
    case CommandLine::Mode::Version:
        say(stdout, QStringLiteral("tessary " TESSARY_VERSION));
        return 0;
    case CommandLine::Mode::Toggle:
        return forwardCommand(QStringLiteral("toggle"));
    case CommandLine::Mode::Cancel:
        return forwardCommand(QStringLiteral("cancel"));
    case CommandLine::Mode::Quit:
        return forwardCommand(QStringLiteral("quit"));
    case CommandLine::Mode::Transcribe:
        return HeadlessTranscription::run({line.files, line.analyse, line.language, line.model}, BuildInfo::load());
    case CommandLine::Mode::Models:
        return ModelCommands::list(BuildInfo::load());
    case CommandLine::Mode::DownloadModel:
        return ModelCommands::download(line.model, BuildInfo::load());
    case CommandLine::Mode::History:
        return printHistory();
    case CommandLine::Mode::Invalid:
    case CommandLine::Mode::Run:
    case CommandLine::Mode::Icon:
    case CommandLine::Mode::TrayIcon:
    case CommandLine::Mode::Snapshot:
        break;
    }
    say(stderr, line.error);
    say(stderr, CommandLine::usage());
    return 2;
}

// SIGTERM, SIGINT and SIGHUP end the event loop like the menu's quit, so the
// engine is stopped on the way out.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where few functions may be called: write() is allowed, Qt is not. The
// byte's value carries nothing; its arrival wakes the notifier.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QObject *owner)
{
    // The pair must exist before the handlers are installed, because they write to it. If it
    // cannot be created, no handler is set and the signals keep the disposition they had.
    // SOCK_CLOEXEC keeps both ends out of programs the application executes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    // Back in the event loop, where Qt may be called. One byte is taken per activation; a second
    // signal leaves another byte, which activates the notifier again, and a repeated quit() does
    // no harm.
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char byte;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the handler instead of failing with EINTR in
    // unrelated code.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// True when the build information lies in the same directory as the executable. The application
// object must exist first, as applicationDirPath() depends on it.
bool runsFromBuildTree()
{
    return QFileInfo(BuildInfo::location()).absolutePath() == QCoreApplication::applicationDirPath();
}

// A dictation moves tens of megabytes through short-lived buffers (the
// capture, its copies for each transcription pass). With the allocator's
// adaptive thresholds, freeing one large buffer raises them, and later ones
// then stay in the heap after use: fixed thresholds hand every large buffer
// back to the system once freed, so memory returns to its resting size.
void keepLargeBuffersOutOfTheHeap()
{
    // 512 KiB, with trimming at twice that, 1 MiB. A 10 MiB buffer thus normally gets its own
    // mapping, unmapped when freed, while a 100 KiB one stays in the heap.
    constexpr int largeBuffer = 512 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, largeBuffer);
    ::mallopt(M_TRIM_THRESHOLD, 2 * largeBuffer);
}

int runApplication(int argc, char **argv)
{
    keepLargeBuffersOutOfTheHeap();
    // The overlay panel is an X11 window (override-redirect, shaped input):
    // on a Wayland session with XWayland, the application runs there.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    setNames();
    const CommandLine line = CommandLine::parse(QCoreApplication::arguments());
    if (line.mode != CommandLine::Mode::Run) {
        say(stderr, line.error);
        say(stderr, CommandLine::usage());
        return 2;
    }

    const QVariantMap info = BuildInfo::load();
    const BuildChannel channel = BuildChannel::current(info);
    QGuiApplication::setDesktopFileName(channel.applicationId);
    QGuiApplication::setWindowIcon(IconSnapshot::windowIcon());

    quitOnSignals(&app);
    AppDelegate::Options options;
    options.grabKeys = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    TessaryApp tessary(info, options);
    switch (tessary.start(line.urls)) {
    case TessaryApp::Start::Forwarded:
        if (line.urls.isEmpty())
            say(stderr, Texts::tr("Tessary est déjà lancé."));
        return 0;
    case TessaryApp::Start::Failed:
        say(stderr, Texts::tr("Tessary est déjà lancé mais ne répond pas."));
        return 1;
    case TessaryApp::Start::Refused:
        say(stderr, Texts::tr("Tessary a refusé ces adresses : %1").arg(tessary.refusal()));
        return 1;
    case TessaryApp::Start::Running:
        break;
    }
    // The sign-in callback reaches the installed entry where there is one
    // (its process hands the URL over to this instance), the build tree's own
    // entry only where there is none.
    if (runsFromBuildTree())
        DesktopEntry::registerBuildTree(QCoreApplication::applicationFilePath(), channel.callbackScheme,
                                        channel.applicationId);
    else
        DesktopEntry::forgetBuildTree(channel.callbackScheme, channel.applicationId);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &tessary.delegate(),
                     &AppDelegate::shutDown);
    return app.exec();
}

// --icon FILE / --tray-icon DIR / --snapshot DIR: draw, write, quit; nothing else of the
// application starts (no engine, hot key, tray, instance server or network).
int runRendering(int argc, char **argv, const CommandLine &line)
{
    if (!IconSnapshot::hasDisplay()) {
        // No application yet, so no installed catalogue: translated here.
        const Catalogue::Language language = Catalogue::fromEnvironment();
        const auto translated = [language](const char *source) {
            return Catalogue::translate(language, "Launcher", source);
        };
        say(stderr, translated(QT_TRANSLATE_NOOP("Launcher",
                                                 "Aucun écran : le dessin a besoin d’un serveur graphique (X11 ou "
                                                 "Wayland). Sur une machine sans écran, lance « xvfb-run -a tessary %1 »."))
                        .arg(line.mode == CommandLine::Mode::Icon
                                 ? translated(QT_TRANSLATE_NOOP("Launcher", "--icon FICHIER.png"))
                             : line.mode == CommandLine::Mode::TrayIcon
                                 ? translated(QT_TRANSLATE_NOOP("Launcher", "--tray-icon DOSSIER"))
                                 : translated(QT_TRANSLATE_NOOP("Launcher", "--snapshot DOSSIER"))));
        return 1;
    }
    QApplication app(argc, argv);
    setNames();
    Zarvik::registerFonts();
    if (line.mode == CommandLine::Mode::Icon) {
        IconSnapshot::write(line.file);
    } else if (line.mode == CommandLine::Mode::TrayIcon) {
        Spark::writeTrayPictures(line.file);
    } else if (const QStringList unwritten = QCoro::waitFor(Snapshots::renderAll(line.file)); !unwritten.isEmpty()) {
        say(stderr, Texts::tr("Ces images n’ont pas pu être dessinées : %1. La raison est écrite dans %2.")
                        .arg(unwritten.join(QStringLiteral(", ")), ApplicationLog::standardFile()));
        return 1;
    }
    return 0;
}

} // namespace

int run(int argc, char **argv)
{
    // Converted by hand, since QCoreApplication::arguments() needs an application object and its
    // class is not chosen yet.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const CommandLine line = CommandLine::parse(arguments); line.isRendering())
        return runRendering(argc, argv, line);
    if (CommandLine::isHeadless(arguments))
        return runHeadless(argc, argv);
    return runApplication(argc, argv);
}

} // namespace Tessary::Launcher
