#include "DelegateStandIns.h"
#include "FakeSleep.h"
#include "LoopbackHttpServer.h"
#include "PrivateHome.h"

#include "preferences/PreferencesConstants.h"
#include "shell/AppDelegate.h"
#include "shell/AppWindow.h"
#include "shell/WindowHosting.h"
#include "support/SettingsFile.h"
#include "windows/OnboardingModel.h"
#include "windows/ShortcutRecorder.h"
#include "DisplayReport.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace Tessary;
namespace Modifier = PreferencesConstants::Modifier;

namespace {

const Shortcut controlAltD{2, Modifier::control | Modifier::option, QStringLiteral("D")};

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Another X client trying to grab a combination: true when it got it (so
// this application does not hold it). It lets go at once.
bool freeForOthers(const QString &keysym, const QString &modifiers)
{
    QProcess grabber;
    grabber.start(QStringLiteral(TESSARY_TEST_GRABBER), {keysym, modifiers});
    if (!grabber.waitForReadyRead(10000))
        return false;
    const bool grabbed = grabber.readLine().trimmed() == "grabbed";
    grabber.closeWriteChannel();
    grabber.waitForFinished(10000);
    return grabbed;
}

QQuickItem *item(AppWindow *window, const char *name)
{
    return window->rootObject() ? window->rootObject()->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

// A real click of the pointer on `target`, once the window has drawn a frame
// (shown again, or changed, its layouts have then placed their items where
// the X server shows them).
void click(AppWindow *window, QQuickItem *target)
{
    QVERIFY(target);
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    window->update();
    QTRY_VERIFY(!frames.isEmpty());
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QVERIFY(xdotool({"mousemove", "--window", QString::number(window->winId()), QString::number(centre.x()),
                     QString::number(centre.y()), "click", "1"}));
}

// Whether the window's frame is centred on its screen's work area (the
// window manager adds its title bar above the content).
bool centred(AppWindow *window)
{
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    return qAbs(frame.center().x() - area.center().x()) <= 2 && qAbs(frame.center().y() - area.center().y()) <= 40;
}

} // namespace

// The two windows in a running delegate, on a real X server with a window
// manager: hosting (one window each, kept when closed, centred, focused),
// the onboarding's steps, and recording a shortcut with real key presses and
// real global grabs.
class WindowsTest : public QObject {
    Q_OBJECT
public:
    static void initMain() { QCoreApplication::setApplicationName(QStringLiteral("Tessary")); }
private Q_SLOTS:
    void cleanup() { TessaryTest::reportOnFailure(); }
    void initTestCase();
    void cleanupTestCase();
    void onboardingWindowKeepsItsStep();
    void settingsRecordsAShortcut();
    void takenCombinationKeepsTheOldOne();
    void closingWhileRecordingGivesTheOldShortcutBack();
    void windowsStayLightUnderADarkTheme();
    void settingsTurnTheHistoryOffAndClearIt();
    void settingsStartTessaryWithTheSession();
    void settingsChooseTheMicrophoneWhoseBarHearsIt();
    void windowGeometryFitsTheWorkArea_data();
    void windowGeometryFitsTheWorkArea();
    void windowTallerThanItsScreenFitsIt();
    void settingsScrollInAShortWindow();
    void backgroundClickLeavesTheWindowInPlace();

private:
    TessaryTest::PrivateHome m_home;
    TessaryTest::FakeSleep m_clock;
    // The account's backend: it answers, so « Se connecter » opens the browser.
    TessaryTest::LoopbackHttpServer m_backend;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<WindowHosting> m_windows;
    QList<QUrl> m_opened;
};

void WindowsTest::initTestCase()
{
    m_home.useHere();
    // A dark desktop theme.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(45, 45, 45));
    dark.setColor(QPalette::ButtonText, Qt::white);
    QGuiApplication::setPalette(dark);

    AppDelegate::Options options = TessaryTest::standInDelegateOptions(&m_clock);
    options.openURL = [this](const QUrl &url) { m_opened << url; };
    m_backend.responder = [](const TessaryTest::RecordedRequest &) { return TessaryTest::CannedResponse{200, {}}; };
    m_delegate = std::make_unique<AppDelegate>(
        QVariantMap{{"TessaryAppBaseURL", m_backend.baseUrl().toString()}}, options);
    QVERIFY(m_delegate->preferences().resumeShortcut()); // Ctrl+Alt+Space, grabbed for real
    m_windows = std::make_unique<WindowHosting>(*m_delegate);
}

void WindowsTest::cleanupTestCase()
{
    m_windows.reset();
    m_delegate.reset();
}

void WindowsTest::onboardingWindowKeepsItsStep()
{
    QVERIFY(!m_windows->onboarding());
    m_windows->bringOnboardingForward(); // never made: nothing appears
    QVERIFY(!m_windows->onboarding());

    m_windows->showOnboarding();
    AppWindow *window = m_windows->onboarding();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    QCOMPARE(window->size(), QSize(720, 500));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(window->title().isEmpty());
    // Task switchers name it by its class and show the application's icon.
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window->winId()), "WM_CLASS", "_NET_WM_ICON"});
    QVERIFY(xprop.waitForFinished(10000));
    const QByteArray properties = xprop.readAllStandardOutput();
    QVERIFY2(properties.contains("\"Tessary\"") && properties.contains("_NET_WM_ICON(CARDINAL)"), properties.left(300));
    QTRY_VERIFY_WITH_TIMEOUT(centred(window), 10000);

    // Return is the primary button: three steps forward, then the login.
    OnboardingModel *model = m_windows->onboardingModel();
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(model->step(), 1);
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(model->step(), 2);
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(model->step(), 3);
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().path(), QStringLiteral("/connect"));
    QCOMPARE(model->loginName(), QStringLiteral("waitingForBrowser"));

    // Closed, it is only hidden; a callback brings nothing back; reopened it
    // is the same window at the same step.
    window->close();
    QTRY_VERIFY(!window->isVisible());
    m_windows->bringOnboardingForward();
    QVERIFY(!window->isVisible());
    m_windows->showOnboarding();
    QCOMPARE(m_windows->onboarding(), window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    QCOMPARE(model->step(), 3);
    QVERIFY(item(window, "backButton")->isVisible());
    window->close();
    QTRY_VERIFY(!window->isVisible());

    // « Se connecter… » (to link it again) opens it at the account step, wherever it was left.
    model->back();
    model->back();
    QCOMPARE(model->step(), 1);
    m_windows->showAccountStep();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    QCOMPARE(model->step(), OnboardingModel::connectStep);
    window->close();
    QTRY_VERIFY(!window->isVisible());
}

void WindowsTest::settingsRecordsAShortcut()
{
    m_windows->showSettings();
    AppWindow *window = m_windows->settings();
    QVERIFY(window);
    m_windows->showSettings(); // twice: still one window
    QCOMPARE(m_windows->settings(), window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    QCOMPARE(window->size(), QSize(1072, 830));
    QTRY_VERIFY_WITH_TIMEOUT(centred(window), 10000);
    QVERIFY(!freeForOthers("space", "control+mod1"));

    ShortcutRecorder *recorder = m_windows->recorder();
    QQuickItem *change = item(window, "changeButton");
    QVERIFY(change);
    QVERIFY(!item(window, "resetButton")->isVisible());
    click(window, change);
    QTRY_VERIFY(recorder->recording());
    QVERIFY(item(window, "hint")->isVisible());
    // The current shortcut is released while recording, so it could be recorded again.
    QVERIFY(freeForOthers("space", "control+mod1"));

    QVERIFY(xdotool({"key", "ctrl+alt+d"}));
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->preferences().shortcut(), controlAltD, 10000);
    QVERIFY(!recorder->recording());
    QCOMPARE(item(window, "message")->property("text").toString(), "Nouveau raccourci : " + controlAltD.title() + ".");
    QVERIFY(item(window, "resetButton")->isVisible());
    // Stored as text a person can read.
    QFile defaults(m_home.filePath("XDG_CONFIG_HOME/tessary/defaults.json"));
    QVERIFY(defaults.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(defaults.readAll()).object().value("dictationShortcut").toString(),
             QStringLiteral("Ctrl+Alt+D"));

    // The paste switch: off at first, stored at once when clicked (once the
    // message line has pushed the cards down).
    QTest::qWait(300);
    QQuickItem *pasteSwitch = item(window, "pasteCard")->findChild<QQuickItem *>(QStringLiteral("switch"));
    QVERIFY(!m_delegate->preferences().pasteIntoActiveWindow());
    click(window, pasteSwitch);
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->preferences().pasteIntoActiveWindow(), 10000);
    QCOMPARE(SettingsFile(defaults.fileName()).boolValue("pasteIntoActiveWindow"), std::optional(true));
    click(window, pasteSwitch);
    QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->preferences().pasteIntoActiveWindow(), 10000);

    // The new combination is the dictation's; the old one is free.
    QVERIFY(!freeForOthers("d", "control+mod1"));
    QVERIFY(freeForOthers("space", "control+mod1"));
    QSignalSpy phases(m_delegate.get(), &AppDelegate::phaseHandled);
    QVERIFY(xdotool({"key", "ctrl+alt+d"}));
    QTRY_VERIFY_WITH_TIMEOUT(!phases.isEmpty(), 10000);
}

void WindowsTest::takenCombinationKeepsTheOldOne()
{
    AppWindow *window = m_windows->settings();
    ShortcutRecorder *recorder = m_windows->recorder();
    // Another client holds Ctrl+Alt+K with NumLock on: the key still reaches
    // the window, but the application cannot take every variant of it.
    QProcess holder;
    holder.start(QStringLiteral(TESSARY_TEST_GRABBER), {"k", "control+mod1+mod2"});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("grabbed"));

    m_windows->showSettings();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    click(window, item(window, "changeButton"));
    QTRY_VERIFY(recorder->recording());
    QVERIFY(xdotool({"key", "ctrl+alt+k"}));
    QTRY_VERIFY_WITH_TIMEOUT(!recorder->recording(), 10000);
    const Shortcut controlAltK{40, Modifier::control | Modifier::option, QStringLiteral("K")};
    QCOMPARE(item(window, "message")->property("text").toString(),
             controlAltK.title() + " est déjà pris par le système ou une autre app. L’ancien raccourci est conservé.");
    QCOMPARE(m_delegate->preferences().shortcut(), controlAltD);
    QVERIFY(!freeForOthers("d", "control+mod1"));
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));

    // A key alone asks for a modifier and ends the recording.
    click(window, item(window, "changeButton"));
    QTRY_VERIFY(recorder->recording());
    QVERIFY(xdotool({"key", "shift+a"}));
    QTRY_VERIFY_WITH_TIMEOUT(!recorder->recording(), 10000);
    QVERIFY(recorder->messageText().startsWith(QStringLiteral("Ajoute Ctrl, Alt ou Super")));
    QCOMPARE(m_delegate->preferences().shortcut(), controlAltD);
    QVERIFY(!freeForOthers("d", "control+mod1"));
}

void WindowsTest::closingWhileRecordingGivesTheOldShortcutBack()
{
    AppWindow *window = m_windows->settings();
    ShortcutRecorder *recorder = m_windows->recorder();
    m_windows->showSettings();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    click(window, item(window, "changeButton"));
    QTRY_VERIFY(recorder->recording());
    QVERIFY(freeForOthers("d", "control+mod1"));

    window->close();
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(!recorder->recording());
    QVERIFY(!freeForOthers("d", "control+mod1"));

    m_windows->showSettings();
    QCOMPARE(m_windows->settings(), window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    QVERIFY(!item(window, "hint")->isVisible());
    QCOMPARE(item(window, "changeButton")->property("text").toString(), QStringLiteral("Changer le raccourci"));
    QSignalSpy phases(m_delegate.get(), &AppDelegate::phaseHandled);
    QVERIFY(xdotool({"key", "ctrl+alt+d"}));
    QTRY_VERIFY_WITH_TIMEOUT(!phases.isEmpty(), 10000);
}

void WindowsTest::windowsStayLightUnderADarkTheme()
{
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window), QColor(30, 30, 30));
    for (AppWindow *window : {m_windows->settings(), m_windows->onboarding()}) {
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(), 10000);
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        // A corner of the background: the light grey token, not the theme's.
        const QColor corner = image.pixelColor(4, image.height() - 4);
        QVERIFY2(corner.lightness() > 200, qPrintable(corner.name()));
        QCOMPARE(corner, window->rootObject()->property("color").value<QColor>());
        window->close();
    }
}

void WindowsTest::settingsTurnTheHistoryOffAndClearIt()
{
    HistoryEntry entry;
    entry.text = "Une dictée gardée";
    entry.transcript = "une dictée gardée";
    QVERIFY(m_delegate->history().record(entry) > 0);
    QVERIFY(m_delegate->history().record(entry) > 0);
    m_windows->showSettings();
    AppWindow *window = m_windows->settings();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    QQuickItem *toggle = item(window, "historySwitch");
    QVERIFY(toggle && toggle->property("on").toBool());

    click(window, toggle);
    QTRY_VERIFY(!m_delegate->preferences().keepHistory());
    QFile defaults(m_home.filePath("XDG_CONFIG_HOME/tessary/defaults.json"));
    QVERIFY(defaults.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(defaults.readAll()).object().value("keepHistory"), QJsonValue(false));
    QCOMPARE(m_delegate->history().record(entry), 0);
    QCOMPARE(m_delegate->history().latest(10).size(), 2); // kept until cleared

    // Asked first, with the real count (plural, then singular); « Annuler » keeps everything.
    QVERIFY(!item(window, "historyMessage")->isVisible());
    click(window, item(window, "clearHistoryButton"));
    QTRY_VERIFY(item(window, "clearConfirmation")->isVisible());
    QCOMPARE(item(window, "clearQuestion")->property("text").toString(),
             QStringLiteral("Effacer les 2 dictées ? Les tâches non envoyées seront perdues."));
    click(window, item(window, "cancelClearButton"));
    QTRY_VERIFY(!item(window, "clearConfirmation")->isVisible());
    QCOMPARE(m_delegate->history().latest(10).size(), 2);
    click(window, item(window, "clearHistoryButton"));
    QTRY_VERIFY(item(window, "clearConfirmation")->isVisible());
    click(window, item(window, "confirmClearButton"));
    QTRY_VERIFY(m_delegate->history().latest(10).isEmpty());
    QVERIFY(!item(window, "clearConfirmation")->isVisible());
    QVERIFY(item(window, "historyMessage")->isVisible());
    click(window, toggle);
    QTRY_VERIFY(m_delegate->preferences().keepHistory());

    // One entry: the question in the singular.
    QVERIFY(m_delegate->history().record(entry) > 0);
    click(window, item(window, "clearHistoryButton"));
    QTRY_VERIFY(item(window, "clearConfirmation")->isVisible());
    QCOMPARE(item(window, "clearQuestion")->property("text").toString(),
             QStringLiteral("Effacer la dictée ? Les tâches non envoyées seront perdues."));
    click(window, item(window, "confirmClearButton"));
    QTRY_VERIFY(m_delegate->history().latest(10).isEmpty());
}

// The « Microphone » choice lists the sound server's sources as they come
// and go (monitors too), stores the one chosen by its name, and the bar
// beside it moves with what that source hears, listening only while the
// window is open.
void WindowsTest::settingsChooseTheMicrophoneWhoseBarHearsIt()
{
    const auto pactl = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    // The recording streams of clients (the bar's), not the server's own.
    const auto recordingStreams = [&] {
        return int(pactl({"list", "short", "source-outputs"}).count(QStringLiteral("protocol-native")));
    };
    m_windows->showSettings();
    AppWindow *window = m_windows->settings();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    QQuickItem *choice = item(window, "microphoneChoice");
    QVERIFY(choice);
    QCOMPARE(choice->property("currentText").toString(), QStringLiteral("Par défaut"));

    // An output appears: its monitor is offered under its description.
    QString sink = pactl({"load-module", "module-null-sink", "sink_name=desk_sink", "rate=48000", "channels=1",
                          "sink_properties=device.description=Bureau"});
    QVERIFY(!sink.isEmpty());
    QProcess clocking;
    clocking.start("pacat", {"-p", "-d", "desk_sink", "--latency-msec=20", "--format=s16le", "--rate=48000",
                             "--channels=1", "/dev/zero"});
    QVERIFY(clocking.waitForStarted());
    auto cleanup = qScopeGuard([&] {
        clocking.kill();
        clocking.waitForFinished();
        if (!sink.isEmpty())
            pactl({"unload-module", sink});
        m_delegate->preferences().setMicrophone({});
    });
    const QString monitor = QStringLiteral("Monitor of Bureau");
    QTRY_VERIFY_WITH_TIMEOUT(choice->property("model").toStringList().contains(monitor), 10000);
    const int index = int(choice->property("model").toStringList().indexOf(monitor));
    QVERIFY(QMetaObject::invokeMethod(choice, "activated", Q_ARG(int, index)));
    QCOMPARE(m_delegate->preferences().microphone(), QStringLiteral("desk_sink.monitor"));
    QCOMPARE(choice->property("currentText").toString(), monitor);
    QFile defaults(m_home.filePath("XDG_CONFIG_HOME/tessary/defaults.json"));
    QVERIFY(defaults.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(defaults.readAll()).object().value("microphone"),
             QJsonValue("desk_sink.monitor"));

    // Silence leaves the bar empty; a tone played into the output fills it.
    QQuickItem *bar = item(window, "settingsLevel");
    QQuickItem *fill = bar->findChild<QQuickItem *>(QStringLiteral("levelFill"));
    QVERIFY(fill);
    QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 1, 10000);
    QVERIFY(!fill->isVisible());
    const QString tone = m_home.filePath("tone.wav");
    QCOMPARE(QProcess::execute("sox", {"-n", "-r", "48000", "-b", "16", "-c", "1", tone, "synth", "4", "sine", "440",
                                       "vol", "0.5"}),
             0);
    QProcess speaking;
    speaking.start("paplay", {"-d", "desk_sink", tone});
    QVERIFY(speaking.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(fill->isVisible() && fill->width() > 0.6 * bar->width(), 10000);
    speaking.kill();
    speaking.waitForFinished();

    // Gone from the server: still shown as chosen, marked; the window closed, nothing listens.
    clocking.kill();
    clocking.waitForFinished();
    pactl({"unload-module", std::exchange(sink, {})});
    QTRY_COMPARE_WITH_TIMEOUT(choice->property("currentText").toString(),
                              QStringLiteral("desk_sink.monitor (débranché)"), 10000);
    window->close();
    QTRY_VERIFY(!window->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 0, 10000);
}

// The switch writes the user's autostart entry for this executable, removes
// it, and shows what the desktop's own session settings did meanwhile.
void WindowsTest::settingsStartTessaryWithTheSession()
{
    m_windows->showSettings();
    AppWindow *window = m_windows->settings();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    QQuickItem *card = item(window, "autostartCard");
    QVERIFY(card);
    QQuickItem *toggle = card->findChild<QQuickItem *>(QStringLiteral("switch"));
    QVERIFY(toggle && !toggle->property("on").toBool());

    const QString entry = m_home.filePath("XDG_CONFIG_HOME/autostart/ai.zarvik.tessary.dev.desktop");
    click(window, toggle);
    QTRY_VERIFY(toggle->property("on").toBool());
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    file.close();
    QVERIFY2(contents.contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n"), contents);

    // Turned off by the desktop while the window is closed: shown off when it opens again.
    window->close();
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    m_windows->showSettings();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    QVERIFY(!toggle->property("on").toBool());

    click(window, toggle);
    QTRY_VERIFY(toggle->property("on").toBool());
    QVERIFY(m_delegate->preferences().launchAtLogin());
    click(window, toggle);
    QTRY_VERIFY(!toggle->property("on").toBool());
    QVERIFY(!QFile::exists(entry));
}

// The window's place on its first showing, framed by a 30-pixel title bar
// and 4-pixel borders: its content's size where it fits, else the room the
// work area has, with the frame inside the area.
void WindowsTest::windowGeometryFitsTheWorkArea_data()
{
    QTest::addColumn<QSize>("content");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("fitting, centred") << QSize(560, 830) << QRect(0, 0, 1920, 1080) << QRect(679, 124, 560, 830);
    QTest::newRow("exactly fitting") << QSize(560, 830) << QRect(100, 0, 568, 864) << QRect(104, 30, 560, 830);
    QTest::newRow("taller, under a panel") << QSize(560, 830) << QRect(0, 28, 1366, 740) << QRect(402, 58, 560, 706);
    QTest::newRow("wider") << QSize(720, 500) << QRect(0, 0, 600, 800) << QRect(4, 149, 592, 500);
    QTest::newRow("taller and wider") << QSize(720, 500) << QRect(0, 0, 640, 480) << QRect(4, 30, 632, 446);
}

void WindowsTest::windowGeometryFitsTheWorkArea()
{
    QFETCH(QSize, content);
    QFETCH(QRect, area);
    QFETCH(QRect, geometry);
    const QMargins frame(4, 30, 4, 4);
    QCOMPARE(fittedWindowGeometry(content, area, frame), geometry);
    QVERIFY(area.contains(geometry.marginsAdded(frame)));
}

// A real window taller than its screen, under the window manager: it fits
// the work area, frame included, and keeps a fixed size.
void WindowsTest::windowTallerThanItsScreenFitsIt()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QQmlEngine engine;
    AppWindow window(&engine, QSize(480, area.height() + 300));
    window.present();
    QTRY_VERIFY_WITH_TIMEOUT(window.isExposed() && !window.frameMargins().isNull(), 10000);
    QTRY_VERIFY2(area.contains(window.frameGeometry()), qPrintable(QDebug::toString(window.frameGeometry())));
    QCOMPARE(window.width(), 480);
    QVERIFY(window.height() < area.height());
    QCOMPARE(window.minimumSize(), window.size());
    QCOMPARE(window.maximumSize(), window.size());
}

// The settings in a window shorter than they are (as on a small screen):
// the wheel scrolls them to their last card, Tab brings a switch out of view
// into it, and the background still moves the window. At full size nothing
// scrolls.
void WindowsTest::settingsScrollInAShortWindow()
{
    m_windows->showSettings();
    AppWindow *window = m_windows->settings();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    QQuickItem *scroller = item(window, "scroller");
    QVERIFY(scroller);
    QVERIFY(!scroller->property("interactive").toBool());
    QVERIFY(!item(window, "scrollIndicator")->isVisible());

    const QSize full = window->size();
    const QSize shorter(full.width(), 420);
    const auto resize = [window](QSize size) {
        window->setMinimumSize(size);
        window->setMaximumSize(size);
        window->resize(size);
    };
    const auto restore = qScopeGuard([&] {
        resize(full);
        window->close();
    });
    resize(shorter);
    QTRY_COMPARE(window->rootObject()->height(), qreal(shorter.height()));
    QVERIFY(scroller->property("interactive").toBool());
    QVERIFY(item(window, "scrollIndicator")->isVisible());

    const auto inView = [window](QQuickItem *target) {
        const QRectF box = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        return box.top() >= 0 && box.bottom() <= window->height();
    };
    QQuickItem *history = item(window, "historySwitch");
    QVERIFY(!inView(history));
    for (int presses = 0; presses < 10 && !history->hasActiveFocus(); ++presses)
        QTest::keyClick(window, Qt::Key_Tab);
    QVERIFY(history->hasActiveFocus());
    QTRY_VERIFY(inView(history));

    // Back to the top, then the wheel down to the end.
    scroller->setProperty("contentY", 0);
    QQuickItem *last = item(window, "vocabulary");
    QVERIFY(!inView(last));
    QVERIFY(xdotool({"mousemove", "--window", QString::number(window->winId()), "280", "200", "click", "--repeat",
                     "12", "--delay", "30", "5"}));
    QTRY_VERIFY(inView(last));
    QTRY_VERIFY(!scroller->property("moving").toBool());
    QVERIFY(inView(last));

    // Pressed and dragged in the margin, the background moves the window
    // (the press handled while the button is still down).
    const QPoint before = window->framePosition();
    QProcess drag;
    drag.start(QStringLiteral("xdotool"), {"mousemove", "--window", QString::number(window->winId()), "10", "200",
                                            "mousedown", "1", "sleep", "0.5", "mousemove_relative", "--", "20", "15",
                                            "sleep", "0.3", "mousemove_relative", "--", "40", "30", "sleep", "0.5",
                                            "mouseup", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(drag.state() == QProcess::NotRunning, 10000);
    QCOMPARE(drag.exitCode(), 0);
    QTRY_VERIFY(window->framePosition() != before);
}

// A click on the background (a program's, its release at once) asks the
// window manager for no move, which would leave the window following the
// pointer; a drag asks for one. The requests are the _NET_WM_MOVERESIZE
// messages sent to the root window, watched by xev in the order sent.
void WindowsTest::backgroundClickLeavesTheWindowInPlace()
{
    m_windows->showSettings();
    AppWindow *window = m_windows->settings();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
    QProcess watcher;
    watcher.start(QStringLiteral("xev"), {"-root", "-event", "substructure"});
    QVERIFY(watcher.waitForStarted());
    auto stop = qScopeGuard([&] {
        watcher.kill();
        watcher.waitForFinished();
    });
    QByteArray seen;
    const auto moveRequests = [&] {
        seen += watcher.readAllStandardOutput();
        return seen.count("_NET_WM_MOVERESIZE");
    };
    // xev watches once it reports a window of ours being mapped.
    QWindow probe;
    probe.resize(10, 10);
    const auto watching = [&] {
        probe.setVisible(!probe.isVisible()); // until xev has started to watch
        seen += watcher.readAllStandardOutput();
        return seen.contains("MapNotify");
    };
    QTRY_VERIFY_WITH_TIMEOUT(watching(), 10000);
    probe.hide();
    QVERIFY(xdotool({"mousemove", "--window", QString::number(window->winId()), "10", "300"}));
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);

    // The click, then a move of the pointer that the window itself receives
    // (no window manager's grab), then a message of ours to the root
    // window: whatever the click asked for reaches xev before it.
    struct Motions : QObject {
        int seen = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseMove)
                ++seen;
            return false;
        }
    } motions;
    window->installEventFilter(&motions);
    QVERIFY(xdotool({"click", "1"}));
    QVERIFY(xdotool({"mousemove_relative", "--", "60", "40"}));
    QTRY_VERIFY_WITH_TIMEOUT(motions.seen > 0, 10000);
    window->removeEventFilter(&motions);
    QVERIFY(xdotool({"set_desktop", "0"}));
    QTRY_VERIFY_WITH_TIMEOUT((moveRequests(), seen.contains("_NET_CURRENT_DESKTOP")), 10000);
    QCOMPARE(seen.left(seen.indexOf("_NET_CURRENT_DESKTOP")).count("_NET_WM_MOVERESIZE"), 0);

    // Dragged, it asks for the move.
    QProcess drag;
    drag.start(QStringLiteral("xdotool"), {"mousedown", "1", "sleep", "0.3", "mousemove_relative", "--", "20", "15",
                                            "sleep", "0.3", "mousemove_relative", "--", "40", "30", "sleep", "0.3",
                                            "mouseup", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(drag.state() == QProcess::NotRunning, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(moveRequests() >= 1, 10000);
}

QTEST_MAIN(WindowsTest)

#include "tst_windows.moc"
