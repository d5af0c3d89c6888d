/*
 * Takes a dictation from the start of recording to its outcome: text on the clipboard and perhaps
 * pasted, a task reviewed and saved, or a failure message. toggle() starts or ends listening;
 * meanwhile a preview job repeats transcribePass(), and finishListening() ends that job, runs the
 * final pass and has the transcript parsed into a draft. These steps are coroutines that may
 * resume after the controller is destroyed or the session cancelled, so they watch it through a
 * QPointer and compare m_session, raised by cancel(), or the segmenter generation. Phase changes
 * go through setPhase(), which also stops a paste still pending.
 */
#include "dictation/DictationController.h"
#include "support/Trace.h"

#include "account/TasksAPIError.h"
#include "analysis/AnalysisConstants.h"
#include "analysis/ClaudeParserError.h"
#include "async/Job.h"
#include "dictation/DictationConstants.h"
#include "engine/EngineController.h"
#include "engine/TranscriberError.h"
#include "engine/TranscriptionConstants.h"

#include <QFile>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace Tessary {

namespace Messages = DictationConstants::Messages;
namespace Timing = DictationConstants::Timing;

namespace {

// Blank as the review form sees a title: the space separators, the tab and
// the characters that draw as nothing (zero-width ones, the Braille blank,
// the Hangul fillers) count as blank; a line break is content.
bool isBlankTitle(const QString &title)
{
    // An empty title is blank too, since all_of holds on an empty range. A zero-width space
    // followed by a plain space is blank (Other_Format, then Separator_Space), while a lone line
    // break is a control character and counts as content.
    return std::all_of(title.cbegin(), title.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space || c.category() == QChar::Other_Format
            || u == 0x2800 || u == 0x115F || u == 0x1160 || u == 0x3164 || u == 0xFFA0;
    });
}

} // namespace

// The capture and the engine are kept by reference and must outlive the controller. The segmenter
// built here only fills the member until startLivePreview() replaces it with one at the capture's
// own rate.
DictationController::DictationController(AudioCapture &capture, EngineController &engine, Services services,
                                         QObject *parent)
    : QObject(parent)
    , m_capture(capture)
    , m_engine(engine)
    , m_services(std::move(services))
    , m_segmenter(DictationConstants::initialSampleRate)
{
}

DictationController::~DictationController()
{
    m_analysisStop.request_stop();
    // The jobs hold the controller weakly: once stopped they end on their own.
    if (m_livePreview)
        m_livePreview->cancel();
    if (m_micLiveJob)
        m_micLiveJob->cancel();
    if (m_delivery)
        m_delivery->cancel();
    for (const auto &job : m_delayedJobs)
        job->cancel();
}

void DictationController::setDraft(const TaskDraft &draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
}

void DictationController::setPhase(const Phase &phase)
{
    // A delivery belongs to its `copied` phase: a cancel, a task review or a
    // new session stops it before any key goes out.
    if (m_delivery && !phase.is(Phase::Kind::copied)) {
        m_delivery->cancel();
        m_delivery.reset();
    }
    // Compared before the assignment, which would otherwise make the two equal. The signal goes
    // out only on a real change, but the phaseChanged service below is called on each call, even
    // when the phase is set to what it already was.
    const bool changed = !(m_phase == phase);
    m_phase = phase;
    if (changed) {
        qCDebug(Trace::dictation).noquote() << "phase" << m_phase.debugName();
        Q_EMIT phaseChanged();
    }
    m_services.phaseChanged(m_phase);
}

void DictationController::setTranscript(const QString &transcript)
{
    if (m_transcript == transcript)
        return;
    m_transcript = transcript;
    Q_EMIT transcriptChanged();
}

void DictationController::setMicLive(bool live)
{
    if (m_micLive == live)
        return;
    m_micLive = live;
    Q_EMIT micLiveChanged();
}

void DictationController::setPasted(bool pasted)
{
    if (m_pasted == pasted)
        return;
    m_pasted = pasted;
    Q_EMIT pastedChanged();
}

void DictationController::startDelivery(const QString &text, const DeliverFunction &deliver)
{
    // With no deliver function the text simply stays on the clipboard and the phase stays
    // `copied`.
    if (!deliver)
        return;
    QPointer<DictationController> self(this);
    const qint64 snapshot = m_session;
    // The function and the text are captured by value: the caller's references may be gone by the
    // time the job resumes.
    m_delivery = Job::start([self, deliver, text, snapshot](std::stop_token token) -> QCoro::Task<void> {
        const bool sent = co_await deliver(text, token);
        // The paste is reported only if the controller still exists, this job was not cancelled
        // (setPhase() and copyToClipboard() do that) and cancel() has not raised the session
        // number.
        if (!self || token.stop_requested() || self->m_session != snapshot)
            co_return;
        if (sent && self->m_phase.is(Phase::Kind::copied))
            self->setPasted(true);
    });
}

void DictationController::toggle()
{
    switch (m_phase.kind()) {
    // A press during these phases is ignored, so it can neither interrupt a running step nor throw
    // away a draft being reviewed.
    case Phase::Kind::working:
    case Phase::Kind::review:
        return;
    case Phase::Kind::listening:
        finishListening(); // runs on as a detached coroutine
        return;
    case Phase::Kind::idle:
    case Phase::Kind::copied:
    case Phase::Kind::saved:
    case Phase::Kind::failed:
        startListening();
        return;
    }
}

QCoro::Task<void> DictationController::startListening()
{
    // The controller can be destroyed during any co_await below, so `self` is tested after each
    // one before a member is touched.
    QPointer<DictationController> self(this);
    const bool ready = co_await m_engine.checkTranscription();
    if (!self)
        co_return;
    if (!ready) {
        setPhase(Phase::failed(m_engine.failure().value_or(TranscriptionConstants::engineLoadingMessage())));
        co_return;
    }

    const bool sounds = m_services.soundsEnabled();
    // The start cue would be picked up by the microphone, so its length plus a margin is cut from
    // the recording: a cue of 0.5 s gives 0.5 + 0.08 = 0.58 s dropped. Without sounds nothing is
    // skipped.
    const double skip = sounds ? m_services.cues.startDuration + Timing::startCueMargin : 0.0;
    // The catch blocks only fill in this message and touch no member; the phase is set after the
    // `self` test, since the controller may have gone while the capture was starting.
    std::optional<QString> failure;
    try {
        co_await m_capture.start(skip);
    } catch (const AudioCaptureError &error) {
        switch (error.code) {
        case AudioCaptureError::Code::microphoneDenied: failure = Messages::microphoneDenied.toString(); break;
        case AudioCaptureError::Code::notResponding:
            failure = Messages::microphoneNotResponding.toString().arg(error.device);
            break;
        case AudioCaptureError::Code::couldNotStart: failure = Messages::recordingNotStarted.toString(); break;
        }
    } catch (...) {
        failure = Messages::recordingNotStarted.toString();
    }
    if (!self)
        co_return;
    if (failure) {
        setPhase(Phase::failed(*failure));
        co_return;
    }

    setTranscript(QString());
    // With a skip, the first words would still be dropped, so the microphone is shown as live only
    // once the job below has waited the skip out.
    setMicLive(skip == 0);
    // Played only after the capture has started, so that the cue falls within the audio being
    // skipped.
    if (sounds && m_services.cues.playStart)
        m_services.cues.playStart();
    // Must come before the preview's first check: its loop ends as soon as it finds the phase is
    // not `listening`.
    setPhase(Phase::listening());
    startLivePreview();

    // A switch still pending from an earlier session must not fire during this one's cue.
    if (m_micLiveJob)
        m_micLiveJob->cancel();
    m_micLiveJob.reset();
    if (skip > 0) {
        const auto delay = millisecondsFromSeconds(skip);
        m_micLiveJob = Job::start([self, sleep = m_services.sleep, delay](std::stop_token token) -> QCoro::Task<void> {
            co_await sleep(delay, token);
            if (token.stop_requested() || !self)
                co_return;
            // The user may have stopped or cancelled during the cue; the microphone is then not
            // announced as live.
            if (self->m_phase == Phase::listening())
                self->setMicLive(true);
        });
    }
}

QCoro::Task<void> DictationController::finishListening()
{
    QPointer<DictationController> self(this);
    // The phase says listening but the capture has ended by itself: there is nothing to finish, so
    // the session goes back to idle without a transcription.
    if (!m_capture.isRecording()) {
        setPhase(Phase::idle());
        co_return;
    }
    const qint64 snapshot = m_session;
    // Stopped before the stop cue plays, so the cue is not recorded. The held samples stay
    // available for the final pass.
    m_capture.stop();
    if (m_services.soundsEnabled() && m_services.cues.playStop)
        m_services.cues.playStop();
    setPhase(Phase::working(WorkStep::transcribing));

    if (m_livePreview) {
        // The preview and the final pass share the segmenter and the transcript, so the preview
        // must have ended before the final pass begins. The local copy still refers to this job if
        // the member is replaced during the wait.
        const auto preview = m_livePreview;
        preview->cancel();
        co_await preview->finished();
        if (!self)
            co_return;
    }

    // Transcribes what the segmenter has not committed yet; segments committed during the preview
    // are not sent again.
    const std::optional<QString> failure = co_await transcribePass(TranscriptionPass::final);
    if (!self || m_session != snapshot)
        co_return;
    // Audio that could not be transcribed stays on disk, recovered at the next launch.
    if (failure)
        m_capture.keep();

    if (failure) {
        // Part of the recording was never transcribed: what the preview
        // heard stays on show (to copy by hand), never taken for the whole.
        setPhase(Phase::failed(*failure));
    } else if (m_transcript.isEmpty()) {
        setPhase(Phase::failed(Messages::nothingHeard.toString()));
    } else {
        setPhase(Phase::working(WorkStep::analysing));
        enum class Outcome { draft, claudeNotFound, unusable, timedOut, failed };
        Outcome outcome = Outcome::failed;
        TaskDraft result;
        // A stop request cannot be withdrawn, so each analysis gets a fresh source; one already
        // used by cancel() would stop this parse at once.
        m_analysisStop = std::stop_source();
        const std::stop_token stop = m_analysisStop.get_token();
        try {
            result = co_await m_services.parse(m_transcript, stop);
            outcome = Outcome::draft;
        } catch (const ClaudeParserError &error) {
            switch (error.kind) {
            case ClaudeParserError::Kind::claudeNotFound: outcome = Outcome::claudeNotFound; break;
            case ClaudeParserError::Kind::timedOut: outcome = Outcome::timedOut; break;
            // After cancel() the session number differs and the check below returns before this
            // outcome is used; it shows as a failure only if the parser was cancelled some other
            // way.
            case ClaudeParserError::Kind::cancelled: outcome = Outcome::failed; break;
            case ClaudeParserError::Kind::failed:
            case ClaudeParserError::Kind::noStructuredOutput: outcome = Outcome::unusable; break;
            }
        } catch (...) {
            outcome = Outcome::failed;
        }
        if (!self || m_session != snapshot)
            co_return;

        switch (outcome) {
        case Outcome::draft:
            setDraft(result);
            if (result.intent == TaskIntent::dictation) {
                // The draft may carry its own version of the text; without one, the transcript is
                // used as heard.
                const QString text = result.text.value_or(m_transcript);
                // Recorded before copyToClipboard(), which replaces m_transcript with `text`: the
                // history entry takes its transcript from that member and would otherwise lose the
                // words as heard.
                record(HistoryEntry::Kind::dictation, text);
                copyToClipboard(text);
                // Started after the copy, since delivery expects the text on the clipboard and
                // copyToClipboard() cancels whatever delivery is pending.
                startDelivery(text, m_services.deliver);
            } else
                setPhase(Phase::review());
            break;
        case Outcome::claudeNotFound:
            setPhase(Phase::failed(AnalysisConstants::Binary::notFoundMessage()));
            break;
        case Outcome::unusable:
            // The analysis gave nothing usable, but the words are there: they become a plain task
            // for the user to review instead of a failure.
            setDraft(TaskDraft::plainTask(m_transcript));
            setPhase(Phase::review());
            break;
        case Outcome::timedOut:
            // The sentence stays on show with « Copier le texte », and in the history.
            setPhase(Phase::failed(Messages::analysisTimedOut.toString()));
            break;
        case Outcome::failed:
            setPhase(Phase::failed(Messages::analysisFailed.toString()));
            break;
        }
    }

    // A session that failed after hearing something keeps what was heard.
    if (m_phase.is(Phase::Kind::failed) && !m_transcript.isEmpty())
        record(HistoryEntry::Kind::failed, m_transcript, m_phase.message());

    // After a failed transcription, keep() has left the audio for recovery, so it is not dropped
    // here. The session is compared again because the handlers run by setPhase() and record()
    // could have called cancel().
    if (m_session == snapshot && !failure)
        m_capture.discard();
}

// Works in two steps: a segment that is ready is transcribed and committed for good, then the
// uncommitted tail is transcribed and combined with the committed text into the transcript.
// Returns a failure message, or nothing on success and also when the pass was overtaken by a newer
// recording.
QCoro::Task<std::optional<QString>> DictationController::transcribePass(TranscriptionPass pass, std::stop_token stop)
{
    QPointer<DictationController> self(this);
    const quint64 generation = m_segmenterGeneration;
    // A new recording replaces the segmenter and raises the generation. A pass begun before that
    // must not commit its text, or show it, in the new recording.
    const auto outlived = [&] { return !self || m_segmenterGeneration != generation; };

    const auto range = m_capture.read(
        [this](std::span<const float> samples) { return m_segmenter.segmentToCommit(samples); });
    if (range) {
        // A committed segment's text is kept: it is never a preview's.
        const Heard heard = co_await transcribe(*range, TranscriptionPass::final, stop);
        if (outlived())
            co_return std::nullopt;
        if (heard.failure)
            co_return heard.failure;
        if (heard.text)
            m_segmenter.commit(*heard.text, range->upperBound);
    }

    // Counted afresh because the capture may have gone on adding samples while the segment above
    // was being transcribed.
    const auto count = m_capture.read([](std::span<const float> samples) { return qsizetype(samples.size()); });
    const Heard heard = co_await transcribe(m_segmenter.tail(count), pass, stop);
    if (outlived())
        co_return std::nullopt;
    if (heard.failure)
        co_return heard.failure;
    if (heard.text)
        setTranscript(m_segmenter.text(*heard.text));
    co_return std::nullopt;
}

QCoro::Task<DictationController::Heard> DictationController::transcribe(SampleRange range, TranscriptionPass pass,
                                                                         std::stop_token stop)
{
    // The range may reach past what is held, or the samples may have been dropped meanwhile. With
    // 90000 held, [96000, 144000) clamps to an upper bound of 90000, below its lower one: it is
    // empty, and the result has neither text nor failure. Testing this first means that a missing
    // file below can only be a failed write.
    const qsizetype held = m_capture.read([](std::span<const float> samples) { return qsizetype(samples.size()); });
    if (SampleRange{range.lowerBound, std::min(range.upperBound, held)}.isEmpty())
        co_return Heard{};
    const auto file = m_capture.write(range);
    // Audio there is but no file for it: the speech was not lost for want of
    // words, and must not read as silence.
    if (!file)
        co_return Heard{std::nullopt, Messages::diskFull.toString()};
    // Built before the co_await: GCC 12 mishandles such temporaries inside one.
    const RecordingPlace place{m_stream, range.lowerBound};
    Heard heard;
    try {
        heard.text = co_await m_services.transcribe(*file, place, pass, stop);
    } catch (const TranscriberError &error) {
        heard.failure = TranscriptionConstants::failureMessage(error);
    } catch (...) {
        heard.failure = TranscriptionConstants::failureMessage(TranscriberError::unavailable(QString()));
    }
    // Whatever happened, the audio file goes (a failure to remove it is ignored).
    QFile::remove(*file);
    co_return heard;
}

void DictationController::startLivePreview()
{
    if (m_livePreview)
        m_livePreview->cancel();
    m_segmenter = LiveSegmenter(m_capture.sampleRate());
    // Raised together with the new segmenter, so that a pass still waiting on the old one sees it
    // was outlived.
    ++m_segmenterGeneration;
    // A new identifier for each recording; transcribe() sends it with the first sample's index, so
    // that pieces of one recording can be told from those of another.
    m_stream = QUuid::createUuid().toString(QUuid::WithoutBraces);

    QPointer<DictationController> self(this);
    m_livePreview = Job::start([self, sleep = m_services.sleep](std::stop_token token) -> QCoro::Task<void> {
        while (!token.stop_requested()) {
            co_await sleep(Timing::previewInterval, token);
            if (!self || !(self->m_phase == Phase::listening()) || token.stop_requested())
                co_return;
            if (self->m_capture.duration() >= Timing::longestDictation) {
                // Stopped from outside this job, which stopping awaits.
                QMetaObject::invokeMethod(
                    self, [self] {
                        // Checked again when the queued call runs: if the session had gone back to
                        // idle by then, toggle() would start a new recording instead of ending
                        // this one.
                        if (self && self->m_phase == Phase::listening())
                            self->toggle();
                    },
                    Qt::QueuedConnection);
                co_return;
            }
            // With no cue, about 0.45 s is held after the first wait, which is too short, and
            // about 0.9 s after the second, when the first pass runs. A preview's failure is
            // ignored: the final pass decides whether the session fails.
            if (self->m_capture.duration() > Timing::previewMinimumDuration)
                co_await self->transcribePass(TranscriptionPass::preview, token);
        }
    });
}

void DictationController::cancel()
{
    // Raised before anything is stopped, so that a coroutine resumed by the stop request already
    // finds its session outdated and drops its result.
    ++m_session;
    m_analysisStop.request_stop();
    if (m_livePreview)
        m_livePreview->cancel();
    // Tested before discard(), after which the capture no longer counts as recording and the stop
    // cue would not play.
    if (m_capture.isRecording() && m_services.soundsEnabled() && m_services.cues.playStop)
        m_services.cues.playStop();
    m_capture.discard();
    setPhase(Phase::idle());
}

QCoro::Task<void> DictationController::confirm()
{
    QPointer<DictationController> self(this);
    if (!(m_phase == Phase::review()))
        co_return;
    if (isBlankTitle(m_draft.title) || !TaskDraft::isValidDueDate(m_draft.dueDate))
        co_return; // the form says what to mend
    // Leaving `review` before the save is awaited makes a second confirmation return at the check
    // above, so the task is not sent twice.
    setPhase(Phase::working(WorkStep::sending));
    const qint64 snapshot = m_session;

    enum class Outcome { saved, unauthenticated, failed };
    Outcome outcome = Outcome::failed;
    try {
        co_await m_services.save(m_draft, m_transcript);
        outcome = Outcome::saved;
    } catch (const TasksAPIError &error) {
        outcome = error.kind == TasksAPIError::Kind::unauthenticated ? Outcome::unauthenticated : Outcome::failed;
    } catch (...) {
        outcome = Outcome::failed;
    }
    // If the session was cancelled while sending, the result changes neither the phase nor the
    // history.
    if (!self || m_session != snapshot)
        co_return;

    // The history has the task, or what the user edited and why it did not go.
    const std::optional<QString> reason = outcome == Outcome::saved ? std::nullopt
        : outcome == Outcome::unauthenticated                      ? std::optional(Messages::notLinked.toString())
                                                                    : std::optional(Messages::saveFailed.toString());
    record(reason ? HistoryEntry::Kind::unsentTask : HistoryEntry::Kind::task, m_draft.title, reason, m_draft);

    switch (outcome) {
    case Outcome::saved:
        setPhase(Phase::saved());
        returnToIdle(Timing::savedDisplay, Phase::saved());
        break;
    case Outcome::unauthenticated:
        m_services.tokenRejected();
        setPhase(Phase::failed(Messages::notLinked.toString()));
        break;
    case Outcome::failed:
        setPhase(Phase::failed(Messages::saveFailed.toString()));
        break;
    }
}

void DictationController::requestConfirm()
{
    confirm(); // runs on as a detached coroutine
}

void DictationController::reviewAsTask()
{
    // After a copy, m_transcript holds the copied text, so that is what becomes the task. Leaving
    // `copied` also cancels a paste that has not gone out.
    setDraft(TaskDraft::plainTask(m_transcript));
    setPhase(Phase::review());
}

bool DictationController::betweenSessions() const
{
    // The phases that only show a result count as between sessions: their display may be replaced,
    // whereas a recording, a running step or a review may not.
    switch (m_phase.kind()) {
    case Phase::Kind::listening:
    case Phase::Kind::working:
    case Phase::Kind::review:
        return false;
    case Phase::Kind::idle:
    case Phase::Kind::copied:
    case Phase::Kind::saved:
    case Phase::Kind::failed:
        break;
    }
    return true;
}

bool DictationController::giveBack(const QString &text, const DeliverFunction &deliver)
{
    if (!betweenSessions())
        return false;
    // The copy comes first: it cancels an earlier delivery, clears the pasted mark and enters
    // `copied`, the phase in which the new delivery is allowed to run.
    copyToClipboard(text);
    startDelivery(text, deliver);
    return true;
}

bool DictationController::reviewAgain(const TaskDraft &draft, const QString &transcript)
{
    if (!betweenSessions())
        return false;
    // The transcript and the draft are set before the phase, so that whoever reacts to `review`
    // finds them in place.
    setTranscript(transcript);
    setDraft(draft);
    setPhase(Phase::review());
    return true;
}

void DictationController::record(HistoryEntry::Kind kind, const QString &text, std::optional<QString> reason,
                                 std::optional<TaskDraft> draft)
{
    if (!m_services.record)
        return;
    HistoryEntry entry;
    entry.kind = kind;
    entry.text = text;
    // Taken from the member at the time of the call, so callers must record before they change the
    // transcript.
    entry.transcript = m_transcript;
    entry.reason = std::move(reason);
    entry.draft = std::move(draft);
    m_services.record(entry);
}

void DictationController::copyToClipboard(const QString &text)
{
    setTranscript(text);
    m_services.copy(text);
    // setPhase() spares a delivery when the new phase is `copied`, as here, so one left from an
    // earlier text has to be cancelled by hand.
    if (m_delivery) {
        m_delivery->cancel();
        m_delivery.reset();
    }
    setPasted(false);
    setPhase(Phase::copied());
    returnToIdle(Timing::copiedDisplay, Phase::copied());
}

void DictationController::report(const QString &message)
{
    setPhase(Phase::failed(message));
}

void DictationController::returnToIdle(std::chrono::milliseconds after, Phase from)
{
    QPointer<DictationController> self(this);
    keepJob(Job::start([self, sleep = m_services.sleep, after, from](std::stop_token token) -> QCoro::Task<void> {
        co_await sleep(after, token);
        if (token.stop_requested() || !self)
            co_return;
        // Acts only if the phase is still the one whose display was timed; a recording begun in
        // the meantime is left alone.
        if (self->m_phase == from)
            self->setPhase(Phase::idle());
    }));
}

void DictationController::keepJob(std::shared_ptr<Job> job)
{
    // Finished jobs are cleared out whenever a new one is added; the others stay listed so that
    // the destructor can cancel them.
    std::erase_if(m_delayedJobs, [](const auto &kept) { return kept->isFinished(); });
    m_delayedJobs.push_back(std::move(job));
}

} // namespace Tessary
