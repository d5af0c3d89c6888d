/*
 * Drives the task review form with synthetic key presses and mouse clicks, and checks both what it
 * shows and what reaches the C++ side. A test loads its QML component through show(), which puts
 * it in a real window and waits for activation, then looks items up by objectName with find(). Two
 * tests bind the overlay to a real DictationController whose services are canned, so a save lands
 * in m_saved; two others set the plain view's properties directly and count its signals. The QML
 * engine, readiness and preferences last the whole run, while controller, window and view are made
 * anew for a test and dropped in cleanup().
 */
#include "CoroutineTest.h"
#include "FakeCapture.h"
#include "FakeSleep.h"

#include "QmlModules.h"
#include "dictation/DictationController.h"
#include "engine/EngineController.h"
#include "overlay/NotchState.h"
#include "preferences/PreferencesController.h"
#include "support/SettingsFile.h"
#include "DisplayReport.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;

namespace {

QCoro::Task<bool> ready()
{
    co_return true;
}

// Gives an empty transcript. The tests that need a text hand it to the controller through
// copyToClipboard(), so nothing has to be recorded.
QCoro::Task<QString> noText(QString, RecordingPlace, TranscriptionPass, std::stop_token)
{
    co_return QString();
}

QCoro::Task<TaskDraft> noDraft(QString sentence, std::stop_token)
{
    co_return TaskDraft::plainTask(sentence);
}

// Through the visual tree: items made by a Repeater are not QObject children.
QQuickItem *find(QQuickItem *root, const QString &name)
{
    // Depth first, in child order: with two items of one name, the first met wins. The root itself
    // is not compared, and null means that no descendant has the name.
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

// Sends one key click per char, so the text must be ASCII: an accented letter is several bytes in
// UTF-8 and would go out as several wrong keys.
void type(QWindow *window, const char *text)
{
    for (const char *c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

// Mouse events are aimed in window coordinates, hence the mapping out of the item's own: an item
// of 100 by 20 placed at (30, 40) in the scene gives (80, 50).
QPoint centre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

// The review form on screen, driven with real key and mouse events: the
// DictationOverlay bound to a real dictation controller in review, and the
// plain OverlayView for the counts of its actions.
class ReviewFormTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void typingEditsTheControllersDraftAndReturnSavesIt();
    void clearedDueDateIsAbsentAndThePickerSetsTheStatus();
    void returnAndEscapeFireOnce_data();
    void returnAndEscapeFireOnce();
    void failureOffersTheTranscript();

private:
    QQuickItem *show(const QString &type, const QVariantMap &properties);

    QTemporaryDir m_dir;
    // Declared before the view it creates, so that it is destroyed after it.
    QQmlEngine m_engine;
    TessaryTest::FakeCapture m_capture;
    std::unique_ptr<EngineController> m_readiness;
    std::unique_ptr<PreferencesController> m_preferences;
    std::unique_ptr<DictationController> m_dictation;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned here and not by the window: setParentItem() sets the visual parent, which does not
    // delete its children.
    std::unique_ptr<QQuickItem> m_view;
    // What the save service was given, in order. Its size tells a single save from a repeated one.
    QList<TaskDraft> m_saved;
    TessaryTest::FakeSleep m_sleep;
};

void ReviewFormTest::initTestCase()
{
    QmlModules::prepare(m_engine);
    m_readiness = std::make_unique<EngineController>(&ready, [] { return true; });
    // The settings go to a temporary folder, and the registration function accepts whatever it is
    // given without asking the system for a hot key.
    m_preferences = std::make_unique<PreferencesController>(SettingsFile(m_dir.filePath("defaults.json")),
                                                            [](const std::optional<Shortcut> &) { return true; });
}

void ReviewFormTest::init()
{
    m_saved.clear();
    // A new controller for each test and data row, so that the phase and draft left by one do not
    // reach the next.
    m_dictation = std::make_unique<DictationController>(
        m_capture, *m_readiness,
        DictationController::Services{.transcribe = &noText,
                                      .parse = &noDraft,
                                      .save = [this](TaskDraft draft, QString) -> QCoro::Task<void> {
                                          // The draft is recorded when the coroutine runs, and the
                                          // coroutine ends without waiting for anything, so a save
                                          // succeeds at once.
                                          m_saved << draft;
                                          co_return;
                                      },
                                      .copy = [](const QString &) {},
                                      .cues = DictationCues{},
                                      .soundsEnabled = [] { return false; },
                                      .sleep = m_sleep.function(),
                                      .tokenRejected = [] {},
                                      .phaseChanged = [](const Phase &) {},
                                      .record = {},
                                      .deliver = {}});
}

void ReviewFormTest::cleanup()
{
    // Comes first, while the window and its items still exist.
    TessaryTest::reportOnFailure();
    // The view goes before the window that shows it and before the controller its bindings read.
    // Tests that bind no controller take the same path.
    m_view.reset();
    m_window.reset();
    m_dictation.reset();
}

QQuickItem *ReviewFormTest::show(const QString &type, const QVariantMap &properties)
{
    QQmlComponent component(&m_engine);
    // The type name is pasted into a two-line QML source: "OverlayView" gives an import line
    // followed by "OverlayView {}". It must therefore be a type of the Tessary.Overlay module.
    component.setData(QStringLiteral("import Tessary.Overlay\n%1 {}\n").arg(type).toUtf8(), QUrl());
    // The properties are set during creation, before the bindings are first evaluated, so the view
    // does not start with its controllers or phase absent.
    auto *item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties));
    if (!item)
        qWarning() << component.errorString();
    m_view.reset(item);
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(460, 400);
    // Without a visual parent in the window the item would be neither drawn nor sent events. Its
    // width is then set by hand, since nothing else stretches it to the window's 460.
    item->setParentItem(m_window->contentItem());
    item->setWidth(460);
    m_window->show();
    m_window->requestActivate();
    // Keys reach an item with active focus, which needs an active window. A timeout is merely
    // logged here; the test goes on and its own checks decide.
    if (!QTest::qWaitForWindowActive(m_window.get(), 10000))
        qWarning() << "window not active";
    return item;
}

void ReviewFormTest::typingEditsTheControllersDraftAndReturnSavesIt()
{
    // These two calls bring the controller to review with "Appeler Dupont" as the title, without
    // going through a recording.
    m_dictation->copyToClipboard("Appeler Dupont");
    m_dictation->reviewAsTask();
    QQuickItem *view = show("DictationOverlay", {{"dictation", QVariant::fromValue<QObject *>(m_dictation.get())},
                                                 {"preferences", QVariant::fromValue<QObject *>(m_preferences.get())}});
    QVERIFY(view);
    QQuickItem *title = find(view, "title");
    QVERIFY(title && title->isVisible());
    // The title must take the focus by itself, with no click. It may do so a little after the
    // window opens, and keys sent before that would be lost.
    QTRY_VERIFY_WITH_TIMEOUT(title->hasActiveFocus(), 5000);

    QSignalSpy edits(m_dictation.get(), &DictationController::draftChanged);
    // The cursor is put at the start so that the End key has something to do: if it did nothing,
    // the text would become " demainAppeler Dupont".
    title->setProperty("cursorPosition", 0);
    QTest::keyClick(m_window.get(), Qt::Key_End);
    type(m_window.get(), " demain");
    QCOMPARE(edits.count(), 7); // one edit of the controller's draft per keystroke
    QCOMPARE(m_dictation->draft().title, "Appeler Dupont demain");
    QCOMPARE(title->property("text").toString(), "Appeler Dupont demain");

    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m_saved.size(), 1, 5000);
    QCOMPARE(m_saved.first().title, "Appeler Dupont demain");
    QTRY_VERIFY_WITH_TIMEOUT(m_dictation->phase().is(Phase::Kind::saved), 5000);
    // Leaves time for a second save to show up; without the wait, a Return handled twice could
    // pass unnoticed.
    QTest::qWait(100);
    QCOMPARE(m_saved.size(), 1);
}

void ReviewFormTest::clearedDueDateIsAbsentAndThePickerSetsTheStatus()
{
    m_dictation->copyToClipboard("Appeler Dupont");
    m_dictation->reviewAsTask();
    QQuickItem *view = show("DictationOverlay", {{"dictation", QVariant::fromValue<QObject *>(m_dictation.get())},
                                                 {"preferences", QVariant::fromValue<QObject *>(m_preferences.get())}});
    QQuickItem *dueDate = find(view, "dueDate");
    QVERIFY(dueDate);
    // The named item wraps the one that is really edited and exposes it as "input"; the click and
    // the focus check need that inner item.
    auto *input = dueDate->property("input").value<QQuickItem *>();
    QVERIFY(input);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(input));
    QTRY_VERIFY_WITH_TIMEOUT(input->hasActiveFocus(), 5000);
    type(m_window.get(), "demain");
    QCOMPARE(m_dictation->draft().dueDate, std::optional<QString>("demain"));
    // Not a date: the form says how to write one, and nothing is sent.
    QQuickItem *problem = find(view, "dueDateProblem");
    QVERIFY(problem);
    QTRY_VERIFY_WITH_TIMEOUT(problem->isVisible(), 5000);
    QCOMPARE(problem->property("text").toString(),
             QStringLiteral("Écris l’échéance sous la forme AAAA-MM-JJ (par exemple 2026-12-18), ou laisse-la vide."));
    QVERIFY(!find(view, "confirm")->isEnabled());
    // The items compared may have different parents, so their rectangles are brought into scene
    // coordinates first.
    const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    // In its place, between the due date and the buttons, as wide as the form.
    QTRY_VERIFY_WITH_TIMEOUT(sceneRect(problem).top() >= sceneRect(dueDate).bottom(), 5000);
    QVERIFY(sceneRect(problem).bottom() <= sceneRect(find(view, "confirm")).top());
    QVERIFY(sceneRect(problem).right() <= view->width());
    // Tried twice, through the form and then by calling confirm() directly: the controller must
    // refuse the draft too, not just the disabled button.
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    TessaryTest::runCoroutine(m_dictation->confirm());
    QTest::qWait(100);
    QCOMPARE(m_saved.size(), 0);
    QVERIFY(m_dictation->phase().is(Phase::Kind::review));
    // Six presses for the six letters of "demain". The emptied field must give an absent due date,
    // not an empty string.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    QCOMPARE(m_dictation->draft().dueDate, std::nullopt);
    QVERIFY(!problem->isVisible());
    QVERIFY(find(view, "confirm")->isEnabled());
    // A date already past: remarked on, in its place, and sent all the same.
    type(m_window.get(), "2020-01-31");
    QQuickItem *remark = find(view, "dueDateRemark");
    QTRY_VERIFY_WITH_TIMEOUT(remark->isVisible(), 5000);
    QCOMPARE(remark->property("text").toString(), QStringLiteral("Cette date est passée."));
    // Retried because the layout may move the line into place after it has become visible.
    QTRY_VERIFY_WITH_TIMEOUT(sceneRect(remark).top() >= sceneRect(dueDate).bottom(), 5000);
    QVERIFY(sceneRect(remark).bottom() <= sceneRect(find(view, "confirm")).top());
    QVERIFY(find(view, "confirm")->isEnabled());
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    QVERIFY(!remark->isVisible());

    QQuickItem *inProgress = find(view, "status-1");
    QVERIFY(inProgress);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(inProgress));
    QCOMPARE(m_dictation->draft().status, TaskStatus::inProgress);
    QVERIFY(inProgress->property("isSelected").toBool());
    // Choosing one status must also unselect the one before it.
    QVERIFY(!find(view, "status-0")->property("isSelected").toBool());
    QCOMPARE(m_dictation->draft().title, "Appeler Dupont"); // the rest travels unchanged
}

void ReviewFormTest::returnAndEscapeFireOnce_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("action");
    QTest::newRow("Return in review") << Phase::review() << int(Qt::Key_Return) << QByteArray("confirm");
    // Enter on the numeric keypad has a key code of its own, so it needs its own row beside
    // Return.
    QTest::newRow("Enter in review") << Phase::review() << int(Qt::Key_Enter) << QByteArray("confirm");
    QTest::newRow("Escape in review") << Phase::review() << int(Qt::Key_Escape) << QByteArray("cancel");
    QTest::newRow("Escape in failure") << Phase::failed("Non.") << int(Qt::Key_Escape) << QByteArray("cancel");
}

void ReviewFormTest::returnAndEscapeFireOnce()
{
    QFETCH(Phase, phase);
    QFETCH(int, key);
    QFETCH(QByteArray, action);
    QQuickItem *view = show("OverlayView", {{"phase", QVariant::fromValue(phase)},
                                            {"transcript", "Appeler Dupont"},
                                            {"draft", QVariant::fromValue(TaskDraft::plainTask("Appeler Dupont"))}});
    // Held by pointer because a QSignalSpy can be neither copied nor moved.
    std::map<QByteArray, std::unique_ptr<QSignalSpy>> fired;
    for (const char *name : {"confirm()", "cancel()", "reviewAsTask()", "copyTranscript()"}) {
        // These signals are looked up by signature at run time, as the static type here is a bare
        // QQuickItem. An unknown name gives index -1 and an invalid method, which the next check
        // reports by name.
        const QMetaMethod signal = view->metaObject()->method(view->metaObject()->indexOfSignal(name));
        QVERIFY2(signal.isValid(), name);
        // Drops the "()" so that the key matches the "action" column: "confirm()" becomes
        // "confirm".
        fired[QByteArray(name).chopped(2)] = std::make_unique<QSignalSpy>(view, signal);
    }
    QTest::keyClick(m_window.get(), Qt::Key(key));
    QTest::qWait(100);
    // Checks the silent signals as well: for Return in review, confirm must count 1 and the three
    // others 0.
    for (const auto &[name, spy] : fired)
        QCOMPARE(spy->count(), name == action ? 1 : 0);
}

void ReviewFormTest::failureOffersTheTranscript()
{
    // A failure after the transcript existed shows its message, « T » and a
    // copy button beside « Fermer »; without a transcript only the message
    // and « Fermer ».
    QQuickItem *view = show("OverlayView", {{"phase", QVariant::fromValue(Phase::failed("L'analyse a échoué."))},
                                            {"transcript", "Appeler Dupont"}});
    QCOMPARE(find(view, "failureMessage")->property("text").toString(), "L'analyse a échoué.");
    QQuickItem *heard = find(view, "heard");
    QVERIFY(heard && heard->isVisible());
    QCOMPARE(heard->property("text").toString(), "« Appeler Dupont »");
    QQuickItem *copy = find(view, "copyTranscript");
    QVERIFY(copy && copy->isVisible());
    QVERIFY(find(view, "close")->isVisible());
    QSignalSpy copied(view, SIGNAL(copyTranscript()));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(copy));
    QCOMPARE(copied.count(), 1);
    // Clears the transcript on the living view, so that hiding the text and the copy button is
    // shown to follow the property and not just its first value.
    view->setProperty("transcript", QString());
    QVERIFY(!copy->isVisible());
    QVERIFY(!heard->isVisible());
    QVERIFY(find(view, "close")->isVisible());
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Built after the application object, which the QQmlEngine inside the fixture needs to exist.
    ReviewFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reviewform.moc"
