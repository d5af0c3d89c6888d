/*
 * Checks the overlay's decisions, the review form's draft edits, and the notch geometry and motion
 * curves by comparing them with literal values or worked formulas. The table-driven tests read
 * their rows by column name, so an added column needs a matching fetch. Content checks ask the
 * static functions first and then an OverlayContent fed the same inputs through its setters, so
 * both routes must agree. Draft checks drive a DraftEditor and compare whole drafts, which also
 * catches a field that moved by accident. Each test builds its own objects, so no state passes
 * between them and their order does not matter.
 */
#include "overlay/DraftEditor.h"
#include "overlay/NotchGeometry.h"
#include "overlay/OverlayContent.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace Tessary;
using Kind = OverlayContent::Kind;

// Test columns are stored through Qt's metatype system, so a type given to addColumn and QFETCH
// must be known to it.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Tessary::TaskIntent)
Q_DECLARE_METATYPE(Tessary::TaskStatus)
Q_DECLARE_METATYPE(Tessary::Notch::ScreenTop)
Q_DECLARE_METATYPE(Tessary::IslandLook)

namespace {

// Stands for any non-empty transcript: the tests use it only to tell something heard from nothing
// heard, and never compare its wording.
const QString sentence = QStringLiteral("Mets-moi un proto à faire pour le client Dupont deadline vendredi.");

} // namespace

// The overlay's decisions, the review form's edits and the geometry, without a display.
class OverlayContentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs slots by name: the one ending in _data runs first and fills the table, then
    // its partner runs once per row. Renaming one without the other breaks the pair.
    void statusWord_data();
    void statusWord();
    void contentOfPhase_data();
    void contentOfPhase();
    void failureKeepsWhatWasSaid();
    void keycapsPlace_data();
    void keycapsPlace();
    void optionalText_data();
    void optionalText();
    void formEditsTheDraft();
    void updateNote_data();
    void updateNote();
    void notchShape();
    void notchMeasure_data();
    void notchMeasure();
    void islandLook_data();
    void islandLook();
    void springFollowsTheDampedStepResponse();
    void closingEasesIn();
};

void OverlayContentTest::statusWord_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("micLive");
    QTest::addColumn<QString>("word");
    QTest::newRow("idle") << Phase::idle() << true << "";
    // Listening is the one phase given with both microphone states, because there the word depends
    // on them. The other phases have a single row each.
    QTest::newRow("listening, mic not yet live") << Phase::listening() << false << "UN INSTANT";
    QTest::newRow("listening, mic live") << Phase::listening() << true << "MICRO OUVERT";
    QTest::newRow("transcribing") << Phase::working(WorkStep::transcribing) << true << "TRANSCRIPTION";
    QTest::newRow("analysing") << Phase::working(WorkStep::analysing) << false << "ANALYSE";
    QTest::newRow("sending") << Phase::working(WorkStep::sending) << true << "ENVOI";
    QTest::newRow("review") << Phase::review() << false << "VALIDATION";
    QTest::newRow("copied") << Phase::copied() << true << "COPIÉ";
    QTest::newRow("saved") << Phase::saved() << true << "C'EST FAIT";
    QTest::newRow("failed") << Phase::failed("Non.") << false << "OUPS";
}

void OverlayContentTest::statusWord()
{
    QFETCH(Phase, phase);
    QFETCH(bool, micLive);
    QFETCH(QString, word);
    QCOMPARE(OverlayContent::statusLabel(phase, micLive), word);
    // The same through what the views read.
    OverlayContent content;
    content.setPhase(phase);
    content.setMicLive(micLive);
    QCOMPARE(content.statusLabel(), word);
}

void OverlayContentTest::contentOfPhase_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("keycaps");
    // The panel holds the keyboard only while the island needs keys.
    QTest::addColumn<bool>("keyboard");
    // A transcript left over while idle must not bring any content back, hence the sentence in
    // this row.
    QTest::newRow("idle") << Phase::idle() << sentence << Kind::Nothing << false << false;
    QTest::newRow("listening, nothing heard") << Phase::listening() << "" << Kind::Hint << true << true;
    QTest::newRow("listening, heard") << Phase::listening() << sentence << Kind::LiveTranscript << true << true;
    // With no text yet there is nothing to show as heard, but the island still holds the keyboard
    // while the work runs.
    QTest::newRow("transcribing, nothing yet") << Phase::working(WorkStep::transcribing) << "" << Kind::Nothing
                                               << false << true;
    QTest::newRow("analysing") << Phase::working(WorkStep::analysing) << sentence << Kind::Heard << false << true;
    QTest::newRow("sending") << Phase::working(WorkStep::sending) << sentence << Kind::Heard << false << true;
    QTest::newRow("review") << Phase::review() << sentence << Kind::ReviewForm << false << true;
    QTest::newRow("copied") << Phase::copied() << sentence << Kind::Copied << false << false;
    // Saved differs from copied in having no content of its own, even with a transcript present.
    // Both give the keyboard back.
    QTest::newRow("saved") << Phase::saved() << sentence << Kind::Nothing << false << false;
    QTest::newRow("failed") << Phase::failed("Non.") << "" << Kind::Failed << false << true;
}

void OverlayContentTest::contentOfPhase()
{
    QFETCH(Phase, phase);
    QFETCH(QString, transcript);
    QFETCH(Kind, kind);
    QFETCH(bool, keycaps);
    QCOMPARE(OverlayContent::kind(phase, transcript), kind);
    QCOMPARE(OverlayContent::showsKeycaps(phase), keycaps);
    QFETCH(bool, keyboard);
    QCOMPARE(OverlayContent::takesKeyboard(phase), keyboard);

    // What the views read follows each input, and the key caps show only
    // for a shortcut that dictates.
    OverlayContent content;
    QSignalSpy changed(&content, &OverlayContent::changed);
    content.setPhase(phase);
    content.setTranscript(transcript);
    QCOMPARE(content.kind(), kind);
    QCOMPARE(content.keycapsShown(), keycaps);
    // Without a registered shortcut the key caps are hidden in every phase. The listening rows are
    // the telling ones, since the others had none to hide.
    content.setShortcutRegistered(false);
    QVERIFY(!content.keycapsShown());
    // Counted once all three setters have run, so the repeats below are measured from a settled
    // state and the number of signals the first round takes is left open.
    const qsizetype changes = changed.count();
    content.setPhase(phase);
    content.setTranscript(transcript);
    content.setShortcutRegistered(false);
    QCOMPARE(changed.count(), changes); // the same values again change nothing
}

void OverlayContentTest::failureKeepsWhatWasSaid()
{
    // A session that failed after its transcript existed keeps it on screen.
    QVERIFY(OverlayContent::keepsTranscript(Phase::failed("L'analyse a échoué."), sentence));
    // A failure with an empty transcript has nothing to keep, and the next line shows that a
    // transcript alone is not enough either: the phase must be a failure.
    QVERIFY(!OverlayContent::keepsTranscript(Phase::failed("Je n'ai rien entendu. Réessaie."), ""));
    QVERIFY(!OverlayContent::keepsTranscript(Phase::working(WorkStep::analysing), sentence));
    // The mascot moves only while the microphone delivers.
    QVERIFY(OverlayContent::sparkLively(Phase::listening(), true));
    QVERIFY(!OverlayContent::sparkLively(Phase::listening(), false));
    QVERIFY(!OverlayContent::sparkLively(Phase::review(), true));
    // The same through what the views read.
    OverlayContent content;
    content.setPhase(Phase::failed("L'analyse a échoué."));
    content.setTranscript(sentence);
    QVERIFY(content.keepsTranscript());
    content.setPhase(Phase::listening());
    // Relies on a fresh OverlayContent starting with the microphone not live, as setMicLive has
    // not been called yet.
    QVERIFY(!content.sparkLively());
    content.setMicLive(true);
    QVERIFY(content.sparkLively());
}

void OverlayContentTest::keycapsPlace_data()
{
    // The header is 404 wide (460 less two margins of 28): mascot 34,
    // « MICRO OUVERT » 266.5 in dots of 2.6, three gaps of 12, so the caps
    // have 67.5 beside the word.
    QTest::addColumn<qreal>("keycaps");
    QTest::addColumn<bool>("ownLine");
    QTest::newRow("one cap") << 34.0 << false;
    QTest::newRow("two one-character caps") << 72.0 << true;
    // This row and the next bracket the limit: 404 − 34 − 266.5 − 3 × 12 = 67.5, so 67 fits beside
    // the word and 68 goes to its own line.
    QTest::newRow("just within the room left") << 67.0 << false;
    QTest::newRow("just beyond it") << 68.0 << true;
    // At a width of 460 the room grows by 56 to 123.5, so even these 107.3 fit beside the word.
    QTest::newRow("Alt espace") << 107.3 << true;
}

void OverlayContentTest::keycapsPlace()
{
    QFETCH(qreal, keycaps);
    QFETCH(bool, ownLine);
    QCOMPARE(OverlayContent::keycapsOnOwnLine(keycaps, 404), ownLine);
    // A wider island would take any of them beside the word.
    QVERIFY(!OverlayContent::keycapsOnOwnLine(keycaps, 460));
}

void OverlayContentTest::optionalText_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<QString>>("storedAfter");
    QTest::newRow("absent reads empty, empty writes absent")
        << std::optional<QString>() << "" << "" << std::optional<QString>();
    QTest::newRow("a date") << std::optional<QString>("2026-11-27") << "2026-11-27" << "2026-11-28"
                            << std::optional<QString>("2026-11-28");
    // The due date is free text at this level: what is typed is stored without being parsed or
    // refused.
    QTest::newRow("a word as typed") << std::optional<QString>() << "" << "demain" << std::optional<QString>("demain");
    // Only the empty string means absent. A single space counts as text and is not trimmed.
    QTest::newRow("blanks kept") << std::optional<QString>() << "" << " " << std::optional<QString>(" ");
    QTest::newRow("cleared") << std::optional<QString>("2026-11-27") << "2026-11-27" << ""
                             << std::optional<QString>();
}

void OverlayContentTest::optionalText()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(std::optional<QString>, storedAfter);
    QCOMPARE(DraftEditor::optionalText(stored), shown);
    TaskDraft draft = TaskDraft::plainTask("Titre");
    draft.dueDate = stored;
    DraftEditor editor;
    editor.setDraft(draft);
    QCOMPARE(editor.dueDate(), shown);
    // Attached after setDraft, so it counts just the signals of the setDueDate call below.
    QSignalSpy edited(&editor, &DraftEditor::edited);
    editor.setDueDate(typed);
    QCOMPARE(editor.draft().dueDate, storedAfter);
    // Only the due date is changed in the local copy, so comparing whole drafts exposes any other
    // field the setter touched.
    draft.dueDate = storedAfter;
    QCOMPARE(editor.draft(), draft); // nothing else moved
    // An edit goes out whole, once, and only when it changed something.
    QCOMPARE(edited.count(), stored == storedAfter ? 0 : 1);
    // The row that writes empty over absent emits nothing, and first() on an empty list is not
    // allowed.
    if (!edited.isEmpty())
        QCOMPARE(edited.first().first().value<TaskDraft>(), draft);
}

void OverlayContentTest::formEditsTheDraft()
{
    const TaskDraft draft{TaskIntent::createTask, "Réaliser un prototype", "Dupont", "2026-11-27", TaskStatus::todo, {}};
    DraftEditor editor;
    // Both spies are attached before setDraft, because the test checks that showing a draft emits
    // draftChanged once and edited not at all.
    QSignalSpy edited(&editor, &DraftEditor::edited);
    QSignalSpy changed(&editor, &DraftEditor::draftChanged);
    // A draft shown from outside is no edit.
    editor.setDraft(draft);
    QCOMPARE(editor.title(), "Réaliser un prototype");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(edited.count(), 0);

    editor.setTitle("Nouveau titre");
    QCOMPARE(editor.title(), "Nouveau titre");
    TaskDraft retitled = editor.draft();
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.last().first().value<TaskDraft>(), retitled);
    // Putting the old title back into the copy must give the original draft again, which proves
    // the title was the only difference.
    retitled.title = draft.title;
    QCOMPARE(retitled, draft); // client and the rest travel unchanged

    // Each segment of the picker sets its status, in the order of the labels.
    QCOMPARE(DraftEditor::statusLabels(), QList<QString>({"À faire", "En cours", "En attente", "Terminé"}));
    editor.setDraft(draft);
    // Ties the picker's indexes to the order of allCases, so reordering the cases or the labels
    // alone would make a segment set the wrong status.
    for (int index = 0; index < int(TaskStatuses::allCases.size()); ++index) {
        editor.setStatusIndex(index);
        QCOMPARE(editor.draft().status, TaskStatuses::allCases[size_t(index)]);
        QCOMPARE(editor.statusIndex(), index);
    }
    const TaskDraft done = editor.draft();
    const qsizetype edits = edited.count();
    // With four labels the valid indexes are 0 to 3. One past the end and −1 must be ignored,
    // leaving both the draft and the edit count as they were.
    editor.setStatusIndex(4);
    editor.setStatusIndex(-1);
    QCOMPARE(editor.draft(), done);
    QCOMPARE(edited.count(), edits);
}

void OverlayContentTest::updateNote_data()
{
    QTest::addColumn<TaskIntent>("intent");
    QTest::addColumn<bool>("note");
    // Creating a task is the only intent of these four without the note.
    QTest::newRow("createTask") << TaskIntent::createTask << false;
    QTest::newRow("updateStatus") << TaskIntent::updateStatus << true;
    QTest::newRow("addNote") << TaskIntent::addNote << true;
    QTest::newRow("dictation") << TaskIntent::dictation << true;
}

void OverlayContentTest::updateNote()
{
    QFETCH(TaskIntent, intent);
    QFETCH(bool, note);
    TaskDraft draft = TaskDraft::plainTask("Titre");
    draft.intent = intent;
    DraftEditor editor;
    editor.setDraft(draft);
    QCOMPARE(editor.updateNoteShown(), note);
}

void OverlayContentTest::notchShape()
{
    // The shoulders take 8 on each side and the bottom corners have radius 22, so the straight
    // bottom edge starts at 8 + 22 = 30 and ends at 460 − 30 = 430.
    const QPainterPath path = NotchShape{8, 22}.path(QRectF(0, 0, 460, 200));
    QCOMPARE(path.boundingRect(), QRectF(0, 0, 460, 200));
    // The top edge is the closing segment, from the right shoulder's end back to the start.
    QCOMPARE(QPointF(path.elementAt(0)), QPointF(0, 0));
    QCOMPARE(QPointF(path.elementAt(path.elementCount() - 1)), QPointF(0, 0));
    QCOMPARE(QPointF(path.elementAt(path.elementCount() - 2)), QPointF(460, 0));
    // The straight bottom edge runs from 30 to 430.
    bool bottom = false;
    // Starts at 1 because each step looks back one element: a line element stores only its end
    // point, and its start is the element before it.
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isLineTo() && QPointF(e) == QPointF(430, 200))
            bottom = QPointF(path.elementAt(i - 1)) == QPointF(30, 200);
    }
    QVERIFY(bottom);
    // The body below the shoulders is 2 × 8 narrower, its bottom corners rounded.
    QVERIFY(path.contains(QPointF(230, 100)));
    // The body spans x from 8 to 452 at this height, so 6 and 454 fall outside and 10 inside.
    QVERIFY(!path.contains(QPointF(6, 100)));
    QVERIFY(path.contains(QPointF(10, 100)));
    QVERIFY(!path.contains(QPointF(454, 100)));
    // The left corner is centred at (30, 178). This point is about 28.3 away from it, beyond the
    // radius of 22, while (40, 198) lies above the straight edge.
    QVERIFY(!path.contains(QPointF(10, 198)));
    QVERIFY(path.contains(QPointF(40, 198)));
}

void OverlayContentTest::notchMeasure_data()
{
    QTest::addColumn<Notch::ScreenTop>("top");
    QTest::addColumn<QSizeF>("notch");
    // The notch is what the two side areas leave free: 1512 − 600 − 620 = 292 wide, with the top
    // inset of 38 as its height.
    QTest::newRow("camera housing") << Notch::ScreenTop{1512, 600, 620, 38, 37} << QSizeF(292, 38);
    // Without both side areas the width cannot be derived, so it falls back to 190 and the height
    // comes from the last value, 37, instead of the inset.
    QTest::newRow("one side area only") << Notch::ScreenTop{1512, 600, {}, 38, 37} << QSizeF(190, 37);
    // Both side areas are known here, but a zero inset alone is enough for the fallback.
    QTest::newRow("no top inset") << Notch::ScreenTop{1512, 600, 620, 0, 24} << QSizeF(190, 24);
    QTest::newRow("no top panel") << Notch::ScreenTop{1920, {}, {}, 0, 0} << QSizeF(190, 0);
    QTest::newRow("top panel 27") << Notch::ScreenTop{1920, {}, {}, 0, 27} << QSizeF(190, 27);
    QTest::newRow("top panel 32") << Notch::ScreenTop{2560, {}, {}, 0, 32} << QSizeF(190, 32);
}

void OverlayContentTest::notchMeasure()
{
    QFETCH(Notch::ScreenTop, top);
    QFETCH(QSizeF, notch);
    QCOMPARE(Notch::measure(top), notch);
}

void OverlayContentTest::islandLook_data()
{
    QTest::addColumn<qreal>("progress");
    QTest::addColumn<bool>("reduceMotion");
    QTest::addColumn<IslandLook>("look");
    // The collapsed island is drawn as the open one scaled down, so its horizontal scale is the
    // notch's width over the open width, about 0.413.
    const qreal narrow = 190.0 / 460.0;
    QTest::newRow("collapsed") << 0.0 << false << IslandLook{narrow, 0.12, 0, 1};
    // With reduced motion the island keeps its full size and fades in instead, so its opacity
    // follows the progress while both scales stay at 1.
    QTest::newRow("collapsed, reduce motion") << 0.0 << true << IslandLook{1, 1, 0, 0};
    QTest::newRow("open") << 1.0 << false << IslandLook{1, 1, 1, 1};
    QTest::newRow("open, reduce motion") << 1.0 << true << IslandLook{1, 1, 1, 1};
    // Each value runs linearly from collapsed to open: (0.413 + 1) / 2 is about 0.707 across, and
    // (0.12 + 1) / 2 = 0.56 down.
    QTest::newRow("halfway") << 0.5 << false << IslandLook{(narrow + 1) / 2, 0.56, 0.5, 1};
    QTest::newRow("halfway, reduce motion") << 0.5 << true << IslandLook{1, 1, 0.5, 0.5};
}

void OverlayContentTest::islandLook()
{
    QFETCH(qreal, progress);
    QFETCH(bool, reduceMotion);
    QFETCH(IslandLook, look);
    const IslandLook actual = Notch::look(progress, QSizeF(190, 34), reduceMotion);
    // Compared field by field, since QCOMPARE on floating-point values allows for the rounding in
    // results such as the halfway scale.
    QCOMPARE(actual.scaleX, look.scaleX);
    QCOMPARE(actual.scaleY, look.scaleY);
    QCOMPARE(actual.contentOpacity, look.contentOpacity);
    QCOMPARE(actual.opacity, look.opacity);
}

void OverlayContentTest::springFollowsTheDampedStepResponse()
{
    // Response 0.42 s and damping 0.8: ωd = 2π·0.6/0.42, so the first peak
    // comes at π/ωd = 0.35 s, overshooting by e^(−ζπ/√(1−ζ²)), and the first
    // trough at 0.70 s.
    const double overshoot = std::exp(-0.8 * M_PI / 0.6);
    QCOMPARE(Notch::spring(0), 0.0);
    // A curve that starts at rest has moved only about 0.0001 after a millisecond, whereas a
    // straight run over 0.42 s would already be at 0.0024 and fail.
    QVERIFY(Notch::spring(0.001) < 1e-3); // starts at rest
    QVERIFY(std::abs(Notch::spring(0.35) - (1 + overshoot)) < 1e-9);
    QVERIFY(std::abs(Notch::spring(0.70) - (1 - overshoot * overshoot)) < 1e-9);
    // The values on both sides must be lower, which shows that 0.35 s is the peak and not just a
    // point of the right height.
    QVERIFY(Notch::spring(0.34) < Notch::spring(0.35) && Notch::spring(0.36) < Notch::spring(0.35));
    // From a half-open island the same curve covers half the distance.
    QVERIFY(std::abs(Notch::spring(0.35, 0.5) - (1 + overshoot / 2)) < 1e-9);
    // At rest within the settle distance after springDuration().
    const double settled = Notch::springDuration();
    // At the first peak the curve is still about 0.015 off its target, fifteen times the tolerance
    // used below, so the duration has to be later than 0.35 s.
    QVERIFY(settled > 0.5 && settled < 0.8);
    for (double t = settled; t < settled + 0.5; t += 0.01)
        QVERIFY(std::abs(Notch::spring(t) - 1) < 1e-3);
}

void OverlayContentTest::closingEasesIn()
{
    QCOMPARE(Notch::easeIn(0), 0.0);
    // The curve meets the straight line at 0 and 1, so the strict comparison below starts after 0
    // and stops before 1.
    QCOMPARE(Notch::easeIn(1), 1.0);
    // Slow start: below the straight line all along.
    for (double x = 0.1; x < 1; x += 0.1)
        QVERIFY(Notch::easeIn(x) < x);
}

// Runs on a core application without a GUI, which is enough because painter paths and plain values
// need no window. The moc include below is required as the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(OverlayContentTest)

#include "tst_overlaycontent.moc"
