#pragma once

#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace Tessary {

enum class TaskIntent { createTask, updateStatus, addNote, dictation };
enum class TaskStatus { todo, inProgress, waiting, done };

QString rawValue(TaskIntent intent);
QString rawValue(TaskStatus status);
std::optional<TaskIntent> taskIntent(const QString &rawValue);
std::optional<TaskStatus> taskStatus(const QString &rawValue);

// French display label of a status ("À faire", …).
QString label(TaskStatus status);

namespace TaskStatuses {
inline constexpr std::array<TaskStatus, 4> allCases{TaskStatus::todo, TaskStatus::inProgress, TaskStatus::waiting,
                                                    TaskStatus::done};
}

// The analysed sentence. A plain value: two drafts are equal when all six
// fields are equal (an absent optional equals only an absent one). Views hold
// it whole (QML value type `taskDraft`) and read and edit it through the
// review form's DraftEditor.
struct TaskDraft {
    Q_GADGET
public:
    TaskIntent intent = TaskIntent::createTask;
    QString title;
    std::optional<QString> client;
    std::optional<QString> dueDate;
    TaskStatus status = TaskStatus::todo;
    std::optional<QString> text;

    bool operator==(const TaskDraft &) const = default;

    // A create_task draft titled with the given text, everything else default.
    static TaskDraft plainTask(const QString &title);

    // A due date the backend takes: a calendar date written AAAA-MM-JJ
    // ("2026-12-18"), or none.
    static bool isValidDueDate(const std::optional<QString> &dueDate);
    // The form's message for a due date that is not one, empty otherwise.
    static QString dueDateProblem(const std::optional<QString> &dueDate);
    // The form's remark on a due date before `today`, empty otherwise; it
    // does not stop the task from being sent.
    static QString dueDateRemark(const std::optional<QString> &dueDate, QDate today);

    // JSON form: keys intent, title, client, status, text, due_date. Decoding
    // fails as a whole on a missing/null required key, a wrong JSON type or an
    // unknown raw value; an absent optional is left out when encoding.
    static std::optional<TaskDraft> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};

} // namespace Tessary

Q_DECLARE_METATYPE(Tessary::TaskDraft)
