/*
 * Tests a token store against a running Secret Service, with the secret-tool command as an
 * independent witness of what was written, and checks that the store gives up quietly where the
 * service can't be reached. The tests that use the real service take fresh service names, so their
 * items do not mix, and delete what they saved. For the unreachable cases the program starts
 * itself again in a prepared environment: an environment variable sends main() into probe()
 * instead of the tests, and the parent compares the text the child prints and the time it took.
 */
#include "PrivateHome.h"

#include "platform/KeychainTokenStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdio>

using namespace Tessary;

namespace {

// The default -1 stands for a tool that did not start, ran too long or crashed, so comparing with
// 0 catches these cases too.
struct ToolResult {
    int exitCode = -1;
    QByteArray output;
};

// secret-tool, the Secret Service's own command-line client, as a cross-check.
ToolResult secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForStarted(10000))
        return {};
    tool.write(input);
    // "secret-tool store" reads the secret from its input up to the end, so it would wait forever
    // without this.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000))
        return {};
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput()};
}

// These attributes identify an item, so they must equal the ones the store writes.
// freshStoreIsAbsentAndDeleteIsHarmless() pins the account name.
QStringList itemAttributes(const QString &service)
{
    return {QStringLiteral("service"), service, QStringLiteral("account"), QStringLiteral("api-token")};
}

// Items for (service, api-token), as secret-tool lists them.
int itemCount(const QString &service)
{
    // Without --all the search stops at one match, and duplicates would go unnoticed.
    const ToolResult result = secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")}
                                         + itemAttributes(service));
    int count = 0;
    // An item's listing opens with its object path in brackets, and the attribute lines below it
    // do not begin that way. One stored item therefore counts as 1, however many lines it prints.
    for (const QByteArray &line : result.output.split('\n'))
        count += line.startsWith("[/") ? 1 : 0;
    return count;
}

// Waits in steps of at most a second until a whole line is there or ten seconds have passed. The
// final check decides, so a line that arrives in the last step still counts.
bool waitForLine(QProcess &process)
{
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && clock.elapsed() < 10000)
        process.waitForReadyRead(1000);
    return process.canReadLine();
}

// The process id separates this run from others and the counter separates the calls within it:
// process 4711 gets test.tessary.4711.1, then test.tessary.4711.2.
QString uniqueService()
{
    static int next = 0;
    return QStringLiteral("test.tessary.%1.%2").arg(QCoreApplication::applicationPid()).arg(++next);
}

// Child-process mode: one store's whole cycle, printed; run with the D-Bus
// environment the parent prepared, so that nothing is cached from earlier.
int probe(const QByteArray &mode)
{
    KeychainTokenStore store(QStringLiteral("test.tessary.probe"));
    QByteArray report = "load=" + QByteArray(store.load() ? "present" : "absent");
    if (mode == "cycle") {
        store.save(QStringLiteral("probe-token"));
        // "saved" and "deleted" only say that the calls returned. Whether anything was stored
        // shows in the load result after them.
        report += " saved load=" + QByteArray(store.load() ? "present" : "absent");
        store.deleteToken();
        report += " deleted";
    }
    // No line break is added, since the parent compares the whole output exactly.
    std::fputs(report.constData(), stdout);
    return 0;
}

} // namespace

class TestKeychain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Reading the token back is the actual check: save() alone does not tell this test whether a
    // service took it. A failure here stops the run before the other tests.
    void initTestCase()
    {
        const QString service = uniqueService();
        KeychainTokenStore store(service);
        store.save(QStringLiteral("ready"));
        if (store.load() != std::optional<QString>(QStringLiteral("ready")))
            QFAIL("no working Secret Service (run through scripts/test, which starts one)");
        store.deleteToken();
    }

    void freshStoreIsAbsentAndDeleteIsHarmless()
    {
        KeychainTokenStore store(uniqueService());
        QCOMPARE(store.account(), QStringLiteral("api-token"));
        QCOMPARE(store.load(), std::optional<QString>());
        // Deleting a token that does not exist must neither fail nor create anything.
        store.deleteToken();
        QCOMPARE(store.load(), std::optional<QString>());
    }

    void saveReplacesTheOnlyItem()
    {
        const QString service = uniqueService();
        KeychainTokenStore store(service);
        store.save(QStringLiteral("first"));
        store.save(QStringLiteral("second"));
        QCOMPARE(store.load(), std::optional<QString>(QStringLiteral("second")));
        // load() could not tell a replaced item from a second one beside it, so the items are
        // counted.
        QCOMPARE(itemCount(service), 1);
        const ToolResult lookup = secretTool(QStringList{QStringLiteral("lookup")} + itemAttributes(service));
        QCOMPARE(lookup.exitCode, 0);
        QCOMPARE(lookup.output, QByteArray("second"));

        store.deleteToken();
        QCOMPARE(store.load(), std::optional<QString>());
        QCOMPARE(itemCount(service), 0);
    }

    void servicesKeepTheirOwnTokens()
    {
        const QString serviceA = uniqueService(), serviceB = uniqueService();
        // sameAsA is a separate object on the service name of a. Reading and deleting through one
        // and looking through the other shows that the token lives in the Secret Service and not
        // in the object.
        KeychainTokenStore a(serviceA), b(serviceB), sameAsA(serviceA);
        a.save(QStringLiteral("token-a"));
        b.save(QStringLiteral("token-b"));
        QCOMPARE(sameAsA.load(), std::optional<QString>(QStringLiteral("token-a")));
        QCOMPARE(b.load(), std::optional<QString>(QStringLiteral("token-b")));
        sameAsA.deleteToken();
        QCOMPARE(a.load(), std::optional<QString>());
        QCOMPARE(b.load(), std::optional<QString>(QStringLiteral("token-b")));
        b.deleteToken();
    }

    void tokenBytesRoundTrip_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("ascii") << QStringLiteral("tok_0123456789abcdef");
        QTest::newRow("non-ascii") << QStringLiteral("jéton–€ « 日本 » 🔑");
        QTest::newRow("blanks and line break") << QStringLiteral(" a b\nc ");
        // An empty token has to come back as a present, empty value, distinct from having no
        // token.
        QTest::newRow("empty") << QString();
    }
    void tokenBytesRoundTrip()
    {
        QFETCH(QString, token);
        const QString service = uniqueService();
        KeychainTokenStore store(service);
        store.save(token);
        QCOMPARE(store.load(), std::optional<QString>(token));
        const ToolResult lookup = secretTool(QStringList{QStringLiteral("lookup")} + itemAttributes(service));
        // The item holds the plain UTF-8 bytes of the token, with blanks and line breaks
        // untouched, so other tools can read it.
        QCOMPARE(lookup.output, token.toUtf8());
        store.deleteToken();
    }

    void itemsWrittenByOtherToolsAreRead()
    {
        const QString service = uniqueService();
        const QStringList store = QStringList{QStringLiteral("store"), QStringLiteral("--label=test")}
                                  + itemAttributes(service);
        QCOMPARE(secretTool(store, "from-the-shell").exitCode, 0);
        QCOMPARE(KeychainTokenStore(service).load(), std::optional<QString>(QStringLiteral("from-the-shell")));

        // The bytes FF and FE occur in no valid UTF-8 text. The store must answer absent instead
        // of handing out a mangled token.
        QCOMPARE(secretTool(store, QByteArray("\xff\xfe-not-utf8")).exitCode, 0);
        QCOMPARE(KeychainTokenStore(service).load(), std::optional<QString>());
        // Deletion goes by the attributes, so an item whose content can't be read is still
        // removed.
        KeychainTokenStore(service).deleteToken();
        QCOMPARE(itemCount(service), 0);
    }

    // Each case runs in a child process with its own D-Bus surroundings.
    void withoutSecretServiceNothingIsLinked_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("report");
        // The first three settings fail at different stages: no address, an address without a
        // socket, and a bus on which nobody offers the service. In each, saving is without effect
        // and no call may fail loudly.
        const QByteArray cycle = "load=absent saved load=absent deleted";
        QTest::newRow("no session bus") << "none" << QByteArray("cycle") << cycle;
        QTest::newRow("bus address leads nowhere") << "dangling" << QByteArray("cycle") << cycle;
        QTest::newRow("bus without secret service") << "bare-bus" << QByteArray("cycle") << cycle;
        // Just one load here, because a call to a silent service can take its full timeout, and
        // the child has to finish within the time limit below.
        QTest::newRow("secret service never answers") << "silent-service" << QByteArray("load")
                                                      << QByteArray("load=absent");
    }
    void withoutSecretServiceNothingIsLinked()
    {
        QFETCH(QString, setting);
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, report);
        TessaryTest::PrivateHome home; // no session bus in its runtime folder
        QVERIFY(home.isValid());

        QProcessEnvironment environment = home.environment();
        environment.insert(QStringLiteral("TESSARY_KEYCHAIN_PROBE"), QString::fromLatin1(mode));
        // D-Bus can find or launch a session bus through the X display, so removing the address
        // alone would not cut the child off.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

        QProcess bus;
        if (setting == QStringLiteral("dangling")) {
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=%1/no-such-socket").arg(home.path()));
        } else if (setting != QStringLiteral("none")) {
            // A private bus; for the silent case, starting the Secret Service
            // launches a program that never takes its name.
            QString serviceDir;
            if (setting == QStringLiteral("silent-service")) {
                QVERIFY(QDir(home.path()).mkdir(QStringLiteral("services")));
                QFile service(home.filePath(QStringLiteral("services/org.freedesktop.secrets.service")));
                QVERIFY(service.open(QIODevice::WriteOnly));
                // The program sleeps for 40 s, longer than the 20 s allowed below, so the start of
                // the service is still pending when the store has to give up.
                service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 40\n");
                serviceDir = QStringLiteral("<servicedir>%1/services</servicedir>").arg(home.path());
            }
            QFile config(home.filePath(QStringLiteral("bus.conf")));
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write(QStringLiteral(
                             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir=%1</listen>%2"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                             .arg(home.path(), serviceDir)
                             .toUtf8());
            // Writes the buffered text to disk before the daemon reads it. The service file was
            // closed when its QFile went out of scope.
            config.close();
            // --nofork keeps the daemon a direct child, so bus.kill() reaches it. The bus address
            // is printed on standard output, where the parent picks it up.
            bus.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
            QVERIFY(bus.waitForStarted(10000));
            // The printed line also shows that the bus is listening, so the child can't come too
            // early.
            QVERIFY(waitForLine(bus));
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QString::fromUtf8(bus.readLine().trimmed()));
        }

        QProcess child;
        child.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        // The same program again: the variable set above makes its main() run probe(), which
        // starts no further process.
        child.start(QCoreApplication::applicationFilePath(), QStringList{});
        QVERIFY(child.waitForStarted(10000));
        const bool finished = child.waitForFinished(90000);
        // Taken before the bus is shut down, so that only the child's own time counts.
        const qint64 elapsed = clock.elapsed();
        if (!finished)
            child.kill();
        // Child and bus are stopped before the checks, because a failed check returns from the
        // test at once.
        bus.kill();
        bus.waitForFinished(5000);
        QVERIFY2(finished, "the store hung");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.readAllStandardOutput(), report);
        // Reaching the service is given up after KeychainTokenStore::reachTimeout, well
        // before D-Bus's own 25-second limit.
        QVERIFY2(elapsed < 20000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
    }
};

// Written out instead of using QTEST_MAIN, because the mode has to be chosen before the tests
// start. Both modes need the application object, so it is created first.
int main(int argc, char **argv)
{
    const QByteArray probeMode = qgetenv("TESSARY_KEYCHAIN_PROBE");
    QCoreApplication app(argc, argv);
    if (!probeMode.isEmpty())
        return probe(probeMode);
    TestKeychain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain.moc"
