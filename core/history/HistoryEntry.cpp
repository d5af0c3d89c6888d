/*
 * Converts history entries to their outside form: kinds to and from fixed names, and a whole entry
 * to JSON. Both name conversions search the same table, so they cannot disagree, and toJson takes
 * its "kind" from it too.
 */
#include "history/HistoryEntry.h"

#include <array>
#include <utility>

namespace Tessary {

namespace {

// A kind without a row here would get an empty name and could not be read back. Names must stay
// distinct, since the first match wins.
constexpr std::array<std::pair<HistoryEntry::Kind, const char *>, 5> kindNames{{
    {HistoryEntry::Kind::dictation, "dictation"},
    {HistoryEntry::Kind::task, "task"},
    {HistoryEntry::Kind::unsentTask, "unsent-task"},
    {HistoryEntry::Kind::failed, "failed"},
    {HistoryEntry::Kind::recovered, "recovered"},
}};

} // namespace

QString HistoryEntry::rawValue(Kind kind)
{
    for (const auto &[value, name] : kindNames) {
        if (value == kind)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<HistoryEntry::Kind> HistoryEntry::kindFrom(const QString &rawValue)
{
    for (const auto &[value, name] : kindNames) {
        // The match is exact and case-sensitive: "Task" gives no kind.
        if (rawValue == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

QJsonObject HistoryEntry::toJson() const
{
    // Qt writes a plain local time without its offset, so the date is first fixed to the offset
    // valid at that moment: 10:00 UTC in a zone two hours ahead ends in "T12:00:00+02:00".
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("date"), date.toLocalTime().toOffsetFromUtc(date.toLocalTime().offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("kind"), rawValue(kind)},
        {QStringLiteral("text"), text},
        {QStringLiteral("transcript"), transcript},
    };
    if (reason)
        object.insert(QStringLiteral("reason"), *reason);
    if (draft) {
        // The draft's intent and text are not carried over, and absent optionals leave their key
        // out instead of writing null.
        QJsonObject task{
            {QStringLiteral("title"), draft->title},
            {QStringLiteral("status"), Tessary::rawValue(draft->status)},
        };
        if (draft->client)
            task.insert(QStringLiteral("client"), *draft->client);
        if (draft->dueDate)
            task.insert(QStringLiteral("due_date"), *draft->dueDate);
        object.insert(QStringLiteral("task"), task);
    }
    return object;
}

} // namespace Tessary
