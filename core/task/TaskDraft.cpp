/*
 * Converts task drafts to and from JSON and checks their due dates. Two tables tie the intents and
 * statuses to their raw names and are searched in both directions, so what toJson writes is what
 * fromJson recognises. Decoding is all or nothing: one bad field yields no draft. The due date is
 * decoded as plain text without a look at its form; the due date functions judge it separately.
 */
#include "task/TaskDraft.h"

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>

namespace Tessary {

namespace {
// An intent without a row here has an empty raw name and cannot be decoded.
struct IntentName { TaskIntent intent; const char *raw; };
constexpr IntentName intentNames[] = {
    {TaskIntent::createTask, "create_task"},
    {TaskIntent::updateStatus, "update_status"},
    {TaskIntent::addNote, "add_note"},
    {TaskIntent::dictation, "dictation"},
};
// `raw` is the form used in JSON and stays fixed, while `label` is only the French source text,
// translated when label() is called.
struct StatusName { TaskStatus status; const char *raw; const char *label; };
constexpr StatusName statusNames[] = {
    {TaskStatus::todo, "todo", QT_TRANSLATE_NOOP("TaskDraft", "À faire")},
    {TaskStatus::inProgress, "in_progress", QT_TRANSLATE_NOOP("TaskDraft", "En cours")},
    {TaskStatus::waiting, "waiting", QT_TRANSLATE_NOOP("TaskDraft", "En attente")},
    {TaskStatus::done, "done", QT_TRANSLATE_NOOP("TaskDraft", "Terminé")},
};

// Optional string: missing or null → absent; a string → present; else a type error.
bool decodeOptional(const QJsonObject &object, const char *key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    // `out` is left as it was on a type error, such as a number under "client"; fromJson then
    // drops the whole draft.
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}
} // namespace

QString rawValue(TaskIntent intent)
{
    for (const auto &n : intentNames)
        if (n.intent == intent)
            return QString::fromLatin1(n.raw);
    return {};
}

QString rawValue(TaskStatus status)
{
    for (const auto &n : statusNames)
        if (n.status == status)
            return QString::fromLatin1(n.raw);
    return {};
}

std::optional<TaskIntent> taskIntent(const QString &raw)
{
    // The match is exact and case-sensitive: "create_task" is found, "Create_Task" is not.
    for (const auto &n : intentNames)
        if (raw == QLatin1String(n.raw))
            return n.intent;
    return std::nullopt;
}

std::optional<TaskStatus> taskStatus(const QString &raw)
{
    for (const auto &n : statusNames)
        if (raw == QLatin1String(n.raw))
            return n.status;
    return std::nullopt;
}

QString label(TaskStatus status)
{
    // The context passed to translate must equal the one in the table's QT_TRANSLATE_NOOP marks,
    // or the lookup finds no translation.
    for (const auto &n : statusNames)
        if (n.status == status)
            return QCoreApplication::translate("TaskDraft", n.label);
    return {};
}

TaskDraft TaskDraft::plainTask(const QString &title)
{
    // These values are positional, so reordering the fields of TaskDraft would change what they
    // set.
    return TaskDraft{TaskIntent::createTask, title, std::nullopt, std::nullopt, TaskStatus::todo, std::nullopt};
}

std::optional<TaskDraft> TaskDraft::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue intentValue = object.value(QLatin1String("intent"));
    const QJsonValue titleValue = object.value(QLatin1String("title"));
    const QJsonValue statusValue = object.value(QLatin1String("status"));
    // A missing key gives an undefined value, which is not a string, so absence and a wrong type
    // are refused alike. An empty title passes.
    if (!intentValue.isString() || !titleValue.isString() || !statusValue.isString())
        return std::nullopt;
    const auto intent = taskIntent(intentValue.toString());
    const auto status = taskStatus(statusValue.toString());
    // An unknown name refuses the draft; no default intent or status is put in its place.
    if (!intent || !status)
        return std::nullopt;
    TaskDraft draft;
    draft.intent = *intent;
    draft.title = titleValue.toString();
    draft.status = *status;
    if (!decodeOptional(object, "client", draft.client) || !decodeOptional(object, "due_date", draft.dueDate)
        || !decodeOptional(object, "text", draft.text))
        return std::nullopt;
    return draft;
}

QJsonObject TaskDraft::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("intent"), rawValue(intent));
    object.insert(QLatin1String("title"), title);
    // Absent optional fields are left out, not written as null, and fromJson reads them back as
    // absent. A present but empty string is written as such.
    if (client)
        object.insert(QLatin1String("client"), *client);
    object.insert(QLatin1String("status"), rawValue(status));
    if (text)
        object.insert(QLatin1String("text"), *text);
    if (dueDate)
        object.insert(QLatin1String("due_date"), *dueDate);
    return object;
}

bool TaskDraft::isValidDueDate(const std::optional<QString> &dueDate)
{
    if (!dueDate)
        return true;
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    // Both tests are needed: "2026-02-30" fits the pattern but is no real date, and the pattern
    // insists on the bare ten-character form. A present but empty string fails.
    return form.match(*dueDate).hasMatch() && QDate::fromString(*dueDate, Qt::ISODate).isValid();
}

QString TaskDraft::dueDateProblem(const std::optional<QString> &dueDate)
{
    if (isValidDueDate(dueDate))
        return {};
    return QCoreApplication::translate(
        "TaskDraft", "Écris l’échéance sous la forme AAAA-MM-JJ (par exemple 2026-12-18), ou laisse-la vide.");
}

QString TaskDraft::dueDateRemark(const std::optional<QString> &dueDate, QDate today)
{
    // A malformed date gets no remark here because dueDateProblem already reports it. Today itself
    // is not past: on 2026-12-18, only 2026-12-17 and earlier are remarked on.
    if (!dueDate || !isValidDueDate(dueDate) || QDate::fromString(*dueDate, Qt::ISODate) >= today)
        return {};
    return QCoreApplication::translate("TaskDraft", "Cette date est passée.");
}

} // namespace Tessary
