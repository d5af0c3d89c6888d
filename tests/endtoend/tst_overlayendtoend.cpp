#include "EndToEnd.h"
#include "LoopbackHttpServer.h"
#include "PrivateHome.h"
#include "DisplayReport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <optional>

namespace EndToEnd = TessaryTest::EndToEnd;

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The application's panel: a mapped override-redirect window of 560 × 560.
struct Panel {
    xcb_window_t window = 0;
    QRect geometry;
};

std::optional<Panel> findPanel()
{
    xcb_connection_t *c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return std::nullopt;
    std::optional<Panel> found;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        if (attributes && geometry && attributes->override_redirect
            && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry->width == 560 && geometry->height == 560)
            found = Panel{children[i], QRect(geometry->x, geometry->y, geometry->width, geometry->height)};
        free(attributes);
        free(geometry);
    }
    free(tree);
    return found;
}

// The height of the panel's input region: the island's outline.
int islandHeight(xcb_window_t window)
{
    xcb_connection_t *c = connection();
    xcb_shape_get_rectangles_reply_t *reply =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_INPUT), nullptr);
    QRect extents;
    if (reply) {
        const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            extents |= QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        free(reply);
    }
    return extents.height();
}

quint32 inputFocus()
{
    xcb_connection_t *c = connection();
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const quint32 focus = reply ? reply->focus : 0;
    free(reply);
    return focus;
}

QColor pixel(int x, int y)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, x, y, 1, 1).toImage().pixelColor(0, 0);
}

bool recording(qint64 pid)
{
    QProcess pactl;
    pactl.start("pactl", {"list", "source-outputs"});
    pactl.waitForFinished(5000);
    return pactl.readAllStandardOutput().contains(QStringLiteral("application.process.id = \"%1\"").arg(pid).toUtf8());
}

bool engineHealthy(const QString &stateDir)
{
    // The engine's log says it listens once it is up.
    QFile log(stateDir + "/tessary/moteur.log");
    return log.open(QIODevice::ReadOnly) && !log.readAll().isEmpty();
}

} // namespace

// The overlay of the real application on real parts (Xvfb with openbox,
// virtual microphone, the real engine, a stand-in `claude`, a loopback
// backend, the keyring holding a device token, the paste into the active
// window switched on): the panel opens at the top centre over a full-screen
// window, the review form of a task takes a typed title and Return, the
// backend receives it, the panel goes and the keyboard returns to the window
// that had it; a dictation lands in a Tk editor and on the clipboard, and the
// editor has the keyboard again while the island still shows.
class OverlayEndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { TessaryTest::reportOnFailure(); }
    void initTestCase();
    void cleanupTestCase();
    void taskDictationIsReviewedInThePanel();
    void dictationIsPastedIntoTheEditor();

private:
    int tessary(const QStringList &arguments);
    void answerWith(const QString &intent, const QString &title, const QString &text);
    // Starts a session, again while the engine still loads, until it records.
    void startSession();
    // Speaks into the microphone after the start cue, then stops the session.
    void speakAndStop();

    TessaryTest::PrivateHome m_home;
    TessaryTest::LoopbackHttpServer m_backend;
    QProcess m_app;
    QString m_speech;
    std::unique_ptr<QWidget> m_backdrop;
};

void OverlayEndToEndTest::initTestCase()
{
    // A full-screen window holds the keyboard before the session.
    m_backdrop = std::make_unique<QWidget>();
    m_backdrop->setStyleSheet("background: rgb(200, 30, 30)");
    m_backdrop->showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get(), 10000));
    m_backdrop->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(inputFocus(), quint32(m_backdrop->winId()), 10000);

    const QString service = "ai.zarvik.tessary.overlay-e2e";
    const QString executable = EndToEnd::install(m_home, {service, "tessary-overlay-e2e", m_backend.baseUrl()});
    QVERIFY(!executable.isEmpty());

    // The computer is linked: a device token in the keyring.
    QProcess store;
    store.start("secret-tool", {"store", "--label=Tessary", "service", service, "account", "api-token"});
    QVERIFY(store.waitForStarted());
    store.write("device-token");
    store.closeWriteChannel();
    QVERIFY(store.waitForFinished(10000));
    QCOMPARE(store.exitCode(), 0);

    // A backend that knows the token: the account checks list no task (so the
    // account is linked and no onboarding window takes the keyboard), and a
    // created task gets its id.
    m_backend.responder = [](const TessaryTest::RecordedRequest &request) -> TessaryTest::CannedResponse {
        if (request.method == "POST")
            return {201, R"({"id":"t1"})"};
        return {200, "[]"};
    };

    // The stand-in analysis tool answers what the test case asks for (a task
    // at first).
    QVERIFY(EndToEnd::writeStandInClaude(m_home, "cat \"$HOME/analysis.json\"\n"));
    answerWith("create_task", "Titre propose", "null");
    // Dictations are pasted into the active window.
    QDir().mkpath(m_home.filePath("XDG_CONFIG_HOME/tessary"));
    QFile defaults(m_home.filePath("XDG_CONFIG_HOME/tessary/defaults.json"));
    QVERIFY(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"pasteIntoActiveWindow": true})");
    defaults.close();

    m_speech = m_home.filePath("speech.wav");
    QVERIFY(EndToEnd::writeSpeech(m_speech));

    m_app.setProcessEnvironment(m_home.environment());
    m_app.setProcessChannelMode(QProcess::ForwardedChannels);
    m_app.start(executable);
    QVERIFY(m_app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(engineHealthy(m_home.filePath("XDG_STATE_HOME")), 30000);
    QVERIFY(!findPanel()); // hidden at rest
}

void OverlayEndToEndTest::cleanupTestCase()
{
    if (m_app.state() != QProcess::NotRunning) {
        m_app.terminate();
        if (!m_app.waitForFinished(15000))
            m_app.kill();
    }
}

void OverlayEndToEndTest::answerWith(const QString &intent, const QString &title, const QString &text)
{
    QFile answer(m_home.filePath("analysis.json"));
    QVERIFY(answer.open(QIODevice::WriteOnly));
    answer.write(QStringLiteral(R"({"type":"result","is_error":false,"structured_output":{"intent":"%1","title":"%2",)"
                                R"("client":null,"due_date":null,"status":"todo","text":%3}})")
                     .arg(intent, title, text)
                     .toUtf8());
}

void OverlayEndToEndTest::startSession()
{
    // The engine may still be loading: a session started too early fails
    // and is closed with Escape until one records.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (recording(m_app.processId()))
                return true;
            tessary({"--cancel"});
            tessary({"--toggle"});
            return QTest::qWaitFor([&] { return recording(m_app.processId()); }, 1500);
        }(),
        60000);
}

void OverlayEndToEndTest::speakAndStop()
{
    QTest::qWait(1000); // the start cue, which the recording skips
    QCOMPARE(QProcess::execute("paplay", {"-d", "vmic_sink", m_speech}), 0);
    QTest::qWait(300);
    QCOMPARE(tessary({"--toggle"}), 0);
}

int OverlayEndToEndTest::tessary(const QStringList &arguments)
{
    return EndToEnd::runBeside(m_app, arguments);
}

void OverlayEndToEndTest::taskDictationIsReviewedInThePanel()
{
    startSession();

    // Listening: the panel at the top centre, its island drawn over the
    // full-screen window.
    std::optional<Panel> panel;
    QTRY_VERIFY_WITH_TIMEOUT((panel = findPanel()).has_value(), 10000);
    QCOMPARE(panel->geometry, QRect(960 - 280, 0, 560, 560));
    QTRY_VERIFY_WITH_TIMEOUT(pixel(960, 5).value() < 20, 10000);
    QVERIFY(pixel(960, 540).red() > 150); // below the island, the full-screen window
    QTRY_COMPARE_WITH_TIMEOUT(inputFocus(), quint32(panel->window), 10000);

    speakAndStop();

    // Review: the island grows to the form.
    QTRY_VERIFY_WITH_TIMEOUT(islandHeight(panel->window) > 250, 60000);
    QTest::qWait(500);
    QCOMPARE(QProcess::execute("xdotool", {"key", "ctrl+a"}), 0);
    QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", "Nouveau titre"}), 0);
    QCOMPARE(QProcess::execute("xdotool", {"key", "Return"}), 0);

    const auto posted = [&]() -> std::optional<QJsonObject> {
        for (const TessaryTest::RecordedRequest &request : m_backend.requests()) {
            if (request.method == "POST" && request.target == "/api/tasks")
                return QJsonDocument::fromJson(request.body).object();
        }
        return std::nullopt;
    };
    QTRY_VERIFY_WITH_TIMEOUT(posted().has_value(), 20000);
    QCOMPARE(posted()->value("title").toString(), "Nouveau titre");

    // Saved, then back at rest: the panel goes and the keyboard returns.
    QTRY_VERIFY_WITH_TIMEOUT(!findPanel(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(inputFocus(), quint32(m_backdrop->winId()), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(pixel(960, 5).red() > 150, 5000);
}

void OverlayEndToEndTest::dictationIsPastedIntoTheEditor()
{
    answerWith("dictation", "", "\"Texte colle par Tessary.\"");
    // A Tk editor is the window the user types in.
    QProcess editor;
    QString shown;
    connect(&editor, &QProcess::readyReadStandardOutput, [&] {
        while (editor.canReadLine()) {
            const QString line = QString::fromUtf8(editor.readLine()).chopped(1);
            if (line.startsWith("text "))
                shown = line.mid(5);
        }
    });
    editor.start("wish", {qEnvironmentVariable("TESSARY_SOURCE_DIR") + "/tests/app/shell/editors/tk-editor.tcl"});
    QVERIFY(editor.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(inputFocus() != quint32(m_backdrop->winId()) && inputFocus() != 0, 20000);

    startSession();
    speakAndStop();
    // Copied, pasted where the user was typing, and still on the clipboard.
    QTRY_COMPARE_WITH_TIMEOUT(shown, QStringLiteral("Texte colle par Tessary."), 60000);
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard"});
    QVERIFY(xclip.waitForFinished(5000));
    QCOMPARE(QString::fromUtf8(xclip.readAllStandardOutput()), QStringLiteral("Texte colle par Tessary."));
    // The keyboard is the editor's again while the island still shows.
    QVERIFY(findPanel().has_value());
    QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", " ok"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(shown, QStringLiteral("Texte colle par Tessary. ok"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!findPanel(), 10000);
    editor.kill();
    editor.waitForFinished(5000);
}

QTEST_MAIN(OverlayEndToEndTest)

#include "tst_overlayendtoend.moc"
