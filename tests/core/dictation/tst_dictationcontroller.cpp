/*
 * Drives DictationController through whole dictation sessions, from the shortcut to a copied text,
 * a saved task or a failure, with the microphone, engine, analysis, saving and time all replaced
 * by fakes. The Rig holds these fakes and writes their calls into one log, so tests can check
 * order as well as results. Time moves only when a test advances the fake clock, and gates hold a
 * transcription, analysis or save in flight while the test cancels, restarts or destroys the
 * controller. Work that outlives its session must leave the next one untouched.
 */
#include "CoroutineTest.h"
#include "FakeCapture.h"
#include "FakeSleep.h"
#include "Gate.h"
#include "Printing.h"

#include "account/TasksAPIError.h"
#include "analysis/ClaudeParserError.h"
#include "dictation/DictationController.h"
#include "engine/EngineController.h"
#include "engine/TranscriberError.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

// Lets these types travel through the meta-type system, which test data columns rely on;
// TaskIntent and std::optional<QString> are used as columns below. The macro has to stand outside
// any namespace, hence the qualified names.
Q_DECLARE_METATYPE(Tessary::TaskIntent)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Tessary::HistoryEntry::Kind)

using namespace Tessary;
using namespace std::chrono_literals;

namespace {

// The messages are compared whole, as part of Phase::failed(message) or as a history reason, so a
// change of wording, spacing or punctuation in the controller has to be made here too.
const QString engineLoading =
    QStringLiteral("Le moteur de transcription charge encore son modèle. Réessaie dans quelques secondes.");
const QString microphoneDenied =
    QStringLiteral("Le micro est refusé. Vérifie que Tessary a accès au micro dans les réglages de ton bureau.");
const QString recordingNotStarted = QStringLiteral("L'enregistrement n'a pas démarré.");
const QString nothingHeard = QStringLiteral("Je n'ai rien entendu. Réessaie.");
const QString claudeNotFound = QStringLiteral(
    "Claude Code est introuvable (cherché dans ~/.local/bin, ~/.claude/local, /opt/homebrew/bin, /usr/local/bin et "
    "les dossiers du PATH). Installe-le, lance « claude » une fois dans un terminal et connecte-toi avec « /login ».");
const QString analysisFailed = QStringLiteral("L'analyse a échoué.");
// The apostrophe here is the typographic one, unlike in the neighbouring messages; a straight one
// would not compare equal.
const QString analysisTimedOut = QStringLiteral("Claude Code n’a pas répondu à temps.");
const QString diskFull = QStringLiteral("Plus de place sur le disque pour enregistrer la dictée.");
const QString notLinked =
    QStringLiteral("Cet ordinateur n'est pas relié à ton compte. Ouvre « Se connecter » dans le menu Tessary.");
const QString saveFailed = QStringLiteral("La tâche n'a pas pu être enregistrée. Le serveur est-il lancé ?");

// What the fake engine answers unless a test changes `answer`. The word Acme in it also serves the
// trace test, which looks for it to detect leaked speech.
const QString heard = QStringLiteral("Un proto pour Acme avant jeudi");

// Only the intent, title and text vary; the other fields are filled with fixed values, so that a
// draft compared with == shows whether they came through the controller unchanged.
TaskDraft draftOf(TaskIntent intent, const QString &title, std::optional<QString> text = std::nullopt)
{
    return TaskDraft{intent, title, QStringLiteral("Acme"), QStringLiteral("2025-06-12"), TaskStatus::inProgress,
                     std::move(text)};
}

// A controller wired to fakes that log every call in order.
struct Rig {
    // The fakes and the engine are declared before the controller that is built from them, so they
    // outlive it. The callbacks capture `this`, so a Rig has to stay where it was built.
    TessaryTest::FakeSleep clock;
    TessaryTest::FakeCapture capture;
    // These gates let calls through unless a test closes them, so a plain dictation runs to its
    // end without touching them.
    TessaryTest::Gate transcribeGate, parseGate, saveGate;
    bool engineReady = true;
    bool sounds = true;
    QStringList log;
    QList<Phase> phaseCalls;
    int tokenRejections = 0;
    QStringList copies;
    QList<std::pair<TaskDraft, QString>> saves;
    QStringList transcribed;  // files handed to the transcriber
    QList<RecordingPlace> places; // and where each sits in its session's recording
    QList<TranscriptionPass> passes; // and for which pass
    QList<HistoryEntry> history;  // what the session kept
    // Kept so that a test can see whether a cancel reached an analysis that is already running.
    std::vector<std::stop_token> analysisStops; // handed to each analysis
    int filesMissingAtCall = 0;
    int filesLingeringAtCall = 0; // earlier files still on disk when a new one is handed over
    std::function<QString(SampleRange)> answer = [](SampleRange) { return heard; };
    // The added full stop makes the cleaned text differ from the raw transcript, so a test can
    // tell which of the two was copied, pasted or kept in the history.
    std::function<TaskDraft(QString)> analysis = [](QString sentence) {
        return TaskDraft{TaskIntent::dictation, QString(), std::nullopt, std::nullopt, TaskStatus::todo,
                         sentence + QLatin1Char('.')};
    };
    std::function<void(TaskDraft, QString)> saving = [](TaskDraft, QString) {};
    // The probe is asked through the Rig, so setting engineReady after construction still takes
    // effect at the next check.
    EngineController engine{[this] { return probe(); }, [] { return true; }};
    std::unique_ptr<DictationController> controller;

    // `deliver`: the paste into the active window, none by default.
    explicit Rig(DictationController::DeliverFunction deliver = {}, int sampleRate = 48000) : capture(sampleRate)
    {
        // The capture writes into the same list as the services below; this is what makes the
        // order of microphone, cue, phase and file events comparable.
        capture.log = [this](const QString &event) { log << event; };
        controller = std::make_unique<DictationController>(
            capture, engine,
            DictationController::Services{
                .transcribe = [this](QString file, RecordingPlace place, TranscriptionPass pass,
                                     std::stop_token stop) { return transcribe(file, place, pass, stop); },
                .parse = [this](QString sentence, std::stop_token stop) { return parse(sentence, stop); },
                .save = [this](TaskDraft draft, QString transcript) { return save(draft, transcript); },
                .copy =
                    [this](const QString &text) {
                        copies << text;
                        log << QStringLiteral("copy ") + text;
                    },
                .cues = DictationCues{0.52, [this] { log << QStringLiteral("playStart"); },
                                      [this] { log << QStringLiteral("playStop"); }},
                .soundsEnabled = [this] { return sounds; },
                .sleep = clock.function(),
                .tokenRejected =
                    [this] {
                        ++tokenRejections;
                        log << QStringLiteral("tokenRejected");
                    },
                .phaseChanged =
                    [this](const Phase &phase) {
                        phaseCalls << phase;
                        log << QStringLiteral("phase ") + phase.debugName();
                    },
                .record =
                    [this](const HistoryEntry &entry) {
                        history << entry;
                        log << QStringLiteral("history ") + HistoryEntry::rawValue(entry.kind);
                    },
                .deliver = std::move(deliver),
            });
    }

    ~Rig()
    {
        // Coroutines may still be suspended at a gate when a test ends. They are released and
        // given a turn of the event loop while the controller and the members they use exist; the
        // further turns let what the controller's end has released finish before the Rig goes.
        for (auto *gate : {&transcribeGate, &parseGate, &saveGate})
            gate->open();
        QCoreApplication::processEvents();
        controller.reset();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QCoro::Task<bool> probe() { co_return engineReady; }

    QCoro::Task<QString> transcribe(QString file, RecordingPlace place, TranscriptionPass pass, std::stop_token stop)
    {
        // File, place and pass are appended together, so the same index in the three lists
        // describes the same request. This happens before the gate, so a request counts as soon as
        // it is made, even if it is later abandoned.
        transcribed << file;
        places << place;
        passes << pass;
        if (!QFile::exists(file))
            ++filesMissingAtCall;
        // The file being handed over is itself still on disk, so one file is normal and a second
        // one is a leftover from an earlier request.
        if (capture.filesLeft().size() > 1)
            ++filesLingeringAtCall;
        const auto range = capture.rangeOf(file);
        log << QStringLiteral("transcribe %1-%2").arg(range.lowerBound).arg(range.upperBound);
        // The wait ends with false when the stop token fires. That request then fails as an engine
        // that gave no answer would, and the log line lets a test place the moment it was
        // abandoned.
        if (!co_await transcribeGate.wait(stop)) {
            log << QStringLiteral("abandoned %1-%2").arg(range.lowerBound).arg(range.upperBound);
            throw TranscriberError::unavailable(QStringLiteral("Operation canceled"));
        }
        co_return answer(range);
    }

    QCoro::Task<TaskDraft> parse(QString sentence, std::stop_token stop)
    {
        log << QStringLiteral("parse ") + sentence;
        analysisStops.push_back(stop);
        // Unlike the transcription, this wait does not listen to the stop token. A cancelled
        // analysis therefore still answers once the gate opens, which is how tests produce a late
        // result.
        co_await parseGate.wait();
        co_return analysis(sentence);
    }

    QCoro::Task<void> save(TaskDraft draft, QString transcript)
    {
        log << QStringLiteral("save ") + draft.title;
        co_await saveGate.wait();
        // `saving` may throw, and then nothing is appended: `saves` holds only the drafts that
        // were stored, while the log line above is written for failed attempts too.
        saving(draft, transcript);
        saves.append({draft, transcript});
    }

    DictationController &c() { return *controller; }

    bool waitFor(const Phase &phase)
    {
        // Compares the whole phase, including the message of a failure or the step of the work.
        // The result is returned rather than checked here, so that QVERIFY reports the line of the
        // test that was waiting.
        return TessaryTest::waitUntil([&] { return controller->phase() == phase; });
    }

    // toggle → listening.
    bool startSession()
    {
        // Starting is asynchronous, as the engine is probed and the microphone opened first, so
        // the phase has to be waited for.
        controller->toggle();
        return waitFor(Phase::listening());
    }

    // Records `seconds` of speech, stops, and waits for the session to settle in `end`.
    bool dictate(double seconds, const Phase &end)
    {
        if (!startSession())
            return false;
        capture.appendTone(seconds);
        // The second toggle ends the recording. `end` may also be a working phase when a closed
        // gate holds the session there.
        controller->toggle();
        return waitFor(end);
    }
};

} // namespace

// Each test function builds its own Rig, so sessions, logs and the clock start afresh for every
// data row. The functions ending in _data supply the rows of the test they are named after.
class TestDictationController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dictationIsCopied_data()
    {
        // An analysis may return no cleaned text; the transcript is then copied as it was heard,
        // without the full stop the default analysis would add.
        QTest::addColumn<std::optional<QString>>("cleaned");
        QTest::addColumn<QString>("copied");
        QTest::newRow("cleaned text") << std::optional<QString>(QStringLiteral("Un proto pour Acme.")) << "Un proto pour Acme.";
        QTest::newRow("no text: the transcript") << std::optional<QString>() << heard;
    }
    void dictationIsCopied()
    {
        QFETCH(std::optional<QString>, cleaned);
        QFETCH(QString, copied);
        Rig rig;
        rig.analysis = [&](QString) {
            return TaskDraft{TaskIntent::dictation, QString(), std::nullopt, std::nullopt, TaskStatus::todo, cleaned};
        };
        QVERIFY(rig.dictate(1.0, Phase::copied()));

        // The order matters as much as the content: the recording stops before the stop cue plays,
        // the history is written before the clipboard, and the recording is discarded last, once
        // the result is held elsewhere. One second at 48000 Hz gives the range 0-48000. The 0.6 is
        // the part of the capture to skip because the start cue is playing.
        const QStringList expected{
            "start 0.6", "playStart", "phase listening", "stop", "playStop", "phase working(transcribing)",
            "write 0-48000", "transcribe 0-48000", "phase working(analysing)", "parse " + heard, "history dictation", "copy " + copied,
            "phase copied", "discard"};
        QCOMPARE(rig.log, expected);
        QCOMPARE(rig.c().transcript(), copied);
        // The draft keeps the missing text as missing; only the transcript takes the fallback.
        QCOMPARE(rig.c().draft().text, cleaned);
        QCOMPARE(rig.capture.filesLeft(), QStringList());

        // The copied phase lasts exactly 3 s: still there at 2999 ms, gone one millisecond later.
        rig.clock.advance(2999ms);
        QCOMPARE(rig.c().phase(), Phase::copied());
        rig.clock.advance(1ms);
        QCOMPARE(rig.c().phase(), Phase::idle());
    }

    // Developer traces: nothing until a logging rule turns them on; then the
    // phases show, never what was said.
    void tracesShowThePhasesNeverWhatWasSaid()
    {
        // Static because the message handler is a plain function pointer, so its lambda cannot
        // capture. It is cleared since a static list would outlast a single run of the test.
        static QStringList traced;
        traced.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
                // Other categories, such as Qt's own warnings, are left out so that they cannot
                // fail the test.
                if (QByteArray(context.category).startsWith("tessary."))
                    traced << QString::fromUtf8(context.category) + u' ' + message;
            });
        Rig quiet;
        QVERIFY(quiet.dictate(1.0, Phase::copied()));
        QCOMPARE(traced, QStringList());

        QLoggingCategory::setFilterRules(QStringLiteral("tessary.*.debug=true"));
        Rig rig;
        // Kept in a variable instead of being verified at once: a failing QVERIFY returns from the
        // function, and the filter rules and message handler, which are global, would stay changed
        // for the following tests.
        const bool dictated = rig.dictate(1.0, Phase::copied());
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        QVERIFY(dictated);
        QVERIFY2(traced.contains(QStringLiteral("tessary.dictation phase listening")),
                 qPrintable(traced.join(u'\n')));
        QVERIFY(traced.contains(QStringLiteral("tessary.dictation phase copied")));
        // The transcript and the cleaned text both contain Acme, so a trace quoting either one is
        // caught here.
        for (const QString &line : std::as_const(traced))
            QVERIFY2(!line.contains(QStringLiteral("Acme")), qPrintable(line));
    }

    void dictationIsPastedOnlyWhileCopied_data()
    {
        QTest::addColumn<QString>("then"); // what happens while the paste waits
        QTest::addColumn<bool>("sent");    // what the delivery answers
        QTest::addColumn<bool>("pasted");
        QTest::newRow("pasted") << "" << true << true;
        QTest::newRow("delivery skipped") << "" << false << false;
        QTest::newRow("cancelled first") << "cancel" << true << false;
        QTest::newRow("made a task first") << "task" << true << false;
        QTest::newRow("new session first") << "toggle" << true << false;
    }
    void dictationIsPastedOnlyWhileCopied()
    {
        QFETCH(QString, then);
        QFETCH(bool, sent);
        QFETCH(bool, pasted);
        // Starts closed, so the delivery hangs after it was asked for and the test can act in
        // between. Gate, list and token are declared before the Rig because the delivery refers to
        // them and the Rig's end may still run it.
        TessaryTest::Gate gate(false);
        QStringList delivered;
        std::stop_token token;
        Rig rig([&](QString text, std::stop_token stop) -> QCoro::Task<bool> {
            delivered << text;
            token = stop;
            // The lambda names the Rig it is being passed to. It is only called once a dictation
            // has been copied, by which time the Rig is constructed.
            rig.log << QStringLiteral("deliver ") + text;
            co_await gate.wait();
            co_return sent;
        });
        QVERIFY(rig.dictate(1.0, Phase::copied()));
        // The paste comes once the text is on the clipboard and the phase told.
        const qsizetype copied = rig.log.indexOf("phase copied");
        QCOMPARE(rig.log.indexOf("deliver " + heard + "."), copied + 1);
        QCOMPARE(delivered.size(), 1);
        // Being asked to paste is not enough: the flag waits for the delivery's answer.
        QVERIFY(!rig.c().pasted());

        QSignalSpy pastedChanged(&rig.c(), &DictationController::pastedChanged);
        // An empty `then` leaves the delivery alone; the other three each take the controller out
        // of the copied phase in a different way.
        if (then == "cancel")
            rig.c().cancel();
        else if (then == "task")
            rig.c().reviewAsTask();
        else if (then == "toggle")
            QVERIFY(rig.startSession());
        // The stop request is there as soon as the call returns, before the delivery has had a
        // chance to go on.
        QCOMPARE(token.stop_requested(), !then.isEmpty());
        gate.open();
        // The delivery resumes through the event loop. The pause gives a wrong late change of
        // `pasted` the time to show.
        QTest::qWait(20);
        QCOMPARE(rig.c().pasted(), pasted);
        // One notification at most: a delivery that is skipped or overtaken leaves the flag at
        // false, which is no change to announce.
        QCOMPARE(pastedChanged.count(), pasted ? 1 : 0);
        QCOMPARE(delivered.size(), 1);

        // The next copy starts unpasted.
        rig.c().copyToClipboard(QStringLiteral("à la main"));
        QVERIFY(!rig.c().pasted());
    }

    void onlyDictationResultsArePasted_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a task to review") << "task";
        QTest::newRow("copied by hand") << "copy";
        QTest::newRow("a failed analysis") << "failed";
    }
    void onlyDictationResultsArePasted()
    {
        QFETCH(QString, how);
        int deliveries = 0;
        // Would succeed at once, so a delivery made by mistake shows both in the count and in
        // pasted().
        Rig rig([&](QString, std::stop_token) -> QCoro::Task<bool> {
            ++deliveries;
            co_return true;
        });
        // All three ways end in the copied phase, as a finished dictation does, but through
        // copyToClipboard() called by the user. Only the way there differs, and it must not lead
        // to a paste.
        if (how == "task") {
            rig.analysis = [](QString sentence) { return TaskDraft::plainTask(sentence); };
            QVERIFY(rig.dictate(1.0, Phase::review()));
            rig.c().copyToClipboard(rig.c().transcript()); // « Copier le texte »
        } else if (how == "copy") {
            rig.c().copyToClipboard(QStringLiteral("texte"));
        } else {
            rig.analysis = [](QString) -> TaskDraft { throw std::runtime_error("no"); };
            QVERIFY(rig.dictate(1.0, Phase::failed(analysisFailed)));
            rig.c().copyToClipboard(rig.c().transcript());
        }
        QTest::qWait(20);
        QCOMPARE(rig.c().phase(), Phase::copied());
        QCOMPARE(deliveries, 0);
        QVERIFY(!rig.c().pasted());
    }

    void taskIsReviewedThenSaved_data()
    {
        QTest::addColumn<TaskIntent>("intent");
        QTest::newRow("create_task") << TaskIntent::createTask;
        QTest::newRow("update_status") << TaskIntent::updateStatus;
        QTest::newRow("add_note") << TaskIntent::addNote;
    }
    void taskIsReviewedThenSaved()
    {
        QFETCH(TaskIntent, intent);
        Rig rig;
        const TaskDraft analysed = draftOf(intent, QStringLiteral("Envoyer le proto à Acme"));
        rig.analysis = [&](QString) { return analysed; };
        QVERIFY(rig.dictate(1.0, Phase::review()));
        // The analysis is offered for review as it came, before any edit.
        QCOMPARE(rig.c().draft(), analysed);
        // The recording is already discarded when the review opens, not when the task is saved.
        QCOMPARE(rig.capture.discards(), 1);
        QVERIFY(rig.copies.isEmpty());

        TaskDraft edited = analysed;
        edited.title = QStringLiteral(" Envoyer le proto ");
        rig.c().setDraft(edited);
        // Drops the phases of the dictation, so that the list checked below holds only what
        // confirm() goes through.
        rig.phaseCalls.clear();
        TessaryTest::runCoroutine(rig.c().confirm());
        QCOMPARE(rig.phaseCalls, (QList<Phase>{Phase::working(WorkStep::sending), Phase::saved()}));
        QCOMPARE(rig.saves.size(), 1);
        QCOMPARE(rig.saves[0].first, edited); // as stored, untrimmed
        QCOMPARE(rig.saves[0].second, heard);

        // The saved phase is shorter than the copied one: it ends at 1200 ms.
        rig.clock.advance(1199ms);
        QCOMPARE(rig.c().phase(), Phase::saved());
        rig.clock.advance(1ms);
        QCOMPARE(rig.c().phase(), Phase::idle());
    }

    void historyKeepsEachOutcome_data()
    {
        // `outcome`: how the session ends; `kind`: what the history keeps (none: -1).
        QTest::addColumn<QString>("outcome");
        // The kind travels as an int so that -1 can stand for a session that leaves no history
        // entry.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::newRow("dictation") << "dictation" << int(HistoryEntry::Kind::dictation) << heard + '.'
                                   << std::optional<QString>();
        QTest::newRow("task sent") << "sent" << int(HistoryEntry::Kind::task) << "Envoyer le proto"
                                   << std::optional<QString>();
        QTest::newRow("task refused") << "unauthenticated" << int(HistoryEntry::Kind::unsentTask)
                                      << "Envoyer le proto" << std::optional(notLinked);
        QTest::newRow("server down") << "unreachable" << int(HistoryEntry::Kind::unsentTask) << "Envoyer le proto"
                                     << std::optional(saveFailed);
        QTest::newRow("analysis failed") << "analysisFailed" << int(HistoryEntry::Kind::failed) << heard
                                         << std::optional(analysisFailed);
        QTest::newRow("no analysis tool") << "claudeNotFound" << int(HistoryEntry::Kind::failed) << heard
                                          << std::optional(claudeNotFound);
        QTest::newRow("nothing heard") << "silence" << -1 << QString() << std::optional<QString>();
        QTest::newRow("cancelled while analysing") << "cancel" << -1 << QString() << std::optional<QString>();
        QTest::newRow("cancelled in review") << "cancelReview" << -1 << QString() << std::optional<QString>();
    }
    void historyKeepsEachOutcome()
    {
        QFETCH(QString, outcome);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, reason);
        Rig rig;
        const TaskDraft task = draftOf(TaskIntent::createTask, QStringLiteral("Envoyer le proto"));
        // These outcomes pass through the review, so the analysis has to return a task; the others
        // keep the default dictation or replace the analysis or the answer below.
        const bool reviewed = outcome == "sent" || outcome == "unauthenticated" || outcome == "unreachable"
            || outcome == "cancelReview";
        if (reviewed)
            rig.analysis = [&](QString) { return task; };
        if (outcome == "analysisFailed")
            rig.analysis = [](QString) -> TaskDraft { throw std::runtime_error("down"); };
        if (outcome == "claudeNotFound")
            rig.analysis = [](QString) -> TaskDraft { throw ClaudeParserError::claudeNotFound(); };
        if (outcome == "silence")
            rig.answer = [](SampleRange) { return QString(); };
        if (outcome == "unauthenticated")
            rig.saving = [](TaskDraft, QString) { throw TasksAPIError::unauthenticated(); };
        if (outcome == "unreachable")
            rig.saving = [](TaskDraft, QString) { throw TasksAPIError::unreachable(QStringLiteral("refused")); };

        // The gate holds the analysis while the session is cancelled, then lets it answer. The
        // late result must not write an entry for a session the user gave up.
        if (outcome == "cancel") {
            rig.parseGate.close();
            QVERIFY(rig.dictate(1.0, Phase::working(WorkStep::analysing)));
            rig.c().cancel();
            rig.parseGate.open();
            QTest::qWait(10);
        } else {
            QVERIFY(rig.startSession());
            rig.capture.appendTone(1.0);
            rig.c().toggle();
            // The phase a session settles in differs from row to row, so the wait is for the end
            // of listening and working rather than for a given phase.
            QVERIFY(TessaryTest::waitUntil([&] {
                return !rig.c().phase().is(Phase::Kind::listening) && !rig.c().phase().is(Phase::Kind::working);
            }));
        }
        if (reviewed) {
            QCOMPARE(rig.c().phase(), Phase::review());
            if (outcome == "cancelReview")
                rig.c().cancel();
            else
                TessaryTest::runCoroutine(rig.c().confirm());
        }

        if (kind < 0) {
            QCOMPARE(rig.history, QList<HistoryEntry>());
            // No entry to look into: first() below needs a list that is not empty.
            return;
        }
        QCOMPARE(rig.history.size(), 1);
        const HistoryEntry &kept = rig.history.first();
        QCOMPARE(int(kept.kind), kind);
        QCOMPARE(kept.text, text);
        QCOMPARE(kept.transcript, heard);
        QCOMPARE(kept.reason, reason);
        // A draft is kept for sent and unsent tasks alike, so that an unsent one can be reviewed
        // again; dictations and failures have none.
        QCOMPARE(kept.draft, kept.isTask() ? std::optional(task) : std::nullopt);
        // Kept before the recording of the session goes.
        const qsizetype at = rig.log.indexOf(QStringLiteral("history ") + HistoryEntry::rawValue(kept.kind));
        // Tasks are left out because their recording is discarded on entering the review, before
        // there is an outcome to keep.
        if (!kept.isTask())
            QVERIFY2(at >= 0 && at < rig.log.lastIndexOf("discard"), qPrintable(rig.log.join('|')));
    }

    void unsentTaskReviewedAgainIsSent()
    {
        Rig rig;
        const TaskDraft kept = draftOf(TaskIntent::createTask, QStringLiteral("Relancer Acme"));
        // Not during a session.
        QVERIFY(rig.startSession());
        // Refused while listening, and the running session goes on as if nothing had been asked.
        QVERIFY(!rig.c().reviewAgain(kept, QStringLiteral("relance acme")));
        QCOMPARE(rig.c().phase(), Phase::listening());
        rig.c().cancel();

        // After the cancel the same call is accepted and puts both the draft and its transcript in
        // place, without any recording.
        QVERIFY(rig.c().reviewAgain(kept, QStringLiteral("relance acme")));
        QCOMPARE(rig.c().phase(), Phase::review());
        QCOMPARE(rig.c().draft(), kept);
        QCOMPARE(rig.c().transcript(), QStringLiteral("relance acme"));
        TessaryTest::runCoroutine(rig.c().confirm());
        QCOMPARE(rig.c().phase(), Phase::saved());
        QCOMPARE(rig.saves.size(), 1);
        QCOMPARE(rig.saves[0].first, kept);
        QCOMPARE(rig.saves[0].second, QStringLiteral("relance acme"));
        // The cancelled session left nothing, so the single entry comes from this confirmation,
        // now as a sent task.
        QCOMPARE(rig.history.size(), 1);
        QCOMPARE(rig.history.first().kind, HistoryEntry::Kind::task);
    }

    void startFailures_data()
    {
        QTest::addColumn<bool>("engineReady");
        QTest::addColumn<QString>("engineFailure");
        QTest::addColumn<int>("startError"); // 0 none, 1 denied, 2 could not start, 3 anything else, 4 not responding
        QTest::addColumn<QString>("message");
        const QString crashed =
            QStringLiteral("Le moteur de transcription s'arrête au démarrage. Détail dans /tmp/moteur.log.");
        // The engine is not ready in either of the first two rows. A failure it has reported takes
        // precedence over the message that it is still loading.
        QTest::newRow("engine failed") << false << crashed << 0 << crashed;
        QTest::newRow("engine loading") << false << QString() << 0 << engineLoading;
        QTest::newRow("microphone denied") << true << QString() << 1 << microphoneDenied;
        QTest::newRow("could not start") << true << QString() << 2 << recordingNotStarted;
        QTest::newRow("other start error") << true << QString() << 3 << recordingNotStarted;
        QTest::newRow("input not responding")
            << true << QString() << 4 << QStringLiteral("Le micro « Monitor of Built-in Audio » ne répond pas.");
    }
    void startFailures()
    {
        QFETCH(bool, engineReady);
        QFETCH(QString, engineFailure);
        QFETCH(int, startError);
        QFETCH(QString, message);
        Rig rig;
        rig.engineReady = engineReady;
        // The rows without an engine failure hold a null string, which leaves the engine in its
        // loading state.
        if (!engineFailure.isNull())
            rig.engine.serverFailed(engineFailure);
        // Throws from inside the start of the fake capture. Row 3 uses an exception of an
        // unrelated type, which must end in the general message instead of escaping.
        rig.capture.onStart = [&](double) {
            if (startError == 1)
                throw AudioCaptureError(AudioCaptureError::Code::microphoneDenied);
            if (startError == 2)
                throw AudioCaptureError(AudioCaptureError::Code::couldNotStart);
            if (startError == 3)
                throw std::runtime_error("device gone");
            if (startError == 4)
                throw AudioCaptureError(AudioCaptureError::Code::notResponding, QStringLiteral("Monitor of Built-in Audio"));
        };
        rig.c().toggle();
        QVERIFY(rig.waitFor(Phase::failed(message)));
        // An attempt that throws is counted as well, so one start is expected even in the rows
        // where the microphone fails.
        QCOMPARE(rig.capture.starts().size(), engineReady ? 1 : 0); // not ready: the microphone stays closed
        QVERIFY(!rig.log.contains("playStart"));
        // The failure is the only phase announced: listening must not appear, even briefly, when
        // the microphone did not open.
        QCOMPARE(rig.phaseCalls, QList<Phase>{Phase::failed(message)});

        // A failure stays until the user acts.
        rig.clock.advance(60s);
        // Unlike copied and saved, a failure has no timed return to idle.
        QCOMPARE(rig.c().phase(), Phase::failed(message));
    }

    void analysisOutcomes_data()
    {
        QTest::addColumn<int>("error"); // 0 claudeNotFound, 1 failed, 2 noStructuredOutput, 3 other kind, 4 timedOut
        QTest::addColumn<Phase>("end");
        // Two of the tool's errors fall back to a plain task made from the transcript, so that the
        // user can still send it. The others end in a failure with its own message.
        QTest::newRow("tool missing") << 0 << Phase::failed(claudeNotFound);
        QTest::newRow("tool failed: plain task") << 1 << Phase::review();
        QTest::newRow("no structured output: plain task") << 2 << Phase::review();
        QTest::newRow("anything else") << 3 << Phase::failed(analysisFailed);
        QTest::newRow("no answer in time") << 4 << Phase::failed(analysisTimedOut);
    }
    void analysisOutcomes()
    {
        QFETCH(int, error);
        QFETCH(Phase, end);
        Rig rig;
        rig.analysis = [&](QString) -> TaskDraft {
            switch (error) {
            case 0: throw ClaudeParserError::claudeNotFound();
            case 1: throw ClaudeParserError::failed(QStringLiteral("exit 1"));
            case 2: throw ClaudeParserError::noStructuredOutput();
            case 4: throw ClaudeParserError::timedOut(std::chrono::seconds(20));
            // An error of a type the analysis is not expected to throw, to reach the general
            // handling.
            default: throw TasksAPIError::http(500);
            }
        };
        const TaskDraft before = rig.c().draft();
        QVERIFY(rig.dictate(1.0, end));
        // After the fallback the draft is the plain task of what was heard. After a failure it is
        // whatever it was before the session, so no half-made draft is left behind.
        QCOMPARE(rig.c().draft(), end == Phase::review() ? TaskDraft::plainTask(heard) : before);
        QCOMPARE(rig.c().transcript(), heard); // kept after a failure
        QCOMPARE(rig.capture.discards(), 1);
        QCOMPARE(rig.log.last(), QStringLiteral("discard"));
        if (end.is(Phase::Kind::failed)) {
            // What was heard is kept, and the shortcut starts the next dictation.
            QCOMPARE(rig.history.size(), 1);
            QCOMPARE(rig.history.last().transcript, heard);
            QVERIFY(rig.startSession());
        }
    }

    // A dictation left listening for half an hour is stopped and
    // transcribed as if the shortcut had been pressed (its memory stays
    // bounded); a shorter one listens on. (A low sample rate keeps the test small.)
    void theLongestDictationEndsOnItsOwn()
    {
        // At 100 Hz half an hour is 180000 samples; at 48000 Hz it would be 86.4 million.
        Rig rig({}, 100);
        QVERIFY(rig.startSession());
        rig.capture.appendTone(29 * 60);
        // The length is looked at on the 450 ms tick of the preview. The clock has barely moved
        // here: it is the amount of audio that counts, not the time passed.
        rig.clock.advance(450ms);
        QCOMPARE(rig.c().phase(), Phase::listening());
        // Brings the recording to exactly 30 minutes, so reaching the limit is enough. No second
        // toggle follows; the session has to end by itself.
        rig.capture.appendTone(60);
        rig.clock.advance(450ms);
        QVERIFY(rig.waitFor(Phase::copied()));
        QCOMPARE(rig.capture.stops(), 1);
        QCOMPARE(rig.copies.size(), 1);
    }

    // A cancel during the analysis stops it (the runner then ends the tool)
    // and the session is free at once, whatever the tool does.
    void cancelStopsTheAnalysis()
    {
        Rig rig;
        rig.parseGate.close();
        QVERIFY(rig.startSession());
        rig.capture.appendTone(1.0);
        rig.c().toggle();
        QVERIFY(rig.waitFor(Phase::working(WorkStep::analysing)));
        QCOMPARE(rig.analysisStops.size(), size_t(1));
        // The token is untouched while the analysis runs normally, so the request seen below can
        // only come from the cancel.
        QVERIFY(!rig.analysisStops.front().stop_requested());
        rig.c().cancel();
        QVERIFY(rig.analysisStops.front().stop_requested());
        QCOMPARE(rig.c().phase(), Phase::idle());
        // A new session starts while the old analysis is still held at its gate.
        QVERIFY(rig.startSession());
        rig.parseGate.open();
        // Waits until the old analysis has passed the gate, then gives the loop one more turn, so
        // that its answer has reached the controller before the checks.
        QVERIFY(TessaryTest::waitUntil([&] { return rig.parseGate.waiting() == 0; }));
        QCoreApplication::processEvents();
        // The late answer lands nowhere.
        QCOMPARE(rig.c().phase(), Phase::listening());
        QVERIFY(rig.copies.isEmpty());
    }

    void nothingTranscribed_data()
    {
        // Both rows end with the same message, but by different ways: an empty answer from the
        // engine, or no audio to send it at all.
        QTest::addColumn<double>("seconds");
        QTest::newRow("empty text") << 1.0;
        QTest::newRow("no sample kept") << 0.0;
    }
    void nothingTranscribed()
    {
        QFETCH(double, seconds);
        Rig rig;
        rig.answer = [&](SampleRange) -> QString { return QString(); };
        QVERIFY(rig.dictate(seconds, Phase::failed(nothingHeard)));
        QVERIFY(!rig.log.filter("parse").size());
        // With no sample kept there is nothing to transcribe, so the engine is not asked.
        QCOMPARE(rig.transcribed.size(), seconds > 0 ? 1 : 0);
        QCOMPARE(rig.capture.filesLeft(), QStringList());
        QCOMPARE(rig.capture.discards(), 1);
    }

    // Audio that cannot be written for the engine (a full disk) is a
    // failure that says so, never « nothing heard », and the recording is
    // kept for the next launch instead of discarded.
    void unwritableAudioIsKept()
    {
        Rig rig;
        // The write fails before the engine is reached, which is why no transcription and no
        // analysis may follow.
        rig.capture.failWrites = true;
        QVERIFY(rig.dictate(1.0, Phase::failed(diskFull)));
        QVERIFY(rig.transcribed.isEmpty());
        QVERIFY(rig.log.filter("parse").isEmpty());
        QCOMPARE(rig.capture.discards(), 0);
        QCOMPARE(rig.capture.keeps(), 1);
    }

    // A final transcription that fails (an engine stopped or refusing) ends
    // the session with the engine's message; what the preview heard stays
    // the transcript, to copy by hand, and is neither analysed nor copied as
    // if it were all. A failed commit stops the pass before the tail.
    void finalTranscriptionFails_data()
    {
        // A status makes the engine refuse the file with that code; 0 makes it give no answer.
        QTest::addColumn<int>("status"); // of the engine's answer, 0 for none
        QTest::addColumn<bool>("preview");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("message");
        const QString silent = QStringLiteral("Le moteur de transcription ne répond pas.");
        QTest::newRow("no answer, after a preview") << 0 << true << 2.0 << silent;
        QTest::newRow("no answer, nothing heard yet") << 0 << false << 1.0 << silent;
        QTest::newRow("refused") << 500 << true << 2.0
                                 << QStringLiteral("Le moteur de transcription a échoué sur ce fichier.");
        QTest::newRow("loading") << 503 << true << 2.0
                                 << QStringLiteral("Le moteur de transcription charge encore son modèle. Réessaie dans quelques secondes.");
        // With 9 s the recording reaches 1.0 + 0.3 + 9.0 = 10.3 s, long enough for a segment to be
        // committed at the silence before the tail. The other rows stay short and are sent as a
        // single request.
        QTest::newRow("commit fails") << 0 << true << 9.0 << silent;
    }
    void finalTranscriptionFails()
    {
        QFETCH(int, status);
        QFETCH(bool, preview);
        QFETCH(double, seconds);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(rig.startSession());
        // One second is enough for a preview; half a second is not.
        rig.capture.appendTone(preview ? 1.0 : 0.5);
        if (preview) {
            rig.clock.advance(450ms);
            QCOMPARE(rig.c().transcript(), heard);
        }
        // The pause gives the long row a quiet point at which to cut.
        rig.capture.appendSilence(0.3);
        rig.capture.appendTone(seconds);
        // Counted after the preview, so that only the requests of the final pass are measured
        // below.
        const qsizetype before = rig.transcribed.size();
        // Replaced only now: the preview has already succeeded and its text is in the transcript
        // when the engine starts to fail.
        rig.answer = [status](SampleRange) -> QString {
            if (status)
                throw TranscriberError::refused(status, QStringLiteral("refused"));
            throw TranscriberError::unavailable(QStringLiteral("Operation canceled"));
        };
        rig.c().toggle();
        QVERIFY(rig.waitFor(Phase::failed(message)));
        QCOMPARE(rig.c().transcript(), preview ? heard : QString());
        QCOMPARE(rig.transcribed.size() - before, 1); // a failed commit is not followed by the tail
        QVERIFY(rig.log.filter("parse").isEmpty());
        QCOMPARE(rig.copies, QStringList());
        QCOMPARE(rig.capture.filesLeft(), QStringList());
        // The recording stays for the next launch to recover.
        QCOMPARE(rig.capture.discards(), 0);
        QCOMPARE(rig.capture.keeps(), 1);
    }

    void saveOutcomes_data()
    {
        QTest::addColumn<int>("error"); // 0 unauthenticated, 1 http, 2 unreachable, 3 other kind
        QTest::addColumn<QString>("message");
        QTest::newRow("token refused") << 0 << notLinked;
        QTest::newRow("http status") << 1 << saveFailed;
        QTest::newRow("unreachable") << 2 << saveFailed;
        QTest::newRow("anything else") << 3 << saveFailed;
    }
    void saveOutcomes()
    {
        QFETCH(int, error);
        QFETCH(QString, message);
        Rig rig;
        // The intent is a task, so the dictation stops at the review and the save is left to
        // confirm().
        rig.analysis = [](QString sentence) { return draftOf(TaskIntent::createTask, sentence); };
        rig.saving = [&](TaskDraft, QString) {
            switch (error) {
            case 0: throw TasksAPIError::unauthenticated();
            case 1: throw TasksAPIError::http(500);
            case 2: throw TasksAPIError::unreachable(QStringLiteral("Connection refused"));
            default: throw std::runtime_error("disk full");
            }
        };
        QVERIFY(rig.dictate(1.0, Phase::review()));
        TessaryTest::runCoroutine(rig.c().confirm());
        QCOMPARE(rig.c().phase(), Phase::failed(message));
        // Only a refused token is passed on as such; a server that is down or answers with an
        // error says nothing about the account.
        QCOMPARE(rig.tokenRejections, error == 0 ? 1 : 0);
        // The rejection is told before the phase changes, so whoever reacts to the failed phase
        // finds the account state already updated.
        const QStringList tail = rig.log.mid(rig.log.size() - 2);
        if (error == 0)
            QCOMPARE(tail, (QStringList{"tokenRejected", "phase failed(" + message + ")"}));
        QCOMPARE(rig.c().draft().title, heard); // the draft stays for another try
    }

    void cancelDropsLateResults_data()
    {
        QTest::addColumn<bool>("whileSending");
        QTest::newRow("while analysing") << false;
        QTest::newRow("while sending") << true;
    }
    void cancelDropsLateResults()
    {
        QFETCH(bool, whileSending);
        Rig rig;
        rig.analysis = [](QString sentence) { return draftOf(TaskIntent::createTask, sentence); };
        // The late save fails with a refused token on purpose: it would show up as a rejection if
        // the controller still listened to a cancelled session.
        rig.saving = [](TaskDraft, QString) { throw TasksAPIError::unauthenticated(); };
        if (whileSending) {
            QVERIFY(rig.dictate(1.0, Phase::review()));
            rig.saveGate.close();
            // Does not have to be awaited, unlike confirm(), so the test can go on while the save
            // is held at its gate.
            rig.c().requestConfirm();
            QVERIFY(rig.waitFor(Phase::working(WorkStep::sending)));
        } else {
            rig.parseGate.close();
            QVERIFY(rig.dictate(1.0, Phase::working(WorkStep::analysing)));
            // Must not start a second recording, nor end the analysis under way.
            rig.c().toggle(); // ignored while working
            QCOMPARE(rig.capture.starts().size(), 1);
        }
        // Taken before the cancel: the draft has to survive it as it stands, and discards may
        // already be at one if the session went through the review.
        const TaskDraft draft = rig.c().draft();
        const int discards = rig.capture.discards();

        rig.c().cancel();
        QCOMPARE(rig.c().phase(), Phase::idle());
        // Cancelling does not count as a new session.
        QCOMPARE(rig.c().session(), qint64(1));
        QCOMPARE(rig.capture.discards(), discards + 1);
        // The phases announced up to and including the cancel; what is released below may not add
        // another.
        const auto calls = rig.phaseCalls.size();

        rig.parseGate.open();
        rig.saveGate.open();
        // An empty gate only means that the waiting calls were released. The pause after it lets
        // their results travel back to the controller.
        QVERIFY(TessaryTest::waitUntil([&] { return rig.parseGate.waiting() + rig.saveGate.waiting() == 0; }));
        QTest::qWait(50);
        QCOMPARE(rig.c().phase(), Phase::idle());
        QCOMPARE(rig.c().draft(), draft);
        QCOMPARE(rig.phaseCalls.size(), calls);
        QCOMPARE(rig.capture.discards(), discards + 1);
        QCOMPARE(rig.tokenRejections, 0);
        QVERIFY(rig.copies.isEmpty());
    }

    void micLiveFollowsTheStartCue_data()
    {
        QTest::addColumn<bool>("sounds");
        QTest::newRow("sounds on") << true;
        QTest::newRow("sounds off") << false;
    }
    void micLiveFollowsTheStartCue()
    {
        QFETCH(bool, sounds);
        Rig rig;
        rig.sounds = sounds;
        QVERIFY(rig.startSession());
        QCOMPARE(rig.capture.starts().size(), 1);
        // qFuzzyCompare does not work against zero, which is the expected value with sounds off,
        // so 1.0 is added to both sides.
        QVERIFY(qFuzzyCompare(1.0 + rig.capture.starts()[0], 1.0 + (sounds ? 0.6 : 0.0)));
        QCOMPARE(rig.log.contains("playStart"), sounds);
        // Without a cue there is nothing to skip and the microphone counts as live from the start.
        QCOMPARE(rig.c().micLive(), !sounds);
        if (sounds) {
            // The switch comes when the skipped 0.6 s are over: not yet at 599 ms, done at 600.
            rig.clock.advance(599ms);
            QVERIFY(!rig.c().micLive());
            rig.clock.advance(1ms);
            QVERIFY(rig.c().micLive());
        } else {
            QVERIFY(!rig.clock.requests().empty());
            // With sounds off no 600 ms wait may be asked for, so the 450 ms preview tick is the
            // only delay allowed here.
            for (auto request : rig.clock.requests())
                QCOMPARE(request, 450ms); // only the preview waits
        }
        rig.c().cancel();
        // A cancelled recording also plays the stop cue, if sounds are on.
        QCOMPARE(rig.log.contains("playStop"), sounds);
        QVERIFY(rig.c().micLive()); // not reset when the session ends
    }

    void micLiveWaitsForItsOwnSession()
    {
        Rig rig;
        QVERIFY(rig.startSession());
        rig.clock.advance(300ms);
        rig.c().cancel(); // leaves listening before the cue ends
        // The first session's 600 ms are now complete, but it is no longer listening, so its
        // switch must have no effect.
        rig.clock.advance(300ms);
        QVERIFY(!rig.c().micLive());

        QVERIFY(rig.startSession());
        rig.clock.advance(100ms);
        rig.c().cancel();
        QVERIFY(rig.startSession()); // the previous session's switch is still pending
        // 600 ms after the second session began and 500 ms into the third: the second's switch
        // falls due here and must not make the third one live. The third's own comes 100 ms later.
        rig.clock.advance(500ms);
        QVERIFY(!rig.c().micLive());
        rig.clock.advance(100ms);
        QVERIFY(rig.c().micLive());
    }

    void pendingReturnSparesANewSession_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("copied") << false;
        QTest::newRow("saved") << true;
    }
    void pendingReturnSparesANewSession()
    {
        QFETCH(bool, saved);
        Rig rig;
        if (saved) {
            rig.analysis = [](QString sentence) { return draftOf(TaskIntent::createTask, sentence); };
            QVERIFY(rig.dictate(1.0, Phase::review()));
            TessaryTest::runCoroutine(rig.c().confirm());
            QCOMPARE(rig.c().phase(), Phase::saved());
        } else {
            QVERIFY(rig.dictate(1.0, Phase::copied()));
        }
        // Shorter than both the 1.2 s of saved and the 3 s of copied, so the return to idle is
        // still pending when the new session starts.
        rig.clock.advance(1000ms);
        QVERIFY(rig.startSession()); // toggle from copied/saved starts a new session
        // Long enough for the old return to fall due; it must not pull the new session out of
        // listening.
        rig.clock.advance(5s);
        QCOMPARE(rig.c().phase(), Phase::listening());
    }

    void toggleFromEachPhase_data()
    {
        QTest::addColumn<int>("reach"); // 0 review, 1 failed, 2 copied
        QTest::addColumn<bool>("starts");
        QTest::newRow("review: nothing") << 0 << false;
        QTest::newRow("failed: new session") << 1 << true;
        QTest::newRow("copied: new session") << 2 << true;
    }
    void toggleFromEachPhase()
    {
        QFETCH(int, reach);
        QFETCH(bool, starts);
        Rig rig;
        // The phases are reached directly, without a recording, so the start count below begins at
        // zero.
        if (reach == 0)
            rig.c().reviewAsTask();
        else if (reach == 1)
            rig.c().report(QStringLiteral("Le raccourci Alt+Espace est déjà pris. Choisis-en un autre dans les Réglages."));
        else
            rig.c().copyToClipboard(QStringLiteral("texte"));
        const Phase before = rig.c().phase();
        rig.c().toggle();
        // A start goes through the event loop, so without this pause the row where nothing may
        // happen would pass too early.
        QTest::qWait(20);
        QCOMPARE(rig.capture.starts().size(), starts ? 1 : 0);
        QCOMPARE(rig.c().phase(), starts ? Phase::listening() : before);
        if (starts)
            QCOMPARE(rig.c().transcript(), QString()); // cleared by the new session
    }

    void confirmGuards_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("inReview");
        QTest::addColumn<bool>("saves");
        // A title that would look blank is refused and the review stays open for another try.
        // Besides ordinary spaces this covers blank or invisible characters that a plain trim may
        // leave in.
        QTest::newRow("spaces and tab") << QStringLiteral(" \t  ") << true << false;
        QTest::newRow("no-break and em spaces") << QStringLiteral("\u00a0\u2003") << true << false;
        QTest::newRow("characters that show nothing") << QStringLiteral("\u2800\u3164\u200d") << true << false;
        QTest::newRow("empty") << QString() << true << false;
        QTest::newRow("a line break is content") << QStringLiteral("\n") << true << true;
        QTest::newRow("outside review") << QStringLiteral("Appeler Acme") << false << false;
    }
    void confirmGuards()
    {
        QFETCH(QString, title);
        QFETCH(bool, inReview);
        QFETCH(bool, saves);
        Rig rig;
        if (inReview)
            rig.c().reviewAsTask();
        TaskDraft draft = TaskDraft::plainTask(title);
        rig.c().setDraft(draft);
        // Counted after the review was opened, so only the phases of confirm() are compared below.
        const auto calls = rig.phaseCalls.size();
        TessaryTest::runCoroutine(rig.c().confirm());
        QCOMPARE(rig.saves.size(), saves ? 1 : 0);
        QCOMPARE(rig.c().phase(), saves ? Phase::saved() : inReview ? Phase::review() : Phase::idle());
        // A save announces two phases, sending and saved. A refused confirm announces none, not
        // even the phase it stays in.
        QCOMPARE(rig.phaseCalls.size(), calls + (saves ? 2 : 0));
        if (saves)
            QCOMPARE(rig.saves[0].first.title, title);
    }

    void propertiesNotifyOnlyOnChange()
    {
        Rig rig;
        QSignalSpy phase(&rig.c(), &DictationController::phaseChanged);
        QSignalSpy transcript(&rig.c(), &DictationController::transcriptChanged);
        QSignalSpy draft(&rig.c(), &DictationController::draftChanged);

        rig.c().report(QStringLiteral("a"));
        rig.c().report(QStringLiteral("a"));
        rig.c().report(QStringLiteral("b"));
        // Three reports but two signals: the repeated message leaves the phase equal.
        QCOMPARE(phase.size(), 2);
        rig.c().reviewAsTask();
        rig.c().reviewAsTask();
        QCOMPARE(phase.size(), 3);
        QCOMPARE(draft.size(), 0); // the plain task of an empty transcript is the initial draft
        // onPhaseChange hears every assignment, changed or not.
        QCOMPARE(rig.phaseCalls,
                 (QList<Phase>{Phase::failed("a"), Phase::failed("a"), Phase::failed("b"), Phase::review(),
                               Phase::review()}));

        rig.c().copyToClipboard(QStringLiteral("x"));
        rig.c().copyToClipboard(QStringLiteral("x"));
        // The same text again leaves the transcript unchanged, yet it is put on the clipboard both
        // times, since something else may have been copied in between.
        QCOMPARE(transcript.size(), 1);
        QCOMPARE(rig.copies, (QStringList{"x", "x"}));
        rig.c().reviewAsTask();
        // The transcript is now x, so its plain task differs from the initial draft and is
        // announced.
        QCOMPARE(draft.size(), 1);
        QCOMPARE(rig.c().draft(), TaskDraft::plainTask("x"));

        // Through the meta-object, as views read them.
        QCOMPARE(rig.c().property("phase").value<Phase>(), Phase::review());
        QCOMPARE(rig.c().property("transcript").toString(), QStringLiteral("x"));
        QCOMPARE(rig.c().property("micLive").toBool(), false);

        // Stopping with nothing recording goes back to idle.
        rig.phaseCalls.clear();
        TessaryTest::runCoroutine(rig.c().finishListening());
        TessaryTest::runCoroutine(rig.c().finishListening());
        QCOMPARE(rig.phaseCalls, (QList<Phase>{Phase::idle(), Phase::idle()}));
    }

    void previewCommitsLongRecordings()
    {
        Rig rig;
        // The committed part is answered with spaces around it, to show that the pieces are
        // trimmed and joined by a single space.
        rig.answer = [](SampleRange range) {
            return range.lowerBound == 0 ? QStringLiteral(" Un proto ") : QStringLiteral("pour Acme");
        };
        QVERIFY(rig.startSession());
        rig.capture.appendTone(5.0);
        rig.capture.appendSilence(0.3);
        rig.capture.appendTone(3.0); // 8.3 s: the part not committed is over 7 s
        rig.clock.advance(450ms);
        // The quiet point is the middle of the last silent window (5.1 s).
        QCOMPARE(rig.log.filter("transcribe"), (QStringList{"transcribe 0-248400", "transcribe 248400-398400"}));
        QCOMPARE(rig.c().transcript(), QStringLiteral("Un proto pour Acme"));
        // The segmenter now starts after the committed part, so the next request covers only what
        // follows.
        QCOMPARE(rig.c().segmenter().offset(), qsizetype(248400));

        // Takes the recording to 9.3 s, or 446400 samples, the end of the final request below.
        rig.capture.appendTone(1.0);
        rig.c().toggle();
        QVERIFY(rig.waitFor(Phase::copied()));
        // The final pass goes on from the preview's segmenter: the committed part is not sent again.
        QCOMPARE(rig.log.filter("transcribe").last(), QStringLiteral("transcribe 248400-446400"));
        QCOMPARE(rig.log.filter("transcribe").size(), 3);
        QCOMPARE(rig.capture.filesLeft(), QStringList());
        QCOMPARE(rig.filesMissingAtCall, 0);
        QCOMPARE(rig.filesLingeringAtCall, 0);

        // Every file names the session's stream and its first sample there;
        // the next session has a stream of its own.
        QCOMPARE(rig.places.size(), 3);
        const QString stream = rig.places.first().stream;
        QVERIFY(!stream.isEmpty());
        // The last two requests start at the same sample: the first was the preview of the tail,
        // the second its final pass, a second longer.
        QCOMPARE(rig.places, (QList<RecordingPlace>{{stream, 0}, {stream, 248400}, {stream, 248400}}));
        QVERIFY(rig.dictate(1.0, Phase::copied()));
        QCOMPARE(rig.places.last().start, 0);
        QVERIFY(rig.places.last().stream != stream);
    }

    void previewNeedsAudioAndStopsOutsideListening()
    {
        Rig rig;
        QVERIFY(rig.startSession());
        // With the 0.1 s added below, this places the threshold: 0.6 s does not trigger a preview,
        // 0.7 s does.
        rig.capture.appendTone(0.6);
        rig.clock.advance(450ms);
        QCOMPARE(rig.transcribed.size(), 0); // 0.6 s is not enough
        rig.capture.appendTone(0.1);
        rig.clock.advance(450ms);
        QCOMPARE(rig.transcribed.size(), 1);
        QCOMPARE(rig.c().transcript(), heard);

        rig.c().reviewAsTask(); // leaves listening without cancelling the job
        // The preview loop finds on waking that the session is no longer listening, and ends. The
        // second tick shows that it did not ask for another wait.
        rig.clock.advance(450ms);
        rig.clock.advance(450ms);
        QCOMPARE(rig.transcribed.size(), 1);
        QCOMPARE(rig.clock.pending(), 0);
    }

    // At stop, the preview's request in flight is abandoned (the engine then
    // ends its decode), and the final pass starts once it has ended: never
    // two passes at once, and no wait for the preview's text.
    void finalPassAbandonsThePreview()
    {
        Rig rig;
        QVERIFY(rig.startSession());
        rig.capture.appendTone(2.0);
        // Closed once the session listens, so the next request is held: here the preview's, and
        // after the toggle the final one too.
        rig.transcribeGate.close();
        rig.clock.advance(450ms);
        QCOMPARE(rig.transcribeGate.waiting(), 1); // a preview pass is in flight
        QCOMPARE(rig.passes, QList<TranscriptionPass>{TranscriptionPass::preview});

        rig.c().toggle();
        // The phase changes within the toggle itself, although the preview has not ended yet.
        QCOMPARE(rig.c().phase(), Phase::working(WorkStep::transcribing));
        // The gate is still closed: the second request can only be made because the first was
        // stopped, not because it was answered.
        QVERIFY(QTest::qWaitFor([&] { return rig.transcribed.size() == 2; }, 5000));
        QCOMPARE(rig.passes.last(), TranscriptionPass::final);
        // indexOf matches the expression against whole entries, hence the trailing `.*`.
        const qsizetype abandoned = rig.log.indexOf(QRegularExpression("abandoned .*"));
        QVERIFY2(abandoned >= 0 && abandoned < rig.log.lastIndexOf(QRegularExpression("transcribe .*")),
                 qPrintable(rig.log.join(", ")));

        rig.transcribeGate.open();
        QVERIFY(rig.waitFor(Phase::copied()));
        QCOMPARE(rig.transcribed.size(), 2);
        // The abandoned preview's file was removed before the final one was handed over.
        QCOMPARE(rig.filesLingeringAtCall, 0);
        QCOMPARE(rig.capture.filesLeft(), QStringList());
    }

    // While listening, a segment committed at a pause keeps its text: it is
    // asked for as a final pass (the engine's best model), and only the tail
    // after it as a preview.
    void committedSegmentsAreFinalPasses()
    {
        Rig rig;
        QVERIFY(rig.startSession());
        // Fourteen rounds make 10.5 s of speech cut by pauses, past the 7 s after which a part is
        // committed, with a tick after every round.
        for (int i = 0; i < 14; ++i) {
            rig.capture.appendTone(0.5);
            rig.capture.appendSilence(0.25);
            rig.clock.advance(450ms);
        }
        QCOMPARE(rig.c().phase(), Phase::listening());
        // Only a commit asks for a final pass while listening.
        QVERIFY2(rig.passes.contains(TranscriptionPass::final), qPrintable(rig.log.join(", ")));
        // And it comes right before the preview of the tail that follows it.
        const qsizetype commit = rig.passes.indexOf(TranscriptionPass::final);
        QVERIFY(commit + 1 < rig.passes.size());
        QCOMPARE(rig.passes[commit + 1], TranscriptionPass::preview);
        // The tail begins after the committed segment; starting at the same sample would mean that
        // the segment was asked for twice.
        QVERIFY(rig.places[commit + 1].start > rig.places[commit].start);
        QCOMPARE(rig.passes.last(), TranscriptionPass::preview);
    }

    void everyTranscribedFileIsRemoved()
    {
        Rig rig;
        int calls = 0;
        rig.answer = [&](SampleRange) -> QString {
            // Every odd request fails. Failed previews must not end the session, and their files
            // have to go as well. A final request that failed would end it, so changing the number
            // of rounds can shift which request meets the error.
            if (++calls % 2)
                throw TranscriberError::unavailable(QStringLiteral("timeout"));
            return heard;
        };
        QVERIFY(rig.startSession());
        for (int i = 0; i < 12; ++i) {
            rig.capture.appendTone(0.5);
            rig.capture.appendSilence(0.25);
            rig.clock.advance(450ms);
        }
        rig.c().toggle();
        QVERIFY(rig.waitFor(Phase::copied()));
        QVERIFY(rig.transcribed.size() > 10);
        // Every file the capture wrote was handed over, once and in the order of writing.
        QCOMPARE(rig.transcribed, rig.capture.files());
        QCOMPARE(rig.filesMissingAtCall, 0);
        QCOMPARE(rig.filesLingeringAtCall, 0);
        QCOMPARE(rig.capture.filesLeft(), QStringList());
    }

    void aPassOutlivingItsSessionLeavesTheNextAlone()
    {
        Rig rig;
        QVERIFY(rig.startSession());
        rig.capture.appendTone(2.0);
        rig.transcribeGate.close();
        rig.clock.advance(450ms);
        QCOMPARE(rig.transcribeGate.waiting(), 1);
        // Leaves the old pass at its gate while the next session starts.
        rig.c().cancel();
        QVERIFY(rig.startSession());

        rig.transcribeGate.open();
        QVERIFY(TessaryTest::waitUntil([&] { return rig.transcribeGate.waiting() == 0; }));
        QTest::qWait(50);
        // The old pass must not write its text into the new session, which has recorded nothing
        // yet.
        QCOMPARE(rig.c().transcript(), QString());
        QCOMPARE(rig.c().phase(), Phase::listening());
        QCOMPARE(rig.capture.filesLeft(), QStringList());
    }

    void controllerMayGoWhileJobsAreInFlight()
    {
        Rig rig;
        rig.analysis = [](QString sentence) { return draftOf(TaskIntent::createTask, sentence); };
        QVERIFY(rig.dictate(1.0, Phase::review()));
        rig.c().copyToClipboard(QStringLiteral("x")); // a pending return to idle
        QVERIFY(rig.startSession());                  // a preview and a microphone switch waiting
        rig.capture.appendTone(1.0);
        // Closed only now, because the dictation above needed its transcription to go through.
        rig.transcribeGate.close();
        rig.clock.advance(450ms); // a pass in flight
        QCOMPARE(rig.transcribeGate.waiting(), 1);
        rig.c().toggle();         // the final pass waits for it

        // Everything started above is still pending. What resumes from here on must not touch the
        // controller, and the pass in flight still has to remove its file.
        rig.controller.reset();
        rig.transcribeGate.open();
        // Longer than any delay in use, so each pending wait falls due with the controller gone.
        rig.clock.advance(5s);
        QTest::qWait(50);
        QCOMPARE(rig.clock.pending(), 0);
        QCOMPARE(rig.capture.filesLeft(), QStringList());
    }
};

// Runs without a GUI, which is possible because clipboard, sounds and paste are callbacks of the
// Rig. The test class has Q_OBJECT and is defined in this .cpp, so its moc output has to be
// included after it.
QTEST_GUILESS_MAIN(TestDictationController)
#include "tst_dictationcontroller.moc"
