#include "EndToEnd.h"
#include "LoopbackHttpServer.h"
#include "PrivateHome.h"
#include "DisplayReport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QScreen>
#include <QTest>
#include <QUrlQuery>

using TessaryTest::CannedResponse;
using TessaryTest::LoopbackHttpServer;
using TessaryTest::RecordedRequest;
namespace EndToEnd = TessaryTest::EndToEnd;

namespace {

const QString identifier = QStringLiteral("ai.zarvik.tessary.windows-e2e");
const QString scheme = QStringLiteral("tessary-windows-e2e");
const QByteArray token = "tok-windows-e2e";

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// The engine processes whose parent is `parent`.
QList<qint64> engineChildren(qint64 parent)
{
    QList<qint64> found;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile stat("/proc/" + entry + "/stat");
        if (!numeric || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z" && fields[1].toLongLong() == parent
            && text.contains("(tessary-engine)"))
            found << pid;
    }
    return found;
}

bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(15000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The visible windows of the application (its window class), as X ids.
QStringList visibleWindows()
{
    const QString found = run("xdotool", {"search", "--onlyvisible", "--classname", "^tessary$"});
    return found.isEmpty() ? QStringList() : found.split('\n');
}

QMap<QString, int> geometry(const QString &window)
{
    QMap<QString, int> values;
    for (const QString &line : run("xdotool", {"getwindowgeometry", "--shell", window}).split('\n')) {
        const QStringList pair = line.split('=');
        if (pair.size() == 2)
            values.insert(pair[0], pair[1].toInt());
    }
    return values;
}

} // namespace

// First run on real parts: the real executable under a window manager, the
// real engine, the private keyring, a loopback backend, and a stand-in browser
// (`xdg-open` first on the PATH) that follows the connect page's redirect and
// hands the callback over with `tessary <url>`.
class OnboardingEndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { TessaryTest::reportOnFailure(m_home.filePath("stderr.log")); }
    void initTestCase();
    void cleanupTestCase();
    void firstLaunchWalksTheOnboardingToALinkedAccount();
    void quitEndsTheInstanceAndItsEngine();
    void launchWithATokenOpensNoWindow();

private:
    void launch();
    Run tessary(const QStringList &arguments);
    int requestsTo(const QByteArray &path) const;
    QString threads() const;
    static int bluePixels(const QRect &area);

    TessaryTest::PrivateHome m_home;
    LoopbackHttpServer m_backend;
    QString m_executable;
    QProcessEnvironment m_environment;
    QProcess m_app;
};

void OnboardingEndToEndTest::initTestCase()
{
    m_executable = EndToEnd::install(m_home, {identifier, scheme, m_backend.baseUrl()});
    QVERIFY(!m_executable.isEmpty());

    // The backend: the connect page redirects to the callback with the
    // login's state; the code buys a token; the token opens the task list.
    m_backend.responder = [](const RecordedRequest &request) -> CannedResponse {
        const QUrl target(QString::fromUtf8(request.target));
        if (request.method == "GET" && target.path() == "/connect") {
            const QUrlQuery query(target);
            const QByteArray location = (query.queryItemValue("app") + "://auth?code=one-time-code&state="
                                         + query.queryItemValue("state"))
                                            .toUtf8();
            return {302, {}, {{"Location", location}}};
        }
        if (request.method == "POST" && target.path() == "/api/device-tokens")
            return {201, "{\"token\":\"" + token + "\"}"};
        if (request.method == "GET" && target.path() == "/api/tasks")
            return request.header("authorization") == "Bearer " + token ? CannedResponse{200, "[]"}
                                                                          : CannedResponse{401, {}};
        return {404, {}};
    };

    // The stand-in browser.
    const QString bin = m_home.filePath("bin");
    QDir().mkpath(bin);
    QFile browser(bin + "/xdg-open");
    QVERIFY(browser.open(QIODevice::WriteOnly));
    browser.write("#!/bin/sh\n"
                  "echo \"$1\" >> \"$HOME/browser.log\"\n"
                  "callback=$(curl -s -o /dev/null -w '%{redirect_url}' \"$1\")\n"
                  "exec \"$TESSARY_APP\" \"$callback\"\n");
    browser.close();
    browser.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_environment = m_home.environment();
    m_environment.insert("PATH", bin + ":" + m_environment.value("PATH"));
    m_environment.insert("TESSARY_APP", m_executable);
    QProcess::execute("secret-tool", {"clear", "service", identifier, "account", "api-token"});
}

void OnboardingEndToEndTest::cleanupTestCase()
{
    if (m_app.state() != QProcess::NotRunning) {
        m_app.kill();
        m_app.waitForFinished();
    }
    QProcess::execute("secret-tool", {"clear", "service", identifier, "account", "api-token"});
}

void OnboardingEndToEndTest::launch()
{
    m_app.setProcessEnvironment(m_environment);
    m_app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    m_app.setStandardErrorFile(m_home.filePath("stderr.log"), QIODevice::Append);
    m_app.start(m_executable);
    QVERIFY(m_app.waitForStarted());
}

Run OnboardingEndToEndTest::tessary(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(m_executable, arguments);
    Run result;
    if (!process.waitForFinished(30000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Pixels of the screen in `area` that are of the mascot's blue (clearly more
// blue than red, and saturated).
int OnboardingEndToEndTest::bluePixels(const QRect &area)
{
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            count += c.blue() > c.red() + 40 && c.blue() > 70 && c.saturation() > 100;
        }
    return count;
}

// Where gdb is installed, where each of the application's threads is
// waiting (its windows and standard error come with every failure, from
// cleanup()).
QString OnboardingEndToEndTest::threads() const
{
    if (QStandardPaths::findExecutable("gdb").isEmpty() || m_app.state() != QProcess::Running)
        return QStringLiteral("(no gdb, or the application is not running)");
    return run("gdb", {"-p", QString::number(m_app.processId()), "-batch", "-ex", "thread apply all bt"});
}

int OnboardingEndToEndTest::requestsTo(const QByteArray &path) const
{
    int count = 0;
    for (const RecordedRequest &request : m_backend.requests())
        count += request.target.startsWith(path) ? 1 : 0;
    return count;
}

void OnboardingEndToEndTest::firstLaunchWalksTheOnboardingToALinkedAccount()
{
    launch();
    // No token: the onboarding window opens after the first refresh, 720 ×
    // 500, centred, with the keyboard focus.
    QStringList windows;
    QVERIFY2(QTest::qWaitFor([&] { return (windows = visibleWindows()).size() == 1; }, 60000), qPrintable(threads()));
    const QString window = windows.first();
    const QMap<QString, int> frame = geometry(window);
    QCOMPARE(frame.value("WIDTH"), 720);
    QCOMPARE(frame.value("HEIGHT"), 500);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(qAbs(frame.value("X") + 360 - screen.center().x()) <= 2);
    QVERIFY(qAbs(frame.value("Y") + 250 - screen.center().y()) <= 40);
    QTRY_COMPARE_WITH_TIMEOUT(run("xdotool", {"getactivewindow"}), window, 30000);

    // What the X server shows (not a picture the application draws for
    // itself): the mascot, blue, in the upper middle of the welcome step,
    // whatever renders the window (here Mesa's software rasteriser).
    const QRect mascotArea(frame.value("X") + 260, frame.value("Y") + 40, 200, 190);
    int blue = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((blue = bluePixels(mascotArea)) > 3000,
                              qPrintable(QStringLiteral("%1 blue pixels").arg(blue)), 30000);
    if (const QString folder = qEnvironmentVariable("TESSARY_TEST_SCREENSHOTS"); !folder.isEmpty())
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.value("X"), frame.value("Y"), 720, 500)
            .save(folder + "/onboarding-live.png");

    // Return walks the steps; on the fourth it starts the login, the browser
    // follows the connect page and the callback comes back through `tessary <url>`.
    QCOMPARE(QProcess::execute("xdotool", {"key", "Return"}), 0);
    QCOMPARE(QProcess::execute("xdotool", {"key", "Return"}), 0);
    QCOMPARE(QProcess::execute("xdotool", {"key", "Return"}), 0);
    QCOMPARE(requestsTo("/connect"), 0);
    QCOMPARE(QProcess::execute("xdotool", {"key", "Return"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/connect"), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(run("secret-tool", {"lookup", "service", identifier, "account", "api-token"}),
                              QString::fromUtf8(token), 30000);

    // Linked: the primary button is now "Commencer", which closes the window.
    QTRY_COMPARE_WITH_TIMEOUT(run("xdotool", {"getactivewindow"}), window, 30000);
    QCOMPARE(QProcess::execute("xdotool", {"key", "Return"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows().isEmpty(), 30000);
    QCOMPARE(requestsTo("/connect"), 1);
    // Nothing went wrong in the drawing on the way.
    QFile errors(m_home.filePath("stderr.log"));
    QVERIFY(errors.open(QIODevice::ReadOnly));
    const QByteArray said = errors.readAll();
    QVERIFY2(!said.contains("textureProvider"), said.constData());
}

void OnboardingEndToEndTest::quitEndsTheInstanceAndItsEngine()
{
    QList<qint64> engines;
    QTRY_VERIFY_WITH_TIMEOUT(!(engines = engineChildren(m_app.processId())).isEmpty(), 30000);
    const Run quit = tessary({"--quit"});
    QCOMPARE(quit.exitCode, 0);
    QVERIFY(m_app.waitForFinished(15000));
    QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app.exitCode(), 0);
    for (const qint64 pid : engines)
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 10000);

    const Run none = tessary({"--quit"});
    QCOMPARE(none.exitCode, 1);
    QVERIFY2(none.err.contains(QStringLiteral("Tessary n’est pas lancé")), qPrintable(none.err));
}

void OnboardingEndToEndTest::launchWithATokenOpensNoWindow()
{
    const int checks = requestsTo("/api/tasks");
    launch();
    // The first refresh asks the backend with the stored token…
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo("/api/tasks") > checks, 30000);
    // …and, linked, opens nothing (give the window a chance to show).
    QTest::qWait(2000);
    QVERIFY(visibleWindows().isEmpty());
    QCOMPARE(tessary({"--quit"}).exitCode, 0);
    QVERIFY(m_app.waitForFinished(15000));
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    OnboardingEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_onboardingendtoend.moc"
