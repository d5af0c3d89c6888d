/*
 * Checks how TaskDraft is decoded from JSON, encoded back and compared, along with the raw names
 * of intents and statuses and the remark on past due dates. Decoding is tested as all or nothing:
 * a row expects either a complete draft or an empty optional. Absent optional fields and empty
 * strings are kept apart throughout, in decoding, encoding and equality. The date tests pass in a
 * fixed day, so their results do not change with the calendar.
 */
#include "Printing.h"

#include "task/TaskDraft.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Tessary;

// Lets an optional draft travel as a test data column, which Qt Test stores by meta type.
Q_DECLARE_METATYPE(std::optional<Tessary::TaskDraft>)

namespace {

// Client and due date share a type and sit side by side, so swapping them still compiles; keep the
// order of the aggregate below.
TaskDraft draft(TaskIntent intent, const QString &title, std::optional<QString> client, std::optional<QString> due,
                TaskStatus status, std::optional<QString> text)
{
    return TaskDraft{intent, title, std::move(client), std::move(due), status, std::move(text)};
}

// Text that does not parse gives an empty object, not an error. A row expecting no draft therefore
// needs valid JSON, or it would pass merely because its required fields are missing.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

// Functions ending in _data supply the rows for the test of the same name, which then runs once
// per row.
class TestTaskDraft : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodes_data()
    {
        QTest::addColumn<QJsonValue>("input");
        QTest::addColumn<std::optional<TaskDraft>>("expected");
        using D = std::optional<TaskDraft>;
        const auto none = std::optional<QString>();
        // An explicit null and a missing key both decode to an absent optional; the next row
        // covers the missing case.
        QTest::newRow("dictation with nulls")
            << json(R"({"intent":"dictation","title":"","client":null,"due_date":null,"status":"todo","text":"Bonjour."})")
            << D(draft(TaskIntent::dictation, "", none, none, TaskStatus::todo, QStringLiteral("Bonjour.")));
        QTest::newRow("optionals missing")
            << json(R"({"intent":"create_task","title":"Appeler Acme","status":"in_progress"})")
            << D(draft(TaskIntent::createTask, "Appeler Acme", none, none, TaskStatus::inProgress, none));
        QTest::newRow("every field, unknown keys ignored")
            << json(R"({"intent":"add_note","title":"Relancer","client":"Acme","due_date":"2025-06-12",)"
                    R"("status":"waiting","text":"x","confidence":0.9})")
            << D(draft(TaskIntent::addNote, "Relancer", QStringLiteral("Acme"), QStringLiteral("2025-06-12"),
                       TaskStatus::waiting, QStringLiteral("x")));
        // An empty string is a value: the client is present and empty, not absent.
        QTest::newRow("empty client stays present")
            << json(R"({"intent":"update_status","title":"t","client":"","status":"done"})")
            << D(draft(TaskIntent::updateStatus, "t", QString(""), none, TaskStatus::done, none));
        // Decoding accepts any string as a due date. Judging it is left to dueDateProblem, so
        // "jeudi" passes through unchanged.
        QTest::newRow("due date not checked")
            << json(R"({"intent":"create_task","title":"t","status":"todo","due_date":"jeudi"})")
            << D(draft(TaskIntent::createTask, "t", none, QStringLiteral("jeudi"), TaskStatus::todo, none));

        // From here on the rows expect no draft at all. Intent, title and status are required, and
        // the first two of those with fixed names must match exactly, without changes of case,
        // padding or translation.
        QTest::newRow("status missing") << json(R"({"intent":"create_task","title":"t"})") << D();
        QTest::newRow("status null") << json(R"({"intent":"create_task","title":"t","status":null})") << D();
        QTest::newRow("status capitalised") << json(R"({"intent":"create_task","title":"t","status":"Todo"})") << D();
        QTest::newRow("status translated") << json(R"({"intent":"create_task","title":"t","status":"à faire"})") << D();
        QTest::newRow("intent missing") << json(R"({"title":"t","status":"todo"})") << D();
        QTest::newRow("intent null") << json(R"({"intent":null,"title":"t","status":"todo"})") << D();
        // This is the spelling of the C++ enumerator; the accepted raw value is "create_task".
        QTest::newRow("intent unknown") << json(R"({"intent":"createTask","title":"t","status":"todo"})") << D();
        QTest::newRow("intent padded") << json(R"({"intent":" dictation","title":"t","status":"todo"})") << D();
        QTest::newRow("title missing") << json(R"({"intent":"dictation","status":"todo"})") << D();
        QTest::newRow("title null") << json(R"({"intent":"dictation","title":null,"status":"todo"})") << D();
        QTest::newRow("title a number") << json(R"({"intent":"dictation","title":3,"status":"todo"})") << D();
        // Null is fine for an optional field, but a value of the wrong type rejects the whole
        // draft instead of being treated as absent.
        QTest::newRow("client a number") << json(R"({"intent":"dictation","title":"","client":1,"status":"todo"})") << D();
        QTest::newRow("text an object") << json(R"({"intent":"dictation","title":"","text":{},"status":"todo"})") << D();
        QTest::newRow("due date false") << json(R"({"intent":"dictation","title":"","due_date":false,"status":"todo"})") << D();
        // Built directly because the json helper can only return objects.
        QTest::newRow("not an object") << QJsonValue(QJsonArray()) << D();
    }
    void decodes()
    {
        QFETCH(QJsonValue, input);
        QFETCH(std::optional<TaskDraft>, expected);
        QCOMPARE(TaskDraft::fromJson(input), expected);
    }

    void encodesWithoutAbsentOptionals()
    {
        const TaskDraft plain = TaskDraft::plainTask(QStringLiteral("Appeler Acme"));
        // The whole object is compared, so writing an absent field as null would fail here too.
        QCOMPARE(plain.toJson(), json(R"({"intent":"create_task","title":"Appeler Acme","status":"todo"})").toObject());

        // The empty client must be written out as "", or the round trip below would turn it into
        // an absent one.
        const TaskDraft full = draft(TaskIntent::addNote, "t", QString(""), QStringLiteral("2025-06-12"),
                                     TaskStatus::inProgress, QStringLiteral("x"));
        QCOMPARE(full.toJson(), json(R"({"intent":"add_note","title":"t","client":"","due_date":"2025-06-12",)"
                                     R"("status":"in_progress","text":"x"})")
                                    .toObject());
        QCOMPARE(TaskDraft::fromJson(full.toJson()), std::optional<TaskDraft>(full));
    }

    void equalityAndRawValues()
    {
        TaskDraft absent = TaskDraft::plainTask(QStringLiteral("t"));
        TaskDraft empty = absent;
        // The optional now holds a null QString, which still counts as present; only reset() makes
        // the two drafts equal again.
        empty.client = QString();
        QVERIFY(!(absent == empty));
        empty.client.reset();
        QVERIFY(absent == empty);

        QCOMPARE(rawValue(TaskIntent::createTask), QStringLiteral("create_task"));
        QCOMPARE(rawValue(TaskIntent::updateStatus), QStringLiteral("update_status"));
        QCOMPARE(rawValue(TaskIntent::addNote), QStringLiteral("add_note"));
        QCOMPARE(rawValue(TaskIntent::dictation), QStringLiteral("dictation"));
        // Lookup by raw value is case-sensitive, so a near miss gives no intent.
        QCOMPARE(taskIntent(QStringLiteral("Dictation")), std::optional<TaskIntent>());

        // Both lists are matched to allCases by index, so their order must follow it; a new status
        // needs an entry in each.
        const QStringList raws{"todo", "in_progress", "waiting", "done"};
        const QStringList labels{"À faire", "En cours", "En attente", "Terminé"};
        // Checked before the loop because a longer allCases would index past the end of the two
        // lists.
        QCOMPARE(TaskStatuses::allCases.size(), size_t(4));
        for (size_t i = 0; i < TaskStatuses::allCases.size(); ++i) {
            const TaskStatus status = TaskStatuses::allCases[i];
            QCOMPARE(rawValue(status), raws[int(i)]);
            QCOMPARE(label(status), labels[int(i)]);
            QCOMPARE(taskStatus(raws[int(i)]), std::optional<TaskStatus>(status));
        }
    }

    // A date already past is remarked on, never refused; today, a later
    // date, no date or a malformed one (which dueDateProblem refuses) are not.
    void pastDueDateIsRemarked_data()
    {
        QTest::addColumn<std::optional<QString>>("dueDate");
        QTest::addColumn<bool>("remarked");
        QTest::newRow("yesterday") << std::optional<QString>("2027-01-03") << true;
        // Month and day are later than in the reference date of 4 January, so only the year makes
        // this one past.
        QTest::newRow("last year") << std::optional<QString>("2026-11-27") << true;
        QTest::newRow("today") << std::optional<QString>("2027-01-04") << false;
        QTest::newRow("tomorrow") << std::optional<QString>("2027-01-05") << false;
        QTest::newRow("none") << std::optional<QString>() << false;
        // As plain text this sorts before "2027-01-04", so comparing strings would wrongly call it
        // past; it has to be recognised as no date at all.
        QTest::newRow("malformed") << std::optional<QString>("2026-13-40") << false;
    }

    void pastDueDateIsRemarked()
    {
        QFETCH(std::optional<QString>, dueDate);
        QFETCH(bool, remarked);
        const QString remark = TaskDraft::dueDateRemark(dueDate, QDate(2027, 1, 4));
        QCOMPARE(remark, remarked ? QStringLiteral("Cette date est passée.") : QString());
        // A remark and a problem must not come together: whenever a row expects the remark,
        // dueDateProblem has to accept the date.
        QVERIFY(TaskDraft::dueDateProblem(dueDate).isEmpty() || !remarked);
    }
};

QTEST_GUILESS_MAIN(TestTaskDraft)
#include "tst_taskdraft.moc"
