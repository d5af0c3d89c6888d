#pragma once

#include "history/HistoryEntry.h"

#include <QCoroTask>
#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace Tessary {

// Brings back the dictations cut short by the end of the application: each
// recording left in the recordings folder is repaired, transcribed (no
// analysis), kept in the history as `recovered` and deleted. A file holding
// no audio is deleted at once. A recording the engine could not transcribe
// (twice in a row, the engine ready again between the tries) is never
// deleted nor tried again: it is set aside in failedFolder() and
// listed in the log at each launch. One the engine was never ready for stays
// for the next launch, named in the log, and is set aside as well once older
// than HistoryConstants::unrecoveredRecordingAge. Main thread.
namespace RecordingRecovery {

struct Operations {
    // Waits until the engine can transcribe; false when it never could.
    std::function<QCoro::Task<bool>()> waitForEngine;
    // Waits until a transcription may run (between the user's own
    // dictations) and returns a token stopped as soon as it must give way;
    // nothing when the recovery must end now. Unset: always at once, never
    // stopped.
    std::function<QCoro::Task<std::optional<std::stop_token>>()> turn;
    // The transcript of a repaired recording; nothing when it could not be
    // transcribed. A stop on `stop` abandons the request (then nothing).
    std::function<QCoro::Task<std::optional<QString>>(QString path, std::stop_token stop)> transcribe;
    std::function<void(const HistoryEntry &)> record;
    // A line for the application log (names a file, never its words).
    std::function<void(const QString &)> log;
};

struct Outcome {
    int recovered = 0; // in the history now
    int kept = 0;      // left for the next launch
    int removed = 0;   // empty or silent
    int setAside = 0;  // moved to failedFolder() by this run
    bool operator==(const Outcome &) const = default;
};

// The recordings waiting in `folder`, oldest first: its regular files,
// never links; none when `folder` itself is a link or not the user's.
QStringList pending(const QString &folder);

// Where the recordings that could not be transcribed are kept: "failed"
// inside `folder`.
QString failedFolder(const QString &folder);

// Recovers what pending() lists when called (files that appear later belong
// to sessions of this run). A folder refused by pending() is said in the log.
QCoro::Task<Outcome> run(QString folder, Operations operations, QDateTime now = QDateTime::currentDateTimeUtc());

} // namespace RecordingRecovery

} // namespace Tessary

Q_DECLARE_METATYPE(Tessary::RecordingRecovery::Outcome)
