/*
 * Checks the overlay's wording, choice of content, draft editing, notch geometry and animation
 * curves as plain functions of their inputs. Most tests come in pairs: a data function fills a
 * table of named rows, and its partner fetches one row at a time and compares. Several questions
 * are put both to the static functions of OverlayContent and to an OverlayLogic object, the entry
 * used by the views, so the two cannot drift apart. The tests share no changing state, only a
 * sample sentence, and so can run in any order.
 */
#include "overlay/NotchGeometry.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayLogic.h"

#include <QTest>

#include <cmath>

using namespace Tessary;
using Content = OverlayContent::Content;

// Test columns carry their values as QVariant, which needs these types declared. The macro
// specialises a template of Qt's, so it stands at global scope and spells the names out in full.
Q_DECLARE_METATYPE(Tessary::OverlayContent::Content)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Tessary::TaskIntent)
Q_DECLARE_METATYPE(Tessary::TaskStatus)
Q_DECLARE_METATYPE(Tessary::Notch::ScreenTop)
Q_DECLARE_METATYPE(Tessary::IslandLook)

namespace {

// Stands for a transcript with words in it; rows where nothing was heard pass an empty string.
const QString sentence = QStringLiteral("Mets-moi un proto à faire pour le client Dupont deadline vendredi.");

} // namespace

// The overlay's decisions and geometry, without a display.
class OverlayContentTest : public QObject {
    Q_OBJECT
private slots:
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
    // An empty word means that no status is shown.
    QTest::newRow("idle") << Phase::idle() << true << "";
    // Listening is the phase tried with both microphone states, since there the flag changes the
    // word. The other phases get one value each.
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
    // The same through what the views call.
    QCOMPARE(OverlayLogic().statusLabel(phase, micLive), word);
}

void OverlayContentTest::contentOfPhase_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<Content>("content");
    QTest::addColumn<bool>("keycaps");
    // The panel holds the keyboard only while the island needs keys.
    QTest::addColumn<bool>("keyboard");
    // A transcript left from an earlier session must not bring any content back once the phase is
    // idle.
    QTest::newRow("idle") << Phase::idle() << sentence << Content::nothing << false << false;
    QTest::newRow("listening, nothing heard") << Phase::listening() << "" << Content::hint << true << true;
    QTest::newRow("listening, heard") << Phase::listening() << sentence << Content::liveTranscript << true << true;
    // An empty transcript gives no content here, where listening would give the hint. The keyboard
    // is held all the same, as the session is still running.
    QTest::newRow("transcribing, nothing yet") << Phase::working(WorkStep::transcribing) << "" << Content::nothing
                                               << false << true;
    QTest::newRow("analysing") << Phase::working(WorkStep::analysing) << sentence << Content::heard << false << true;
    QTest::newRow("sending") << Phase::working(WorkStep::sending) << sentence << Content::heard << false << true;
    QTest::newRow("review") << Phase::review() << sentence << Content::reviewForm << false << true;
    // Copied and saved give the keyboard back although the island may still be visible; a failure
    // below keeps it.
    QTest::newRow("copied") << Phase::copied() << sentence << Content::copied << false << false;
    QTest::newRow("saved") << Phase::saved() << sentence << Content::nothing << false << false;
    QTest::newRow("failed") << Phase::failed("Non.") << "" << Content::failed << false << true;
}

void OverlayContentTest::contentOfPhase()
{
    QFETCH(Phase, phase);
    QFETCH(QString, transcript);
    QFETCH(Content, content);
    QFETCH(bool, keycaps);
    QCOMPARE(OverlayContent::content(phase, transcript), content);
    // Compared as integers, so the numbering seen by the views has to agree with the enum as well.
    QCOMPARE(int(OverlayLogic().content(phase, transcript)), int(content));
    QCOMPARE(OverlayContent::showsKeycaps(phase), keycaps);
    QFETCH(bool, keyboard);
    QCOMPARE(OverlayContent::takesKeyboard(phase), keyboard);
    // Applies to the analysing and sending rows, where the transcript is set between guillemets
    // with a space inside each.
    if (content == Content::heard)
        QCOMPARE(OverlayContent::transcriptText(transcript), "« " + transcript + " »");
}

void OverlayContentTest::failureKeepsWhatWasSaid()
{
    // A session that failed after its transcript existed keeps it on screen.
    QVERIFY(OverlayContent::failureKeepsTranscript(Phase::failed("L'analyse a échoué."), sentence));
    // Two conditions are needed together: the phase is failed and the transcript is not empty.
    // This line drops the second, the next one the first.
    QVERIFY(!OverlayContent::failureKeepsTranscript(Phase::failed("Je n'ai rien entendu. Réessaie."), ""));
    QVERIFY(!OverlayContent::failureKeepsTranscript(Phase::working(WorkStep::analysing), sentence));
    QCOMPARE(OverlayLogic().failureMessage(Phase::failed("L'analyse a échoué.")), "L'analyse a échoué.");
    // The mascot moves only while the microphone delivers.
    QVERIFY(OverlayContent::sparkLively(Phase::listening(), true));
    // Likewise two conditions: the phase is listening and the microphone is live.
    QVERIFY(!OverlayContent::sparkLively(Phase::listening(), false));
    QVERIFY(!OverlayContent::sparkLively(Phase::review(), true));
}

void OverlayContentTest::keycapsPlace_data()
{
    // The header is 404 wide: mascot 34, « MICRO OUVERT » 266.5 in dots of 2.6,
    // three gaps of 12, so the caps have 67.5 beside the word.
    QTest::addColumn<qreal>("keycaps");
    QTest::addColumn<bool>("ownLine");
    QTest::newRow("one cap") << 34.0 << false;
    QTest::newRow("two one-character caps") << 72.0 << true;
    // 67 and 68 enclose the limit of 404 − 34 − 266.5 − 3 × 12 = 67.5, so a changed width or gap
    // that moves it past either value fails one of these rows.
    QTest::newRow("just within the room left") << 67.0 << false;
    QTest::newRow("just beyond it") << 68.0 << true;
    QTest::newRow("Alt espace") << 107.3 << true;
}

void OverlayContentTest::keycapsPlace()
{
    QFETCH(qreal, keycaps);
    QFETCH(bool, ownLine);
    // At 460 the same sum leaves 123.5 beside the word, more than the widest row's 107.3, which is
    // why the last check expects false for every row.
    QCOMPARE(OverlayContent::keycapsOnOwnLine(keycaps, 404), ownLine);
    QCOMPARE(OverlayLogic().keycapsOnOwnLine(keycaps, 404), ownLine);
    // A wider island would take any of them beside the word.
    QVERIFY(!OverlayContent::keycapsOnOwnLine(keycaps, 460));
}

void OverlayContentTest::optionalText_data()
{
    // Each row goes from the stored value to the text shown, then from the text typed to the value
    // stored afterwards.
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<QString>>("storedAfter");
    QTest::newRow("absent reads empty, empty writes absent")
        << std::optional<QString>() << "" << "" << std::optional<QString>();
    QTest::newRow("a date") << std::optional<QString>("2026-11-27") << "2026-11-27" << "2026-11-28"
                            << std::optional<QString>("2026-11-28");
    // The text is not checked for being a date; it is stored as typed.
    QTest::newRow("a word as typed") << std::optional<QString>() << "" << "demain" << std::optional<QString>("demain");
    // Only a text of length zero means absent. A single blank is a value, so nothing is trimmed on
    // the way.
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
    QCOMPARE(OverlayContent::optionalText(stored), shown);
    TaskDraft draft = TaskDraft::plainTask("Titre");
    draft.dueDate = stored;
    const OverlayLogic logic;
    QCOMPARE(logic.dueDate(draft), shown);
    // The edit comes back as a new draft and the argument keeps its old date, so the original can
    // serve for the comparison below.
    const TaskDraft edited = logic.withDueDate(draft, typed);
    QCOMPARE(edited.dueDate, storedAfter);
    draft.dueDate = storedAfter;
    QCOMPARE(edited, draft); // nothing else moved
}

void OverlayContentTest::formEditsTheDraft()
{
    const OverlayLogic logic;
    TaskDraft draft{TaskIntent::createTask, "Réaliser un prototype", "Dupont", "2026-11-27", TaskStatus::todo, {}};
    const TaskDraft value = draft;
    QCOMPARE(logic.title(value), "Réaliser un prototype");

    TaskDraft retitled = logic.withTitle(value, "Nouveau titre");
    QCOMPARE(retitled.title, "Nouveau titre");
    // With the old title put back, equality of the whole drafts covers all the other fields at
    // once.
    retitled.title = draft.title;
    QCOMPARE(retitled, draft); // client and the rest travel unchanged

    // Each segment of the picker sets its status, in the order of the labels.
    QCOMPARE(logic.statusLabels(), QStringList({"À faire", "En cours", "En attente", "Terminé"}));
    // The index has to survive the round trip to a status and back: the picker's position, the
    // order of allCases and the order of the labels are one and the same numbering. Reordering one
    // of them alone would make a segment set the wrong status.
    for (int index = 0; index < int(TaskStatuses::allCases.size()); ++index) {
        const TaskDraft picked = logic.withStatus(value, index);
        QCOMPARE(picked.status, TaskStatuses::allCases[size_t(index)]);
        QCOMPARE(logic.statusIndex(picked), index);
    }
    // Index 4 is one past the last of the four labels, and the draft comes back unchanged.
    QCOMPARE(logic.withStatus(value, 4), draft);
}

void OverlayContentTest::updateNote_data()
{
    QTest::addColumn<TaskIntent>("intent");
    QTest::addColumn<bool>("note");
    // Creating a task is the one intent without the note; the other three show it.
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
    QCOMPARE(OverlayLogic().showsUpdateNote(draft), note);
}

void OverlayContentTest::notchShape()
{
    // The shoulders are 8 wide and the bottom corners have a radius of 22, so the flat bottom
    // starts at 8 + 22 = 30 and ends at 460 − 30 = 430.
    const QPainterPath path = NotchShape{8, 22}.path(QRectF(0, 0, 460, 200));
    QCOMPARE(path.boundingRect(), QRectF(0, 0, 460, 200));
    // The top edge is the closing segment, from the right shoulder's end back to the start.
    QCOMPARE(QPointF(path.elementAt(0)), QPointF(0, 0));
    QCOMPARE(QPointF(path.elementAt(path.elementCount() - 1)), QPointF(0, 0));
    QCOMPARE(QPointF(path.elementAt(path.elementCount() - 2)), QPointF(460, 0));
    // The straight bottom edge runs from 30 to 430.
    bool bottom = false;
    // Starts at 1 because each line is checked together with the element before it. A cubic curve
    // is stored as three elements, the last being its end point, so the element before the bottom
    // line holds the point where the left corner ends.
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isLineTo() && QPointF(e) == QPointF(430, 200))
            bottom = QPointF(path.elementAt(i - 1)) == QPointF(30, 200);
    }
    QVERIFY(bottom);
    // The body below the shoulders is 2 × 8 narrower, its bottom corners rounded.
    QVERIFY(path.contains(QPointF(230, 100)));
    // The body reaches from x = 8 to x = 452, so 6 and 454 fall outside and 10 inside. Near the
    // bottom, at y = 198, the point at 10 is cut off by the rounded corner while 40 is already
    // over the flat edge.
    QVERIFY(!path.contains(QPointF(6, 100)));
    QVERIFY(path.contains(QPointF(10, 100)));
    QVERIFY(!path.contains(QPointF(454, 100)));
    QVERIFY(!path.contains(QPointF(10, 198)));
    QVERIFY(path.contains(QPointF(40, 198)));
}

void OverlayContentTest::notchMeasure_data()
{
    QTest::addColumn<Notch::ScreenTop>("top");
    QTest::addColumn<QSizeF>("notch");
    // With a top inset and both side areas known, the notch is what they leave free: 1512 − 600 −
    // 620 = 292 wide, and as high as the inset, 38.
    QTest::newRow("camera housing") << Notch::ScreenTop{1512, 600, 620, 38, 37} << QSizeF(292, 38);
    // One missing side area is enough to fall back to the standard width of 190, with the height
    // of the top panel, 37, in place of the inset.
    QTest::newRow("one side area only") << Notch::ScreenTop{1512, 600, {}, 38, 37} << QSizeF(190, 37);
    // Without an inset there is no housing to measure, so both side areas are ignored and the
    // fallback applies.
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
    // The width of the notch as a share of the open island, about 0.413, so that the collapsed
    // island covers exactly the notch.
    const qreal narrow = 190.0 / 460.0;
    QTest::newRow("collapsed") << 0.0 << false << IslandLook{narrow, 0.12, 0, 1};
    // With reduced motion the island keeps its full size and fades as a whole, so its own opacity
    // follows the progress where otherwise it stays at 1.
    QTest::newRow("collapsed, reduce motion") << 0.0 << true << IslandLook{1, 1, 0, 0};
    QTest::newRow("open") << 1.0 << false << IslandLook{1, 1, 1, 1};
    QTest::newRow("open, reduce motion") << 1.0 << true << IslandLook{1, 1, 1, 1};
    // Both scales move linearly between their ends: 0.413 to 1 gives about 0.707, and 0.12 to 1
    // gives 0.12 + 0.88 × 0.5 = 0.56.
    QTest::newRow("halfway") << 0.5 << false << IslandLook{(narrow + 1) / 2, 0.56, 0.5, 1};
    QTest::newRow("halfway, reduce motion") << 0.5 << true << IslandLook{1, 1, 0.5, 0.5};
}

void OverlayContentTest::islandLook()
{
    QFETCH(qreal, progress);
    QFETCH(bool, reduceMotion);
    QFETCH(IslandLook, look);
    const IslandLook actual = Notch::look(progress, QSizeF(190, 34), reduceMotion);
    // Compared field by field, so a failure names the value that is off.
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
    // From rest the curve rises as ω²t²/2 with ω = 2π/0.42 ≈ 14.96, which is about 0.00011 after a
    // millisecond. A start with noticeable speed would exceed the bound.
    QVERIFY(Notch::spring(0.001) < 1e-3); // starts at rest
    // The overshoot is e^(−4.19) ≈ 0.0152, which puts the peak near 1.0152. The trough half a
    // period later has that ratio squared, about 0.99977.
    QVERIFY(std::abs(Notch::spring(0.35) - (1 + overshoot)) < 1e-9);
    QVERIFY(std::abs(Notch::spring(0.70) - (1 - overshoot * overshoot)) < 1e-9);
    // The values 0.01 s to either side are lower, so 0.35 s is a true maximum and not merely a
    // point of the right height.
    QVERIFY(Notch::spring(0.34) < Notch::spring(0.35) && Notch::spring(0.36) < Notch::spring(0.35));
    // From a half-open island the same curve covers half the distance.
    QVERIFY(std::abs(Notch::spring(0.35, 0.5) - (1 + overshoot / 2)) < 1e-9);
    // At rest within the settle distance after springDuration().
    const double settled = Notch::springDuration();
    QVERIFY(settled > 0.5 && settled < 0.8);
    // The curve swings through 1, so one sample could be close by chance; half a second of samples
    // shows that it stays close.
    for (double t = settled; t < settled + 0.5; t += 0.01)
        QVERIFY(std::abs(Notch::spring(t) - 1) < 1e-3);
}

void OverlayContentTest::closingEasesIn()
{
    // The ends are exact, so the closing movement begins and finishes without a jump.
    QCOMPARE(Notch::easeIn(0), 0.0);
    QCOMPARE(Notch::easeIn(1), 1.0);
    // Slow start: below the straight line all along.
    for (double x = 0.1; x < 1; x += 0.1)
        QVERIFY(Notch::easeIn(x) < x);
}

// Creates a core application without a GUI, which is enough because nothing here opens a window.
QTEST_GUILESS_MAIN(OverlayContentTest)

#include "tst_overlaycontent.moc"
