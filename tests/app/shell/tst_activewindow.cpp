#include "CoroutineTest.h"

#include "delivery/ActiveWindowDelivery.h"
#include "platform/XTestKeys.h"
#include "shell/OverlayPanel.h"
#include "shell/DesktopDelivery.h"
#include "shell/X11Desktop.h"
#include "DisplayReport.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Tessary;
using namespace std::chrono_literals;

namespace {

bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    process.write(input);
    process.closeWriteChannel();
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// The clipboard as another client reads it (this process may own it, so
// its events keep running meanwhile).
QString clipboardOfOthers()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000))
        return QString();
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// An editor of some toolkit in a process of its own: what it shows and the
// keys it received, as it prints them ("text …", "key <keysym> <state>"); an
// X terminal's text is what its shell wrote to a file.
class Editor {
public:
    Editor(const QString &toolkit, const QString &dir) : m_file(dir + QStringLiteral("/typed"))
    {
        QFile::remove(m_file);
        const QString editors = QFINDTESTDATA("editors") + QLatin1Char('/');
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                if (line.startsWith(QStringLiteral("text ")))
                    m_text = line.mid(5);
                else if (line.startsWith(QStringLiteral("key ")))
                    m_keys << line.mid(4);
            }
        });
        if (toolkit == "tk" || toolkit == "tk, another") {
            m_instance = toolkit == "tk" ? "tk-editor" : "tk-other-editor";
            m_endsWithItsInput = true;
            m_process.start("wish", {editors + "tk-editor.tcl", "-name", m_instance});
        } else if (toolkit == "terminal") {
            m_process.start("wish", {editors + "tk-editor.tcl", "-name", "gnome-terminal"});
            m_instance = "gnome-terminal";
            m_endsWithItsInput = true;
        } else if (toolkit == "gtk") {
            m_process.start("/usr/bin/python3", {editors + "gtk-editor.py"});
            m_instance = "gtk-editor";
        } else if (toolkit == "xterm") {
            m_process.start("xterm", {"-e", "sh", "-c", "stty -icanon -echo; exec cat > \"$0\"", m_file});
            m_instance = "xterm";
            m_terminal = true;
        } else if (toolkit == "qt") {
            m_process.start(QCoreApplication::applicationFilePath(), {"--editor", "-name", "qt-editor"});
            m_instance = "qt-editor";
        }
    }
    ~Editor()
    {
        // A Tk editor ends when its input does, and gives its name back to
        // the display's registry of Tk applications; one killed leaves its
        // name registered, and a later Tk whose client takes the same window
        // numbers (the X server hands them out again) takes "<name> #2" as
        // its class.
        m_process.closeWriteChannel();
        if (!m_endsWithItsInput || !m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
        // The X server drops an ended client's windows once it has seen its
        // connection close, which may be after the process is gone: until
        // then they are there to be found by their class, and the window
        // manager may still name one as active.
        (void)QTest::qWaitFor([this] { return windowsOfItsClass().isEmpty(); }, 10000);
    }

    // The editor's top-level once it is the active window and holds the
    // keyboard; until then, asks the window manager to activate it, as a
    // click on it would. The window manager names the active window before
    // the keyboard has moved (a client told to take the keyboard takes it
    // itself, later): a panel opened in between would see the keyboard
    // taken from it by the activation still under way.
    quint32 window() const
    {
        const quint32 active = X11Desktop::activeTopLevel();
        if (X11Desktop::windowClass(active).first == m_instance && X11Desktop::focusedTopLevel() == active)
            return active;
        QProcess xdotool;
        xdotool.start("xdotool", {"search", "--onlyvisible", "--classname", "^" + m_instance + "$", "windowactivate"});
        xdotool.waitForFinished(2000);
        return 0;
    }
    QString text() const
    {
        if (!m_terminal)
            return m_text;
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QStringList keys() const { return m_keys; }

    // What window() saw: the active window and the one with the keyboard,
    // against the editor's class and windows.
    QString seen() const
    {
        const quint32 active = X11Desktop::activeTopLevel();
        const quint32 focused = X11Desktop::focusedTopLevel();
        return QStringLiteral("waited for the editor « %1 » to be active with the keyboard; active: 0x%2 « %3 », "
                              "keyboard in 0x%4 « %5 »; windows of its class: %6; its process: %7")
            .arg(m_instance)
            .arg(active, 0, 16)
            .arg(X11Desktop::windowClass(active).first)
            .arg(focused, 0, 16)
            .arg(X11Desktop::windowClass(focused).first)
            .arg(QString::fromUtf8(windowsOfItsClass()).replace(QLatin1Char('\n'), QLatin1Char(' ')))
            .arg(m_process.state() == QProcess::Running ? QStringLiteral("running")
                                                        : QStringLiteral("ended: ") + m_process.errorString());
    }

    // The windows at the X server whose class names this editor, mapped or not.
    QByteArray windowsOfItsClass() const
    {
        QProcess xdotool;
        xdotool.start("xdotool", {"search", "--classname", "^" + m_instance + "$"});
        xdotool.waitForFinished(5000);
        return xdotool.readAllStandardOutput().trimmed();
    }

private:
    QProcess m_process;
    QString m_file;
    QString m_instance;
    bool m_terminal = false;
    bool m_endsWithItsInput = false;
    QString m_text;
    QStringList m_keys;
};

} // namespace

// The keyboard handed back by the overlay panel to editors of other toolkits
// (Tk, GTK, xterm, another Qt process) under Xvfb and openbox, and the
// dictated text pasted into them through XTest: with the switch on the text
// arrives (never the clipboard's older content), with it off nothing is
// typed, a terminal gets Ctrl+Maj+V, a held modifier delays or cancels the
// paste, and Tessary's own windows never receive it.
class ActiveWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void keyboardComesBackAndTheTextArrives_data();
    void keyboardComesBackAndTheTextArrives();
    void heldModifierDelaysOrCancels();
    void focusMovedMeanwhileNeverGetsTheKeys();
    void followingDictationIsSetApart();
    void ownWindowIsNeverPastedInto();

private:
    // Opens the panel over the active window, copies `text` as the
    // application does, and lets the panel give the keyboard back.
    void copyAndGiveBack(const QString &text);
    QString log() const;

    QTemporaryDir m_home;
    std::unique_ptr<OverlayPanel> m_panel;
    std::unique_ptr<ActiveWindowDelivery> m_delivery;
    bool m_enabled = false;
};

void ActiveWindowTest::initTestCase()
{
    QVERIFY(X11Desktop::available());
    qputenv("XDG_STATE_HOME", m_home.filePath("state").toLocal8Bit());
    OverlayPanel::Content content{QStringLiteral("QtQuick"), QStringLiteral("Rectangle"),
                                  {{"implicitHeight", 150}, {"color", "transparent"}}};
    m_panel = std::make_unique<OverlayPanel>([] {}, content);
    m_delivery = std::make_unique<ActiveWindowDelivery>(DesktopDelivery::desktop([this] { return m_enabled; }, &sleepFor));
}

void ActiveWindowTest::cleanup()
{
    TessaryTest::reportOnFailure();
    if (m_panel->isVisible()) {
        m_panel->dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isVisible(), 5000);
    }
    run("setxkbmap", {"us"});
}

QString ActiveWindowTest::log() const
{
    QFile file(m_home.filePath("state/tessary/tessary.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void ActiveWindowTest::copyAndGiveBack(const QString &text)
{
    const quint32 before = X11Desktop::activeTopLevel();
    m_panel->present(true);
    if (!OverlayPanel::isOwnWindow(before))
        QTRY_COMPARE_WITH_TIMEOUT(X11Desktop::focusedTopLevel(), quint32(m_panel->window()->winId()), 10000);
    QCOMPARE(m_panel->previousWindow(), OverlayPanel::isOwnWindow(before) ? 0u : before);

    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    QSignalSpy returned(m_panel.get(), &OverlayPanel::keyboardReturned);
    m_panel->present(false); // copied: the island shows, the keyboard goes back
    if (m_panel->previousWindow()) {
        QTRY_COMPARE_WITH_TIMEOUT(returned.count(), 1, 5000);
        QCOMPARE(returned.first().first().toBool(), true);
        QCOMPARE(X11Desktop::focusedTopLevel(), m_panel->previousWindow());
    }
}

void ActiveWindowTest::keyboardComesBackAndTheTextArrives_data()
{
    QTest::addColumn<QString>("toolkit");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<bool>("typed");       // the text shows in the editor
    QTest::addColumn<QString>("pasteKey"); // the key the editor saw, when it reports keys
    QTest::newRow("Tk, switch off") << "tk" << "us" << false << false << "";
    QTest::newRow("Tk") << "tk" << "us" << true << true << "v 4";
    QTest::newRow("Tk, AZERTY") << "tk" << "fr" << true << true << "v 4";
    QTest::newRow("Tk, QWERTZ") << "tk" << "de" << true << true << "v 4";
    QTest::newRow("GTK, switch off") << "gtk" << "us" << false << false << "";
    QTest::newRow("GTK") << "gtk" << "us" << true << true << "";
    QTest::newRow("Qt") << "qt" << "us" << true << true << "";
    QTest::newRow("xterm") << "xterm" << "us" << true << true << "";
    QTest::newRow("xterm, switch off") << "xterm" << "us" << false << false << "";
    // A terminal (here by its WM_CLASS) gets Ctrl+Maj+V: V with Shift (1) and Control (4).
    QTest::newRow("a terminal") << "terminal" << "us" << true << false << "V 5";
}

void ActiveWindowTest::keyboardComesBackAndTheTextArrives()
{
    QFETCH(QString, toolkit);
    QFETCH(QString, layout);
    QFETCH(bool, paste);
    QFETCH(bool, typed);
    QFETCH(QString, pasteKey);
    m_enabled = paste;
    QVERIFY(run("setxkbmap", {layout}));
    // The clipboard holds something older, owned by another client.
    QVERIFY(run("xclip", {"-selection", "clipboard", "-i"}, "ancien contenu"));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardOfOthers(), QStringLiteral("ancien contenu"), 5000);

    Editor editor(toolkit, m_home.path());
    quint32 window = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((window = editor.window()) != 0, qPrintable(editor.seen()), 20000);

    const QString text = QStringLiteral("Bonjour à tous");
    copyAndGiveBack(text);
    QCOMPARE(m_panel->previousWindow(), window);
    const DeliveryOutcome outcome = TessaryTest::runCoroutine(
        m_delivery->deliver(text, DesktopDelivery::target(window, false), {}));
    QCOMPARE(outcome.skipped, paste ? std::optional<DeliverySkip>() : std::optional(DeliverySkip::switchedOff));
    if (typed)
        QTRY_COMPARE_WITH_TIMEOUT(editor.text(), text, 10000);
    if (!pasteKey.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(editor.keys().contains(pasteKey), 10000);
    QTest::qWait(300);
    QVERIFY2(!editor.text().contains(QStringLiteral("ancien")), qPrintable(editor.text()));
    if (!typed)
        QCOMPARE(editor.text(), QString());
    // Delivered or not, the text stays on the clipboard.
    QCOMPARE(clipboardOfOthers(), text);

    // Keys typed now reach the editor.
    QVERIFY(run("xdotool", {"type", "--delay", "20", "ok"}));
    QTRY_VERIFY_WITH_TIMEOUT(editor.text().endsWith(QStringLiteral("ok")), 10000);
    m_panel->dismiss();
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isVisible(), 5000);
    QCOMPARE(X11Desktop::focusedTopLevel(), window);
}

void ActiveWindowTest::heldModifierDelaysOrCancels()
{
    m_enabled = true;
    Editor editor("tk", m_home.path());
    quint32 window = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((window = editor.window()) != 0, qPrintable(editor.seen()), 20000);
    copyAndGiveBack(QStringLiteral("premier"));

    // Ctrl still down after a push-to-talk release: the paste waits for it.
    std::optional<DeliveryOutcome> outcome;
    // Named before the co_await: GCC 12 mishandles temporaries inside one.
    const std::optional<DeliveryTarget> target = DesktopDelivery::target(window, false);
    const std::stop_token unstoppable;
    auto deliver = [&](QString text) -> QCoro::Task<void> {
        outcome = co_await m_delivery->deliver(text, target, unstoppable);
    };
    QVERIFY(run("xdotool", {"keydown", "ctrl"}));
    auto first = deliver(QStringLiteral("premier"));
    QTest::qWait(400);
    QVERIFY(!outcome);
    QCOMPARE(editor.text(), QString());
    QVERIFY(run("xdotool", {"keyup", "ctrl"}));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000);
    QVERIFY(outcome->pasted());
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QStringLiteral("premier"), 10000);

    // Held for over a second: nothing is typed, and the log says why.
    outcome.reset();
    QGuiApplication::clipboard()->setText(QStringLiteral("second"));
    QVERIFY(run("xdotool", {"keydown", "ctrl"}));
    auto second = deliver(QStringLiteral("second"));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000);
    QVERIFY(run("xdotool", {"keyup", "ctrl"}));
    QCOMPARE(outcome->skipped, std::optional(DeliverySkip::keysHeld));
    QTest::qWait(300);
    QCOMPARE(editor.text(), QStringLiteral("premier"));
    QVERIFY(log().contains(ActiveWindowDelivery::reason(DeliverySkip::keysHeld)));
}

void ActiveWindowTest::focusMovedMeanwhileNeverGetsTheKeys()
{
    // Another client asks for the keyboard to go to another window in the
    // very instant the keys are sent for the window dictated for, that is
    // while the sender checks that window still has it: the keys reach the
    // window that was checked, and the move takes effect only after them.
    // One after the other: an editor mapped while the other is activated
    // would take the keyboard from it.
    Editor dictatedFor("tk", m_home.path());
    QTRY_VERIFY2_WITH_TIMEOUT(dictatedFor.window() != 0, qPrintable(dictatedFor.seen()), 20000);
    Editor other("tk, another", m_home.path());
    quint32 otherWindow = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((otherWindow = other.window()) != 0, qPrintable(other.seen()), 20000);
    const QString switcher = QFINDTESTDATA("editors/focus-switch.py");
    for (int run = 0; run < 5; ++run) {
        quint32 window = 0;
        QTRY_VERIFY2_WITH_TIMEOUT((window = dictatedFor.window()) != 0, qPrintable(dictatedFor.seen()), 20000);
        const QString text = QStringLiteral("essai %1 ").arg(run);
        copyAndGiveBack(text);
        // Connected first: a grabbed server takes no new client.
        QProcess mover;
        mover.start("/usr/bin/python3", {switcher, QString::number(otherWindow)});
        const auto said = [&mover] {
            while (!mover.canReadLine() && mover.waitForReadyRead(10000)) {
            }
            return mover.readLine().trimmed();
        };
        QCOMPARE(said(), QByteArray("ready"));
        bool moveSent = false;
        const KeysSent sent = XTestKeys::send(PasteKeys::controlV, [&] {
            // Its request reaches the server (which holds it) before the
            // focus is read.
            mover.write("\n");
            moveSent = said() == "sent";
            return X11Desktop::focusedTopLevel() == window;
        });
        QVERIFY(moveSent);
        QCOMPARE(sent, KeysSent::sent);
        QVERIFY(mover.waitForFinished(10000));
        QCOMPARE(X11Desktop::focusedTopLevel(), otherWindow); // the move did happen, after
        QTRY_VERIFY_WITH_TIMEOUT(dictatedFor.text().contains(text), 10000);
        m_panel->dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isVisible(), 5000);
    }
    QTest::qWait(300);
    QCOMPARE(other.text(), QString());
    QVERIFY2(other.keys().isEmpty(), qPrintable(other.keys().join(", ")));
}

// Two dictations pasted one after the other into one Tk field: a space
// between them, and none before the first (the field was empty); the
// clipboard then holds the second as it was pasted.
void ActiveWindowTest::followingDictationIsSetApart()
{
    m_enabled = true;
    Editor editor("tk", m_home.path());
    quint32 window = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((window = editor.window()) != 0, qPrintable(editor.seen()), 20000);
    for (const QString &sentence : {QStringLiteral("…young man."), QStringLiteral("Even at that…")}) {
        const QString before = editor.text();
        copyAndGiveBack(sentence);
        QCOMPARE(m_panel->previousWindow(), window);
        const DeliveryOutcome outcome =
            TessaryTest::runCoroutine(m_delivery->deliver(sentence, DesktopDelivery::target(window, false), {}));
        QVERIFY(outcome.pasted());
        QTRY_VERIFY_WITH_TIMEOUT(editor.text().endsWith(sentence) && editor.text() != before, 10000);
        m_panel->dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isVisible(), 5000);
    }
    QCOMPARE(editor.text(), QStringLiteral("…young man. Even at that…"));
    QCOMPARE(clipboardOfOthers(), QStringLiteral(" Even at that…"));
}

void ActiveWindowTest::ownWindowIsNeverPastedInto()
{
    m_enabled = true;
    // The editors of the earlier cases are gone: let the window manager
    // settle its active window first.
    QTest::qWait(500);
    QLineEdit own;
    own.show();
    own.activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(X11Desktop::activeTopLevel(), quint32(own.winId()), 10000);
    copyAndGiveBack(QStringLiteral("à personne"));
    QVERIFY(m_panel->openedOverOwnWindow());
    QCOMPARE(m_panel->previousWindow(), 0u);
    const DeliveryOutcome outcome = TessaryTest::runCoroutine(m_delivery->deliver(
        QStringLiteral("à personne"), DesktopDelivery::target(m_panel->previousWindow(), m_panel->openedOverOwnWindow()),
        {}));
    QCOMPARE(outcome.skipped, std::optional(DeliverySkip::ownWindow));
    QTest::qWait(300);
    QCOMPARE(own.text(), QString());
}

// `--editor`: the Qt editor of another process.
int editorMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLineEdit editor;
    QObject::connect(&editor, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("text %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    editor.setWindowTitle(QStringLiteral("Qt editor"));
    editor.show();
    return app.exec();
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--editor") == 0)
        return editorMain(argc, argv);
    QApplication app(argc, argv);
    ActiveWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_activewindow.moc"
