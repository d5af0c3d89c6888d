#pragma once

#include "task/TaskDraft.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Tessary {

// One finished session as the private history keeps it. `text` is what the
// user gets back when choosing the entry: the copied text of a dictation, the
// title of a task, the transcript of a failed or recovered session.
struct HistoryEntry {
    enum class Kind {
        dictation,   // text copied to the clipboard
        task,        // a task created on the account
        unsentTask,  // a reviewed task the backend did not take; `reason` says why
        failed,      // a session that failed after hearing something; `reason` is its message
        recovered,   // the recording of a session cut short by the application's end, transcribed at launch
    };

    qint64 id = 0; // given by the store
    QDateTime date;
    Kind kind = Kind::dictation;
    QString text;
    QString transcript;
    std::optional<QString> reason;
    std::optional<TaskDraft> draft; // tasks and unsent tasks

    bool operator==(const HistoryEntry &) const = default;

    bool isTask() const { return kind == Kind::task || kind == Kind::unsentTask; }

    // "dictation", "task", "unsent-task", "failed", "recovered".
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFrom(const QString &rawValue);

    // The form `tessary --history` prints: id, date (ISO 8601 with the local
    // offset), kind, text, transcript, and reason and task when present.
    QJsonObject toJson() const;
};

} // namespace Tessary
