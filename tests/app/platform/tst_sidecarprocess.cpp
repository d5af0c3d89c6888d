// Supervision of the engine process, with small shell scripts standing in for
// the engine. Every launch appends "<pid> <argument 1> <argument 2> <argument
// 3> <port of the socket at descriptor 3> <PATH>" to $LAUNCHES.

#include "engine/SidecarTranscriber.h"
#include "platform/BuildInfo.h"
#include "platform/SidecarConstants.h"
#include "platform/SidecarProcess.h"
#include "support/ApplicationLog.h"
#include "support/Paths.h"

#include "CoroutineTest.h"
#include "PrivateHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace Tessary;
using TessaryTest::waitUntil;

namespace {

struct Launch {
    qint64 pid;
    QString script, audio, listening, port, path;
};

// The body run by each stand-in engine after it has recorded its launch.
const QString exitAtOnce = QStringLiteral("echo \"out $3\"; echo \"err $3\" >&2; exit 1\n");
// exec puts sleep in the shell's place, so the recorded pid is the one to signal and one process
// holds descriptor 3. Without it, killing the shell would leave a sleep child with the listening
// socket still open.
const QString keepRunning = QStringLiteral("exec sleep 60\n");
// Exits at once on its first two launches, then keeps running.
const QString exitTwiceThenRun =
    QStringLiteral("[ $(wc -l < \"$LAUNCHES\") -ge 3 ] && exec sleep 60\nexit 1\n");

} // namespace

// The tests share one private home, one configuration file and one launch record. initTestCase()
// must set these up before any engine starts, since the scripts find $LAUNCHES through the
// environment; init() then clears the record, so counts of launches start from zero in each test.
class TestSidecarProcess : public QObject {
    Q_OBJECT
    TessaryTest::PrivateHome home;
    QString configuration;
    QString launches;

    // Replaces any earlier script of that name. The permissions are a parameter so that
    // engineNotFound() can write one that lacks the execute bit.
    QString writeEngine(const QString &name, const QString &body, QFile::Permissions permissions)
    {
        const QString path = home.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The preamble runs before the body, so a body that counts the lines of $LAUNCHES counts
        // its own launch too. Python inherits descriptor 3 from the shell and asks the socket
        // itself for its port, independently of what SidecarProcess reports. An empty port would
        // still leave six fields, because the echoed text is quoted.
        file.write("#!/bin/sh\nport=$(python3 -c 'import socket; print(socket.socket(fileno=3).getsockname()[1])')\n"
                   "echo \"$$ $1 $2 $3 $port $PATH\" >> \"$LAUNCHES\"\n"
                   + body.toUtf8());
        file.close();
        file.setPermissions(permissions);
        return path;
    }
    // The file name is fixed, so a second call overwrites the first script: one such engine at a
    // time.
    QString engine(const QString &body)
    {
        return writeEngine(QStringLiteral("engine.sh"), body,
                           QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A missing file gives an empty list, which the tests read as "nothing was launched".
    QList<Launch> recordedLaunches() const
    {
        QList<Launch> result;
        QFile file(launches);
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(' '));
            // The newline that ends the file leaves an empty last piece with a single field,
            // dropped here. A path containing a space would give more than six fields and its
            // launch would be dropped as well.
            if (fields.size() == 6)
                result.append({fields[0].toLongLong(), fields[1], fields[2], fields[3], fields[4], fields[5]});
        }
        return result;
    }

    struct Observed {
        QStringList failures;
        QList<QUrl> starts;
    };
    // The callbacks keep a reference to observed, so it must outlive the sidecar. The tests
    // declare it first for that reason: locals are destroyed in reverse order.
    static void observe(SidecarProcess &sidecar, Observed &observed)
    {
        sidecar.onFailure = [&observed](const QString &message) { observed.failures.append(message); };
        sidecar.onStart = [&observed](const QUrl &url) { observed.starts.append(url); };
    }
    // Stands in for the build's information map. An invalid QVariant leaves the executable key out
    // altogether, which is a different case from a key holding a value of the wrong type.
    QVariantMap info(const QVariant &interpreter) const
    {
        QVariantMap map{{"TessaryEngineConfiguration", configuration}};
        if (interpreter.isValid())
            map.insert("TessaryEngineExecutable", interpreter);
        return map;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        home.useHere();
        qputenv("PATH", "/usr/bin:/bin");
        configuration = home.filePath("engine.json");
        QFile(configuration).open(QIODevice::WriteOnly);
        launches = home.filePath("launches");
        qputenv("LAUNCHES", QFile::encodeName(launches));
    }
    // Qt Test calls this before each test function and each data row.
    void init() { QFile::remove(launches); }

    // Each launch is handed a new listening socket, whose port the URL
    // names, and a fresh log; the third exit is final.
    void engineThatExitsAtOnce()
    {
        QCOMPARE(SidecarConstants::logFile(), home.filePath("XDG_STATE_HOME/tessary/moteur.log"));
        const QString program = engine(exitAtOnce);
        Observed observed;
        SidecarProcess sidecar([&] { return info(program); });
        observe(sidecar, observed);
        sidecar.start();
        QCOMPARE(observed.starts.size(), 1); // reported before start() returns
        QVERIFY(waitUntil([&] { return !observed.failures.isEmpty(); }, std::chrono::seconds(30)));
        QTest::qWait(500); // nothing more happens
        QCOMPARE(observed.failures,
                 QStringList{"Le moteur de transcription s'arrête au démarrage. Détail dans " +
                             home.filePath("XDG_STATE_HOME/tessary/moteur.log") + "."});

        const QList<Launch> launched = recordedLaunches();
        // The first launch and two relaunches.
        QCOMPARE(launched.size(), 3);
        QCOMPARE(observed.starts.size(), 3);
        QSet<QString> ports;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(launched[i].script, configuration);
            QCOMPARE(launched[i].audio, home.filePath("XDG_RUNTIME_DIR/tessary-audio"));
            QCOMPARE(launched[i].path, QStringLiteral("/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin"));
            QCOMPARE(launched[i].listening, QStringLiteral("fd:3"));
            // The URL given to onStart must name the port the engine read from its own descriptor,
            // launch by launch and in the same order.
            QCOMPARE(observed.starts[i], QUrl("http://127.0.0.1:" + launched[i].port));
            ports.insert(launched[i].port);
        }
        QCOMPARE(ports.size(), 3);
        // port() still answers for the last launch after the engine has been given up.
        QCOMPARE(QString::number(sidecar.port()), launched[2].port);

        // The log holds the last launch only, both streams, readable by us alone.
        QFile log(SidecarConstants::logFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        // One pair of lines although three launches each wrote one: a log that was appended to
        // would hold three pairs.
        QCOMPARE(log.readAll(), "out fd:3\nerr fd:3\n");
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(log.fileName()).constData(), &status), 0);
        // st_mode carries the file type as well; the mask keeps the nine permission bits.
        QCOMPARE(status.st_mode & 0777, 0600u);
    }

    // The count of relaunches is never reset: after two early exits, an exit
    // long afterwards is final too.
    void laterExitIsFinal()
    {
        // The script counts its own line: launches 1 and 2 see 1 and 2 lines and exit, launch 3
        // sees 3 and sleeps. That uses up both relaunches and leaves an engine running.
        const QString program = engine(exitTwiceThenRun);
        Observed observed;
        SidecarProcess sidecar([&] { return info(program); });
        observe(sidecar, observed);
        sidecar.start();
        QVERIFY(waitUntil([&] { return recordedLaunches().size() == 3; }, std::chrono::seconds(30)));
        QTest::qWait(300);
        QVERIFY(observed.failures.isEmpty());
        ::kill(pid_t(recordedLaunches()[2].pid), SIGKILL);
        QVERIFY(waitUntil([&] { return !observed.failures.isEmpty(); }, std::chrono::seconds(30)));
        QTest::qWait(300);
        // Still three: the killed engine was not replaced.
        QCOMPARE(recordedLaunches().size(), 3);
        QCOMPARE(observed.failures, QStringList{SidecarProcess::keepsStoppingMessage()});
    }

    void engineNotFound_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("no interpreter key") << 0;
        QTest::newRow("interpreter not a string") << 1;
        QTest::newRow("missing interpreter") << 2;
        QTest::newRow("interpreter not executable") << 3;
        QTest::newRow("missing script") << 4;
    }
    void engineNotFound()
    {
        QFETCH(int, kind);
        const QString program = kind == 3 ? writeEngine("plain.sh", exitAtOnce, QFile::ReadOwner | QFile::WriteOwner)
                                          : engine(exitAtOnce);
        // Kinds 3 and 4 both take the last branch: for 3 the program lacks the execute bit, for 4
        // it is sound and only the configuration is replaced below.
        QVariantMap map = info(kind == 0   ? QVariant()
                               : kind == 1 ? QVariant(42)
                               : kind == 2 ? QVariant(home.filePath("nothing"))
                                           : QVariant(program));
        if (kind == 4)
            map.insert("TessaryEngineConfiguration", home.filePath("missing.json"));
        Observed observed;
        SidecarProcess sidecar([map] { return map; });
        observe(sidecar, observed);
        sidecar.start();
        QVERIFY(observed.failures.isEmpty()); // reported later, from the event loop
        QVERIFY(waitUntil([&] { return !observed.failures.isEmpty(); }));
        QTest::qWait(200);
        QCOMPARE(observed.failures,
                 QStringList{"Le moteur de transcription est introuvable. Relance scripts/setup."});
        QVERIFY(observed.starts.isEmpty());
        QVERIFY(recordedLaunches().isEmpty());
    }

    // A launch that fails is reported, its system reason logged, and not retried.
    void launchFailures_data()
    {
        QTest::addColumn<bool>("logBlocked");
        QTest::newRow("not a program") << false;
        QTest::newRow("log folder blocked") << true;
    }
    void launchFailures()
    {
        QFETCH(bool, logBlocked);
        QString program = engine(exitAtOnce);
        if (!logBlocked) { // executable, but in no format the system runs
            program = home.filePath("garbage");
            QFile file(program);
            file.open(QIODevice::WriteOnly);
            // The literal is split because a hexadecimal escape takes every hex digit that
            // follows: "\x7fELF" would read the E as part of the number.
            file.write("\x7f" "ELF not a program");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QString logFolder = QFileInfo(SidecarConstants::logFile()).path();
        if (logBlocked) {
            // Earlier tests may have left a log in the folder, so it goes with its contents. Its
            // parent is then created if needed, or the blocking file could not be written.
            QDir(logFolder).removeRecursively();
            QDir().mkpath(QFileInfo(logFolder).path());
            QFile(logFolder).open(QIODevice::WriteOnly); // a file where the folder should be
        }
        // Start without an application log, so that the line matched below can only come from this
        // launch.
        QFile::remove(ApplicationLog::standardFile());
        Observed observed;
        SidecarProcess sidecar([&] { return info(program); });
        observe(sidecar, observed);
        sidecar.start();
        QVERIFY(waitUntil([&] { return !observed.failures.isEmpty(); }));
        QTest::qWait(300);
        // Removed before the comparisons, which return from the test when they fail: a file left
        // here would block the log of the tests that follow.
        if (logBlocked)
            QFile::remove(logFolder);
        // A retry would fail the same way and add a second message.
        QCOMPARE(observed.failures.size(), 1);
        qInfo("%s", qPrintable(observed.failures[0]));
        // The user reads it in the application's language; the system's
        // reason goes to the log (which a blocked folder also keeps out).
        QCOMPARE(observed.failures[0],
                 QStringLiteral("Le moteur de transcription n’a pas démarré. La raison est écrite dans tessary.log."));
        if (!logBlocked) {
            QFile log(ApplicationLog::standardFile());
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QString logged = QString::fromUtf8(log.readAll());
            // The pattern wants an actual reason after the last colon: a non-blank character and
            // at least eight more on the same line.
            QVERIFY2(logged.contains(QRegularExpression(" moteur : le moteur de transcription n’a pas démarré : \\S.{8,}")),
                     qPrintable(logged));
        }
        QVERIFY(observed.starts.isEmpty());
    }

    // stop() sends SIGTERM; the exit that follows is not answered.
    void stopEndsEngineWithoutRelaunch()
    {
        const QString program = engine(keepRunning);
        Observed observed;
        SidecarProcess sidecar([&] { return info(program); });
        observe(sidecar, observed);
        sidecar.start();
        // Wait for the record before stopping, since the pid is read from it.
        QVERIFY(waitUntil([&] { return recordedLaunches().size() == 1; }));
        const pid_t pid = pid_t(recordedLaunches()[0].pid);
        sidecar.stop();
        // Signal 0 sends nothing and only tests whether the pid exists. A zombie still exists, so
        // this also waits until the ended child has been reaped.
        QVERIFY(waitUntil([&] { return ::kill(pid, 0) != 0; }));
        QTest::qWait(500);
        QCOMPARE(recordedLaunches().size(), 1);
        QVERIFY(observed.failures.isEmpty());
        QCOMPARE(observed.starts.size(), 1);
    }

    // The build's Info.json names the built engine and its
    // default configuration: it comes up and answers its health probe.
    void realEngineBecomesReady()
    {
        const QVariantMap map = BuildInfo::load(qEnvironmentVariable("TESSARY_BUILD_DIR") + "/app/Info.json");
        QVERIFY(!map.isEmpty());
        Observed observed;
        SidecarProcess sidecar([map] { return map; });
        observe(sidecar, observed);
        sidecar.start();
        QCOMPARE(observed.starts.size(), 1);
        QNetworkAccessManager session;
        // Only with the launch's secret.
        QCOMPARE(sidecar.secret().size(), 64);
        const SidecarTranscriber client(observed.starts[0], &session, sidecar.secret());
        // The engine needs time to come up, so the probe is repeated until it succeeds or a minute
        // has passed.
        QVERIFY(waitUntil([&] { return TessaryTest::runCoroutine(client.isReady()); }, std::chrono::seconds(60)));
        // Same address, another secret. Asked only after client was answered, so a refusal cannot
        // be put down to an engine that is still starting.
        const SidecarTranscriber stranger(observed.starts[0], &session, SidecarProcess::makeSecret());
        QVERIFY(!TessaryTest::runCoroutine(stranger.isReady()));
        sidecar.stop();
        QVERIFY(waitUntil([&] { return !TessaryTest::runCoroutine(client.isReady()); }));
        QVERIFY(observed.failures.isEmpty());
    }

    // Each launch's secret reaches the engine through its environment only,
    // and no two launches share one.
    void secretInTheEnvironmentOnly()
    {
        const QString secrets = home.filePath("secrets");
        // $# is the number of arguments. engineThatExitsAtOnce() pins the content of all three, so
        // a count of 3 leaves no argument that could carry the secret.
        const QString program = engine("echo \"$# $TESSARY_ENGINE_SECRET\" >> \"" + secrets + "\"\nexit 1\n");
        Observed observed;
        SidecarProcess sidecar([&] { return info(program); });
        observe(sidecar, observed);
        sidecar.start();
        QVERIFY(waitUntil([&] { return !observed.failures.isEmpty(); }, std::chrono::seconds(30)));
        QFile file(secrets);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Without trimmed() the final newline would add an empty fourth element and break the
        // count.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        QSet<QByteArray> seen;
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            QCOMPARE(fields.value(0), QByteArray("3")); // configuration, folder, port: nothing more
            QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromLatin1(fields.value(1))).hasMatch());
            seen.insert(fields.value(1));
        }
        QCOMPARE(seen.size(), 3);
        // secret() answers for the latest launch, even once that engine has ended.
        QCOMPARE(lines.last().split(' ').value(1), sidecar.secret());
    }

    // The engine alone holds its socket: its port takes connections while it
    // runs, and none once it has ended.
    void socketHeldByTheEngineAlone()
    {
        const QString program = engine(keepRunning);
        Observed observed;
        SidecarProcess sidecar([&] { return info(program); });
        observe(sidecar, observed);
        sidecar.start();
        QCOMPARE(observed.starts.size(), 1);
        QVERIFY(waitUntil([&] { return recordedLaunches().size() == 1; }, std::chrono::seconds(30)));
        const quint16 port = quint16(observed.starts[0].port());
        // Both sides must agree on the port first, or the connections below would prove nothing
        // about this engine.
        QCOMPARE(QString::number(port), recordedLaunches()[0].port);
        QTcpSocket running;
        running.connectToHost(QHostAddress::LocalHost, port);
        // sleep never accepts a connection, yet this succeeds: the system completes the handshake
        // for any listening socket whose queue has room.
        QVERIFY2(running.waitForConnected(5000), qPrintable(running.errorString()));
        sidecar.stop();
        // Ended once it is gone or a zombie: its descriptors are closed then.
        const QString stat = QStringLiteral("/proc/%1/stat").arg(recordedLaunches()[0].pid);
        // In /proc/<pid>/stat the state letter follows the parenthesised program name, so ") Z "
        // marks a zombie. A file that no longer opens means the process is gone.
        QVERIFY(waitUntil([&] {
            QFile file(stat);
            return !file.open(QIODevice::ReadOnly) || file.readAll().contains(") Z ");
        }, std::chrono::seconds(30)));
        QTcpSocket ended;
        ended.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!ended.waitForConnected(5000));
        // A refusal means nobody listens on the port any more. Had this process kept a copy of the
        // listening descriptor, the system would go on taking connections after the engine's end.
        QCOMPARE(ended.error(), QAbstractSocket::ConnectionRefusedError);
    }
};

// No display is needed, but a QCoreApplication is: process exits and network replies arrive
// through its event loop.
QTEST_GUILESS_MAIN(TestSidecarProcess)
#include "tst_sidecarprocess.moc"
