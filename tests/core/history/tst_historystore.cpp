/*
 * Tests the history store and the history on top of it, through real database files in temporary
 * folders. Most tests build entries with a shared helper and give both the entry's date and the
 * moment of adding, so that the cap and the age limit can be worked out by hand. A second,
 * read-only connection checks what the first one wrote, also while a writer thread is still
 * adding. The others look at the disk itself: file modes, links left in the way, words remaining
 * after a clear.
 */
#include "PrivateHome.h"

#include "history/History.h"
#include "history/HistoryConstants.h"
#include "history/HistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tessary;

namespace {

// Whole seconds in UTC, so the date survives the ISO text of the JSON unchanged and compares equal
// on a machine in another time zone.
const QDateTime noon = QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);

// The transcript is the text behind a prefix, so a store that mixed up the two fields would fail
// the comparisons. Without a date argument the entry's date stays null.
HistoryEntry entryOf(HistoryEntry::Kind kind, const QString &text, const QDateTime &date = {})
{
    HistoryEntry entry;
    entry.kind = kind;
    entry.date = date;
    entry.text = text;
    entry.transcript = QStringLiteral("entendu : ") + text;
    // isTask() is asked of the entry, so the kind has to be set before this point.
    if (entry.isTask()) {
        entry.draft = TaskDraft{TaskIntent::createTask, text, QStringLiteral("Dupont"), QStringLiteral("2026-12-18"),
                                TaskStatus::waiting, std::nullopt};
    }
    // Only these two kinds carry a reason; the others leave it unset, which the JSON check on the
    // "reason" key relies on.
    if (kind == HistoryEntry::Kind::unsentTask || kind == HistoryEntry::Kind::failed)
        entry.reason = QStringLiteral("La tâche n'a pas pu être enregistrée. Le serveur est-il lancé ?");
    return entry;
}

// Keeps the permission bits only. A path that can't be read gives -1, which equals no mode, so a
// missing file fails the comparison. A symbolic link is followed: the mode is that of its target.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name. Every test makes its
// own temporary folder, so none depends on what another left behind.
class HistoryStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKindRoundTrips_data();
    void everyKindRoundTrips();
    void keepsTheNewestWithinTheCap();
    void dropsEntriesOlderThanNinetyDays();
    void replaceAndClear();
    void filesArePrivate();
    void readOnlyCreatesNothing();
    void filesReachedThroughALinkAreRefused_data();
    void filesReachedThroughALinkAreRefused();
    void readersSeeWholeEntriesWhileAWriterAdds();
    void switchOffKeepsNothingAndReopenedTasksAreReplaced();
};

void HistoryStoreTest::everyKindRoundTrips_data()
{
    QTest::addColumn<HistoryEntry::Kind>("kind");
    QTest::addColumn<QString>("raw");
    QTest::newRow("dictation") << HistoryEntry::Kind::dictation << "dictation";
    QTest::newRow("task") << HistoryEntry::Kind::task << "task";
    QTest::newRow("unsent-task") << HistoryEntry::Kind::unsentTask << "unsent-task";
    QTest::newRow("failed") << HistoryEntry::Kind::failed << "failed";
    QTest::newRow("recovered") << HistoryEntry::Kind::recovered << "recovered";
}

void HistoryStoreTest::everyKindRoundTrips()
{
    QFETCH(HistoryEntry::Kind, kind);
    QFETCH(QString, raw);
    QTemporaryDir dir;
    HistoryStore store(dir.filePath("h.sqlite3"));
    QVERIFY(store.isOpen());
    // Guillemets, a curly apostrophe, accents and a line break: text that a wrong encoding or a
    // line-based format would damage.
    HistoryEntry entry = entryOf(kind, QStringLiteral("Appeler « Dupont » l’après-midi\nsans faute"), noon);
    // The id is copied into the local entry because the comparisons below cover whole entries, and
    // the one built here had no id yet.
    entry.id = store.add(entry, noon);
    QVERIFY(entry.id > 0);

    // Another connection (as `tessary --history` opens) reads it back whole.
    const HistoryStore reader(dir.filePath("h.sqlite3"), HistoryStore::Mode::readOnly);
    QCOMPARE(reader.latest(), QList<HistoryEntry>{entry});
    QCOMPARE(reader.entry(entry.id), std::optional(entry));

    const QJsonObject json = entry.toJson();
    QCOMPARE(json.value("kind").toString(), raw);
    QCOMPARE(QDateTime::fromString(json.value("date").toString(), Qt::ISODate), noon);
    QCOMPARE(json.value("text").toString(), entry.text);
    QCOMPARE(json.value("transcript").toString(), entry.transcript);
    // An entry without a reason must leave the key out altogether; a key with an empty value would
    // fail here.
    QCOMPARE(json.contains("reason"), entry.reason.has_value());
    // A missing key reads as an empty object and then as an empty string, so the kinds that aren't
    // tasks compare equal to "".
    QCOMPARE(json.value("task").toObject().value("client").toString(), entry.isTask() ? "Dupont" : "");
}

void HistoryStoreTest::keepsTheNewestWithinTheCap()
{
    QTemporaryDir dir;
    HistoryStore store(dir.filePath("h.sqlite3"));
    // Seven over the cap, so the entries with texts 0 to 6 must go and 7 becomes the oldest one
    // kept.
    const int total = HistoryConstants::maximumEntries + 7;
    for (int i = 0; i < total; ++i) {
        // One second apart, so the order by date is unambiguous. The same moment is passed as the
        // time of adding, which keeps the age limit out of this test.
        const QDateTime at = noon.addSecs(i);
        QVERIFY(store.add(entryOf(HistoryEntry::Kind::dictation, QString::number(i), at), at) > 0);
    }
    const QList<HistoryEntry> kept = store.latest();
    QCOMPARE(kept.size(), HistoryConstants::maximumEntries);
    QCOMPARE(kept.first().text, QString::number(total - 1)); // newest first
    QCOMPARE(kept.last().text, QString::number(7));          // the 7 oldest went
    QCOMPARE(store.latest(10).size(), 10);

    // One dated before all of them (a dictation recovered from a recording)
    // is kept, the oldest other going in its place.
    const QDateTime now = noon.addSecs(total);
    // Dated a minute before noon, it is older than every entry kept. Pruning strictly by date
    // would drop it in the very add that brought it; instead entry 7 goes, which leaves 8 next to
    // last.
    const qint64 recovered = store.add(entryOf(HistoryEntry::Kind::recovered, "retrouvée", noon.addSecs(-60)), now);
    QVERIFY(recovered > 0);
    const QList<HistoryEntry> after = store.latest();
    QCOMPARE(after.size(), HistoryConstants::maximumEntries);
    QCOMPARE(after.last().text, QStringLiteral("retrouvée"));
    QCOMPARE(after.at(after.size() - 2).text, QString::number(8));
    // It goes its way with the next entry like any other.
    QVERIFY(store.add(entryOf(HistoryEntry::Kind::dictation, "suivante", now), now) > 0);
    // The entry just added is the one spared, so the recovered one, now the oldest by date, is the
    // one to leave.
    QVERIFY(!store.entry(recovered));
}

void HistoryStoreTest::dropsEntriesOlderThanNinetyDays()
{
    QTemporaryDir dir;
    HistoryStore store(dir.filePath("h.sqlite3"));
    // Added as of its own date, so it is not yet old. At the second add it is 91 - 89 = 2 days
    // old, and both are still there.
    store.add(entryOf(HistoryEntry::Kind::dictation, "vieille", noon.addDays(-91)), noon.addDays(-91));
    store.add(entryOf(HistoryEntry::Kind::dictation, "récente", noon.addDays(-89)), noon.addDays(-89));
    QCOMPARE(store.latest().size(), 2);
    // Adding is what prunes, measured from the moment passed in: at noon the first entry is 91
    // days old and goes, the second is 89 days old and stays.
    store.add(entryOf(HistoryEntry::Kind::task, "aujourd’hui", noon), noon);
    QStringList texts;
    for (const HistoryEntry &entry : store.latest())
        texts << entry.text;
    QCOMPARE(texts, (QStringList{"aujourd’hui", "récente"}));
}

void HistoryStoreTest::replaceAndClear()
{
    QTemporaryDir dir;
    HistoryStore store(dir.filePath("h.sqlite3"));
    const qint64 unsent = store.add(entryOf(HistoryEntry::Kind::unsentTask, "Relancer Acme", noon), noon);
    store.add(entryOf(HistoryEntry::Kind::dictation, "après", noon.addSecs(60)), noon.addSecs(60));
    // The replacement is a new row with a higher id, not an update in place: the old id finds
    // nothing afterwards. The total stays at two, the dictation and the task.
    const qint64 sent = store.replace(unsent, entryOf(HistoryEntry::Kind::task, "Relancer Acme", noon.addSecs(120)));
    QVERIFY(sent > unsent);
    QCOMPARE(store.entry(unsent), std::nullopt);
    QCOMPARE(store.latest().size(), 2);
    QCOMPARE(store.latest(1).first().kind, HistoryEntry::Kind::task);

    QVERIFY(store.clear());
    QVERIFY(store.latest().isEmpty());
    // Nothing of the cleared words is left in the files.
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        // Read as raw bytes with the store still open, since rows deleted in SQLite can leave
        // their content in free pages or in the write-ahead log. The log may be absent, so a file
        // that doesn't open is passed over.
        QFile file(dir.filePath("h.sqlite3" + suffix));
        if (file.open(QIODevice::ReadOnly))
            QVERIFY2(!file.readAll().contains("Relancer Acme"), qPrintable(file.fileName()));
    }
}

void HistoryStoreTest::filesArePrivate()
{
    QTemporaryDir dir;
    // Neither level of this path exists yet; the store has to create both.
    const QString folder = dir.filePath("state/tessary");
    {
        HistoryStore store(folder + "/h.sqlite3");
        QVERIFY(store.add(entryOf(HistoryEntry::Kind::dictation, "x")) > 0);
        QCOMPARE(modeOf(folder), 0700);
        // SQLite keeps the -wal and -shm files beside the database while a connection is open and
        // normally removes them with the last one, so they are checked before the store goes out
        // of scope.
        for (const char *name : {"h.sqlite3", "h.sqlite3-wal", "h.sqlite3-shm"}) {
            QVERIFY2(QFileInfo::exists(folder + '/' + name), name);
            QCOMPARE(modeOf(folder + '/' + name), 0600);
        }
    }
    // An existing folder open to others is closed again.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // The folder is at 0705 by now. Opening the store must bring it back to 0700 without any entry
    // being added.
    HistoryStore again(folder + "/h.sqlite3");
    QVERIFY(again.isOpen());
    QCOMPARE(modeOf(folder), 0700);
}

void HistoryStoreTest::readOnlyCreatesNothing()
{
    QTemporaryDir dir;
    // The parent folder is missing as well, so this covers both the folder and the file. Reading
    // from a store that didn't open gives an empty list.
    const HistoryStore reader(dir.filePath("absent/h.sqlite3"), HistoryStore::Mode::readOnly);
    QVERIFY(!reader.isOpen());
    QVERIFY(reader.latest().isEmpty());
    QVERIFY(!QFileInfo::exists(dir.filePath("absent")));
}

void HistoryStoreTest::filesReachedThroughALinkAreRefused_data()
{
    QTest::addColumn<QString>("linked"); // the name in the folder that points elsewhere
    QTest::addColumn<bool>("hardLink");
    QTest::newRow("database, symbolic link") << "historique.sqlite3" << false;
    QTest::newRow("write-ahead log, symbolic link") << "historique.sqlite3-wal" << false;
    // A hard link is an ordinary file to the file system, so looking for symbolic links alone
    // would let this row through.
    QTest::newRow("database, second name") << "historique.sqlite3" << true;
}

void HistoryStoreTest::filesReachedThroughALinkAreRefused()
{
    // A file of someone's elsewhere, readable by all: nothing of it changes,
    // not its mode nor its bytes, and no entry is kept; the log says why.
    QFETCH(QString, linked);
    QFETCH(bool, hardLink);
    TessaryTest::PrivateHome home;
    // The log is read back from under this home further down, so the home is put in use before the
    // history exists.
    home.useHere();
    const QString folder = home.filePath("XDG_STATE_HOME/tessary");
    QVERIFY(QDir().mkpath(folder));
    const QString target = home.filePath("ailleurs.txt");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("à ne pas toucher");
    }
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther));
    const QByteArray name = QFile::encodeName(folder + '/' + linked);
    // Both names lie under the same home, as a hard link can't cross file systems. A result other
    // than 0 means the link wasn't made and the test would prove nothing.
    QCOMPARE(hardLink ? ::link(QFile::encodeName(target).constData(), name.constData())
                      : ::symlink(QFile::encodeName(target).constData(), name.constData()),
             0);

    // The switch always answers yes here, so the 0 returned by record comes from the refused file
    // and not from a history turned off.
    History history(folder, [] { return true; });
    QCOMPARE(history.record(entryOf(HistoryEntry::Kind::dictation, "perdue")), 0);
    QFile log(home.filePath("XDG_STATE_HOME/tessary/tessary.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(QStringLiteral("entrée non gardée")) && logged.contains(linked), qPrintable(logged));
    // The log may name the file but must not repeat the words that were dictated.
    QVERIFY(!logged.contains(QStringLiteral("perdue")));
    // 0644 is what was set above; a store tightening its files to 0600 through the link would show
    // here.
    QCOMPARE(modeOf(target), 0644);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("à ne pas toucher"));
}

void HistoryStoreTest::readersSeeWholeEntriesWhileAWriterAdds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("h.sqlite3");
    { HistoryStore create(path); }
    std::atomic<bool> writing = true;
    std::atomic<int> written = 0;
    QString writerFailure; // read once the writer is done
    // The instance's side: entries added as fast as they can go, each one
    // with a long text so that a torn write would show.
    std::thread writer([&] {
        // The writer opens a connection of its own inside the thread; the reading side shares only
        // the path with it.
        HistoryStore store(path);
        for (int i = 0; i < 300; ++i) {
            // One letter repeated 2000 times, moving on with each entry (0 gives a, 25 gives z, 26
            // gives a again), so a mix of two entries shows as two letters.
            const QString text = QString(2000, QChar(u'a' + i % 26));
            if (store.add(entryOf(HistoryEntry::Kind::dictation, text)) > 0)
                ++written;
            else if (writerFailure.isEmpty())
                writerFailure = store.failure();
        }
        writing = false;
    });
    int reads = 0;
    int seen = 0;
    QStringList faults; // checked once the writer is done
    // The second condition guarantees one read even if the writer finishes before the loop is
    // reached.
    while (writing || reads == 0) {
        const HistoryStore reader(path, HistoryStore::Mode::readOnly);
        const QList<HistoryEntry> entries = reader.latest();
        // The count may only grow from one read to the next, which holds as long as the 300
        // entries fit within the cap.
        if (entries.size() < seen)
            faults << QStringLiteral("%1 entries after %2").arg(entries.size()).arg(seen);
        seen = int(entries.size());
        for (const HistoryEntry &entry : entries) {
            // The size is compared first, so front() is not reached for an empty text.
            if (entry.text.size() != 2000 || entry.text.count(entry.text.front()) != 2000
                || entry.transcript != "entendu : " + entry.text)
                faults << QStringLiteral("entry %1 torn").arg(entry.id);
        }
        ++reads;
    }
    // The thread must be joined before any check: a failed QVERIFY returns from the function, and
    // destroying a thread that is still joinable ends the whole process. The join also makes
    // writerFailure, a plain string, readable from here.
    writer.join();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    QVERIFY2(written.load() == 300, qPrintable(QStringLiteral("%1 written: %2").arg(written.load()).arg(writerFailure)));
    // A second read starts only if the writer was still busy after the first, so this shows that
    // reading and writing overlapped.
    QVERIFY(reads > 1);
}

void HistoryStoreTest::switchOffKeepsNothingAndReopenedTasksAreReplaced()
{
    QTemporaryDir dir;
    // Captured by reference, so changing it later acts as the user's switch on a history already
    // open.
    bool keep = true;
    History history(dir.filePath("tessary"), [&] { return keep; });
    QCOMPARE(history.recordingsFolder(), dir.filePath("tessary/recordings"));
    const qint64 unsent = history.record(entryOf(HistoryEntry::Kind::unsentTask, "Relancer Acme"));
    QVERIFY(unsent > 0);

    // Reopened then sent: the unsent entry gives way to the task.
    history.markReopened(unsent);
    history.record(entryOf(HistoryEntry::Kind::dictation, "une dictée entre-temps"));
    QCOMPARE(history.reopened(), unsent); // a dictation replaces nothing
    // The first task recorded after the reopening takes the place of the unsent entry: the
    // dictation and this task remain, two in all.
    const qint64 sent = history.record(entryOf(HistoryEntry::Kind::task, "Relancer Acme"));
    QCOMPARE(history.entry(unsent), std::nullopt);
    QCOMPARE(history.latest(10).size(), 2);
    QCOMPARE(history.latest(1).first().id, sent);

    // Switching off stops new entries and hides the recordings folder, but the two entries already
    // kept stay until they are cleared.
    keep = false;
    QCOMPARE(history.record(entryOf(HistoryEntry::Kind::dictation, "pas gardée")), 0);
    QCOMPARE(history.latest(10).size(), 2);
    QCOMPARE(history.recordingsFolder(), QString());

    // Clearing has to work with the switch off too.
    history.clear();
    QVERIFY(history.latest(10).isEmpty());
}

// No window system is needed. The moc output is included below because the class with Q_OBJECT is
// declared in this source file.
QTEST_GUILESS_MAIN(HistoryStoreTest)
#include "tst_historystore.moc"
