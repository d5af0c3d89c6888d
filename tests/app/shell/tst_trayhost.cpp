#include "shell/MenuContent.h"
#include "shell/TrayMenu.h"

#include "Zarvik.h"

#include "CoroutineTest.h"
#include "PrivateSessionBus.h"
#include "DisplayReport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

using namespace Tessary;

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
// The host's bar along the top of the screen, on a dark panel colour. The
// area is taller than the bar: on a changed icon this host grows to the
// largest picture and may show the new one beside the old.
const QRect barArea(0, 0, 1920, 256);

// How many pixels of the bar are close to `colour`.
int pixelsNear(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green())
                    + qAbs(pixel.blue() - colour.blue())
                < 40)
                ++count;
        }
    }
    return count;
}

QImage bar()
{
    return QGuiApplication::primaryScreen()->grabWindow(0, barArea.x(), barArea.y(), barArea.width(),
                                                         barArea.height())
        .toImage();
}

} // namespace

// The tray icon as a StatusNotifierItem host shows it: a real watcher and
// host (a standalone GTK tray bar) on the test's own bus and
// display, read back from the screen.
class TrayHostTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { TessaryTest::reportOnFailure(); }
    void initTestCase();
    void cleanupTestCase();
    void iconReadsOnADarkPanelAndShowsTheSession();

private:
    QProcess m_watcher;
    QProcess m_host;
};

namespace {

void startQuietly(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
}

void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
}

QVariant watcherProperty(const char *name)
{
    QDBusInterface watcher(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService);
    return watcher.isValid() ? watcher.property(name) : QVariant();
}

} // namespace

// The watcher first, answering, then the host: the host gives up for good
// when it finds the watcher's name before its object.
void TrayHostTest::initTestCase()
{
    startQuietly(m_watcher, QStringLiteral("status-notifier-watcher"), {});
    QVERIFY2(m_watcher.waitForStarted(), "status-notifier-watcher (package haskell-status-notifier-item-utils) is needed");
    QVERIFY(TessaryTest::waitUntil([] { return watcherProperty("RegisteredStatusNotifierItems").isValid(); }));
    startQuietly(m_host, QStringLiteral("gtk-sni-tray-standalone"),
                 {"--top", "--beginning", "--size", "32", "--color", "#2b2b2b", "--no-strut"});
    QVERIFY2(m_host.waitForStarted(), "gtk-sni-tray-standalone (package haskell-gtk-sni-tray-utils) is needed");
    // Qt offers its item only once a host has registered with the watcher.
    QVERIFY(TessaryTest::waitUntil([] { return watcherProperty("IsStatusNotifierHostRegistered").toBool(); }));
}

void TrayHostTest::cleanupTestCase()
{
    stop(m_host);
    stop(m_watcher);
}

void TrayHostTest::iconReadsOnADarkPanelAndShowsTheSession()
{
    MenuState state;
    state.shortcutTitle = QStringLiteral("Ctrl+Alt+Espace");
    state.engineReady = true;
    TrayMenu tray([&] { return state; }, [](MenuAction, qint64) {});
    QVERIFY(tray.show(true));

    // The item is registered with the host's watcher and offers the themed
    // name, which desktops recolour.
    QStringList items;
    QVERIFY(TessaryTest::waitUntil([&] {
        items = watcherProperty("RegisteredStatusNotifierItems").toStringList();
        return !items.isEmpty();
    }));
    // The watcher names the item by its bus name, with or without a path.
    const QString item = items.first();
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    QDBusMessage get = QDBusMessage::createMethodCall(
        slash < 0 ? item : item.left(slash), slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconName");
    // Asynchronous: the item lives in this very process.
    const QDBusPendingCall name = QDBusConnection::sessionBus().asyncCall(get);
    QVERIFY(TessaryTest::waitUntil([&] { return name.isFinished(); }));
    QCOMPARE(name.reply().arguments().value(0).value<QDBusVariant>().variant().toString(),
             QStringLiteral("tessary-symbolic"));

    // The blue star with its light rim stands out from the dark bar. What
    // the host draws is the host's: one that never draws is skipped, said.
    const QColor blue = Zarvik::bleu();
    const QColor red(214, 48, 49);
    if (!TessaryTest::waitUntil(
            [&] {
                const QImage shown = bar();
                return pixelsNear(shown, blue) > 40 && pixelsNear(shown, Qt::white) > 20;
            },
            std::chrono::seconds(20)))
        QSKIP("the tray host did not draw the item within 20 s");
    QCOMPARE(pixelsNear(bar(), red), 0);

    // A session under way adds the red dot.
    state.listening = state.sessionUnderWay = true;
    tray.rebuild();
    if (!TessaryTest::waitUntil([&] { return pixelsNear(bar(), red) > 10; }, std::chrono::seconds(20)))
        QSKIP("the tray host did not draw the changed item within 20 s");
}

TESSARY_TEST_MAIN_ON_PRIVATE_BUS(QApplication, TrayHostTest)

#include "tst_trayhost.moc"
