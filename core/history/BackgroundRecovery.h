#pragma once

#include "async/Sleep.h"
#include "async/Wakeup.h"
#include "history/RecordingRecovery.h"

#include <QObject>

#include <stop_token>

namespace Tessary {

// The recovery of interrupted recordings as the application runs it, in the
// background: it lists the recordings at launch, waits for the engine
// (checking every engineCheckInterval, engineChecks times at most), then
// transcribes them one at a time, each with a wait sized to its audio (the
// `transcribe` service's), only while the user is not dictating. A dictation
// that starts makes the recovery's request in flight give way at once (the
// engine ends a decode whose client left), and the same recording is tried
// again once the user's use of the engine has ended. Main thread.
class BackgroundRecovery : public QObject {
    Q_OBJECT
public:
    struct Services {
        // One check of the engine: true when it can transcribe now.
        std::function<QCoro::Task<bool>()> engineReady;
        // As RecordingRecovery::Operations::transcribe.
        std::function<QCoro::Task<std::optional<QString>>(QString path, std::stop_token stop)> transcribe;
        std::function<void(const HistoryEntry &)> record;
        std::function<void(const QString &)> log;
        SleepFunction sleep;
    };

    explicit BackgroundRecovery(Services services, QObject *parent = nullptr);
    ~BackgroundRecovery() override;

    // Once (later calls do nothing): recovers the recordings `folder` holds
    // now, in the background, then emits finished(). With `keep` false (the
    // history is off) they are deleted at once instead, and nothing is emitted.
    void start(const QString &folder, bool keep);
    // Whether the user's dictation needs the engine now (listening, or its
    // transcription); the recovery transcribes only while it does not.
    void setUserDictating(bool dictating);
    // Ends the recovery (the application quits): a request in flight is
    // abandoned, what is left stays for the next launch.
    void stop();

    static constexpr std::chrono::seconds engineCheckInterval{2};
    static constexpr int engineChecks = 90;

Q_SIGNALS:
    void finished(const Tessary::RecordingRecovery::Outcome &outcome);

private:
    QCoro::Task<void> run(QString folder);
    QCoro::Task<bool> waitForEngine();
    QCoro::Task<std::optional<std::stop_token>> turn();

    Services m_services;
    bool m_started = false;
    bool m_dictating = false;
    std::stop_source m_end;
    std::stop_source m_turn; // the transcription in flight gives way when stopped
    Wakeup m_changed;        // the user's dictation ended, or the recovery must end
};

} // namespace Tessary
