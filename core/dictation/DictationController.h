#pragma once

#include "async/Sleep.h"
#include "dictation/AudioCapture.h"
#include "dictation/LiveSegmenter.h"
#include "dictation/Phase.h"
#include "task/TaskDraft.h"
#include "engine/RecordingPlace.h"
#include "engine/TranscriptionPass.h"
#include "history/HistoryEntry.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace Tessary {

class EngineController;
class Job;

// Drives every dictation session, from the first press of the dictation
// shortcut to the overlay's return to rest: the phase machine, the transcript
// being built, the draft under review and whether the microphone is live.
// Everything outside (microphone, engine, analysis, backend, clipboard, cues,
// preferences, clock) is handed in at construction. Main thread only; the long
// operations are coroutines on that thread.
class DictationController : public QObject {
    Q_OBJECT
    Q_PROPERTY(Tessary::Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString transcript READ transcript NOTIFY transcriptChanged)
    Q_PROPERTY(Tessary::TaskDraft draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool micLive READ micLive NOTIFY micLiveChanged)
    Q_PROPERTY(bool pasted READ pasted NOTIFY pastedChanged)
public:
    // Transcribes one WAV file (absolute path) of the recording at `place`; may throw.
    // Transcribes a file of the session's recording for a pass; a stop on
    // the token abandons the request (it then throws).
    using TranscribeFunction =
        std::function<QCoro::Task<QString>(QString, RecordingPlace, TranscriptionPass, std::stop_token)>;
    // Decides the intent of a sentence; may throw ClaudeParserError or
    // anything else. The token is stopped when the session is abandoned: the
    // analysis then ends at once.
    using ParseFunction = std::function<QCoro::Task<TaskDraft>(QString, std::stop_token)>;
    // Creates the task (draft, transcript); may throw TasksAPIError or anything else.
    using SaveFunction = std::function<QCoro::Task<void>(TaskDraft, QString)>;
    using CopyFunction = std::function<void(const QString &)>;
    using SoundsEnabledFunction = std::function<bool()>;
    using TokenRejectedFunction = std::function<void()>;
    using PhaseChangeFunction = std::function<void(const Phase &)>;
    // Keeps a finished session in the private history (its date is left to the history).
    using HistoryFunction = std::function<void(const HistoryEntry &)>;
    // Pastes a dictated text, already on the clipboard, into the window the
    // user was typing in; true once the paste was sent. The token stops it
    // when the session moves on.
    using DeliverFunction = std::function<QCoro::Task<bool>(QString, std::stop_token)>;

    // What the controller does outside itself, by name. Every operation is
    // required but `record` and `deliver`.
    struct Services {
        TranscribeFunction transcribe;
        ParseFunction parse;
        SaveFunction save;
        CopyFunction copy;
        DictationCues cues;
        SoundsEnabledFunction soundsEnabled;
        SleepFunction sleep;
        // The backend refused the device's token.
        TokenRejectedFunction tokenRejected;
        // Told of every phase set, even one equal to the last, right after
        // the phaseChanged signal.
        PhaseChangeFunction phaseChanged;
        // Without it, nothing is kept.
        HistoryFunction record;
        // Without it, a dictation only fills the clipboard. Tried for a
        // dictation result only, never for a task or a text copied by hand.
        DeliverFunction deliver;
    };

    // `capture` and `engine` are not owned and must outlive the controller.
    DictationController(AudioCapture &capture, EngineController &engine, Services services, QObject *parent = nullptr);
    ~DictationController() override;

    const Phase &phase() const { return m_phase; }
    const QString &transcript() const { return m_transcript; }
    const TaskDraft &draft() const { return m_draft; }
    // The review form edits the draft in place.
    void setDraft(const TaskDraft &draft);
    bool micLive() const { return m_micLive; }
    // The text of this `copied` phase was also pasted into the active window.
    bool pasted() const { return m_pasted; }
    qint64 session() const { return m_session; }
    const LiveSegmenter &segmenter() const { return m_segmenter; }

    // Starts a session (idle, copied, saved, failed) or stops it (listening);
    // does nothing while working or in review. Returns at once.
    Q_INVOKABLE void toggle();
    // Opens the microphone; normally reached through toggle().
    QCoro::Task<void> startListening();
    // Stops, transcribes, analyses; normally reached through toggle().
    QCoro::Task<void> finishListening();
    // Abandons whatever is in progress and returns to idle.
    Q_INVOKABLE void cancel();
    // Saves the draft under review (nothing outside review or with a blank title).
    QCoro::Task<void> confirm();
    // confirm() started as a job, for views.
    Q_INVOKABLE void requestConfirm();
    // Turns the transcript into a plain task draft and shows it for review.
    Q_INVOKABLE void reviewAsTask();
    // Shows a task kept earlier (one that could not be sent) for review
    // again, with its transcript; only between sessions (idle, copied,
    // saved, failed). False, with nothing changed, during a session.
    bool reviewAgain(const TaskDraft &draft, const QString &transcript);
    // Gives a text kept earlier back, like a dictation's result: copies it,
    // shows `copied`, and pastes it through `deliver` when given (which
    // decides, as for a dictation, whether the paste switch allows it);
    // only between sessions. False, with nothing done, during a session.
    bool giveBack(const QString &text, const DeliverFunction &deliver);
    // Copies the text and shows `copied`.
    Q_INVOKABLE void copyToClipboard(const QString &text);
    // Shows failed(message), for conditions found outside a session.
    Q_INVOKABLE void report(const QString &message);

Q_SIGNALS:
    void phaseChanged();
    void transcriptChanged();
    void draftChanged();
    void micLiveChanged();
    void pastedChanged();

private:
    void setPhase(const Phase &phase);
    void setTranscript(const QString &transcript);
    void setMicLive(bool live);
    void setPasted(bool pasted);
    void startDelivery(const QString &text, const DeliverFunction &deliver);
    // Idle, copied, saved or failed.
    bool betweenSessions() const;
    void startLivePreview();
    // One pass over the recording (the segment to commit, then the tail):
    // none when it went through, else the French message of the
    // transcription that failed (the pass stops there).
    QCoro::Task<std::optional<QString>> transcribePass(TranscriptionPass pass, std::stop_token stop = {});
    // The text of one range; none for an empty range.
    struct Heard {
        std::optional<QString> text;
        std::optional<QString> failure;
    };
    QCoro::Task<Heard> transcribe(SampleRange range, TranscriptionPass pass, std::stop_token stop);
    void returnToIdle(std::chrono::milliseconds after, Phase from);
    void keepJob(std::shared_ptr<Job> job);
    void record(HistoryEntry::Kind kind, const QString &text, std::optional<QString> reason = std::nullopt,
                std::optional<TaskDraft> draft = std::nullopt);

    Phase m_phase = Phase::idle();
    QString m_transcript;
    TaskDraft m_draft = TaskDraft::plainTask(QString());
    bool m_micLive = false;
    bool m_pasted = false;
    AudioCapture &m_capture;
    EngineController &m_engine;
    const Services m_services;
    // The delivery of the current `copied` phase; stopped when it ends.
    std::shared_ptr<Job> m_delivery;
    std::shared_ptr<Job> m_livePreview;
    qint64 m_session = 0;
    // Stopped by a cancel: the analysis under way ends with it.
    std::stop_source m_analysisStop;
    LiveSegmenter m_segmenter;
    // Bumped whenever the segmenter is replaced: a pass that outlived its
    // session drops its results instead of writing them into the next one.
    quint64 m_segmenterGeneration = 0;
    // Names the current recording to the engine, which then decodes each
    // second of it once (new with every segmenter).
    QString m_stream;
    // The pending "microphone live" switch of the current session.
    std::shared_ptr<Job> m_micLiveJob;
    // Pending returns to idle; stopped when the controller goes.
    std::vector<std::shared_ptr<Job>> m_delayedJobs;
};

} // namespace Tessary
