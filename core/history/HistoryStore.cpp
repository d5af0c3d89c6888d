/*
 * Reads and writes history entries as rows of one SQLite table, through a Qt connection named for
 * each object. The constructor opens the database once and the other methods test m_open, giving
 * an empty result or a failure when it is false. Writes of entries meet in replace(), which
 * deletes, inserts and prunes in one transaction. Errors met while opening or in that transaction
 * are kept for failure() and failedForRoom(); reads, remove() and clear() leave those as they
 * were.
 */
#include "history/HistoryStore.h"

#include "history/HistoryConstants.h"
#include "support/Paths.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace Tessary {

namespace {

constexpr int schemaVersion = 1;

QString connectionName()
{
    // Qt finds connections by name, and a second one under the same name would displace the first.
    // History::store() builds a new store before the old one is destroyed, so two can exist for a
    // moment. Counting up gives 1, 2, 3 and so on, atomically, as stores may live on different
    // threads.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("tessary-history-%1").arg(++counter);
}

// The false keeps this a plain lookup: a connection that is closed is not opened as a side effect.
QSqlDatabase database(const QString &connection) { return QSqlDatabase::database(connection, false); }

bool run(QSqlQuery &query, const QString &statement)
{
    return query.exec(statement);
}

// Reads columns by position, 0 to 6, in the order selectColumns names them; change both together.
HistoryEntry entryFrom(const QSqlQuery &query)
{
    HistoryEntry entry;
    entry.id = query.value(0).toLongLong();
    entry.date = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
    // An unknown kind is shown as a dictation, so the entry's text is still given back.
    entry.kind = HistoryEntry::kindFrom(query.value(2).toString()).value_or(HistoryEntry::Kind::dictation);
    entry.text = query.value(3).toString();
    entry.transcript = query.value(4).toString();
    // NULL means no reason at all, which an empty string would not say.
    if (!query.value(5).isNull())
        entry.reason = query.value(5).toString();
    if (!query.value(6).isNull())
        entry.draft = TaskDraft::fromJson(QJsonDocument::fromJson(query.value(6).toString().toUtf8()).object());
    return entry;
}

const QString selectColumns = QStringLiteral("SELECT id, created, kind, text, transcript, reason, draft FROM entries ");

} // namespace

QString HistoryStore::standardPath()
{
    return Paths::stateDirectory() + QLatin1Char('/') + HistoryConstants::storeFile.toString();
}

// A failed opening raises nothing: callers must ask isOpen(), and failure() may hold the cause.
HistoryStore::HistoryStore(QString path, Mode mode) : m_path(std::move(path)), m_connection(connectionName()), m_mode(mode)
{
    m_open = open();
}

HistoryStore::~HistoryStore()
{
    {
        // The handle lives in its own block because Qt wants no QSqlDatabase copy left when
        // removeDatabase() runs.
        QSqlDatabase db = database(m_connection);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool HistoryStore::isOpen() const { return m_open; }

bool HistoryStore::open()
{
    const QFileInfo file(m_path);
    if (m_mode == Mode::readOnly) {
        // A missing database is an ordinary case for a reader and leaves failure() empty. A
        // dangling link also counts as not existing, so isSymLink() lets it through to the loop
        // below, where it is refused with a message.
        if (!file.exists() && !file.isSymLink())
            return false;
    } else if (!Paths::ensurePrivateDirectory(file.absolutePath())) {
        m_failure = QStringLiteral("le dossier %1 n’a pas pu être préparé (lien symbolique, ou pas à toi)")
                        .arg(file.absolutePath());
        return false;
    }
    // The database and its companion files are this user's own files, never
    // reached through a link (whose target would be written or chmod-ed):
    // made here, private, before SQLite opens them, so its journal files take
    // the same mode.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString path = m_path + suffix;
        // Only the database itself may be created here, and only in read-write mode. The companion
        // files are SQLite's to make, so an absent one is skipped.
        const bool main = suffix.isEmpty();
        if (!main && !QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            continue;
        const int fd = Paths::openOwnFile(path, main && m_mode == Mode::readWrite, m_mode == Mode::readWrite);
        // SQLite removes the companion files when the last connection to the
        // database closes, in another process as well (a reader of the
        // command line): one gone since it was seen is not there to prepare.
        if (fd < 0 && !main && !QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            continue;
        if (fd < 0) {
            // ELOOP is the system's answer when a link is met that was not to be followed.
            m_failure = errno == ELOOP ? QStringLiteral("%1 est un lien symbolique : refusé").arg(path)
                                       : QStringLiteral("%1 n’a pas pu être ouvert : %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        ::close(fd);
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    // A writer holds its lock only for the length of one small transaction.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        fail(db.lastError());
        return false;
    }
    QSqlQuery query(db);
    // SQLite then rejects changes made through this connection, on top of the mode tests in the
    // writing methods.
    if (m_mode == Mode::readOnly)
        return run(query, QStringLiteral("PRAGMA query_only = ON"));

    // The chain stops at the first statement that fails, so lastError() below belongs to that one.
    // IF NOT EXISTS lets an existing database pass through unchanged. AUTOINCREMENT never hands
    // out a deleted id again, so an id remembered elsewhere, such as History's reopened one,
    // cannot come to mean a newer entry.
    const bool ready = run(query, QStringLiteral("PRAGMA journal_mode = WAL"))
        && run(query, QStringLiteral("PRAGMA synchronous = FULL"))
        && run(query, QStringLiteral("PRAGMA secure_delete = ON"))
        && run(query, QStringLiteral("CREATE TABLE IF NOT EXISTS entries ("
                                     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "created INTEGER NOT NULL, "
                                     "kind TEXT NOT NULL, "
                                     "text TEXT NOT NULL, "
                                     "transcript TEXT NOT NULL, "
                                     "reason TEXT, "
                                     "draft TEXT)"))
        && run(query, QStringLiteral("CREATE INDEX IF NOT EXISTS entries_by_date ON entries (created, id)"))
        && run(query, QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
    if (!ready)
        fail(query.lastError());
    return ready;
}

// Both fields are set anew at each failure, so failedForRoom() speaks of the same error as
// failure().
void HistoryStore::fail(const QSqlError &error)
{
    m_failure = error.text();
    // SQLITE_FULL: the disk (or the user's quota) has no room left. A failed
    // commit carries no code, only SQLite's words for it.
    m_noRoom = error.nativeErrorCode() == QLatin1String("13")
        || error.databaseText() == QLatin1String("database or disk is full");
}

qint64 HistoryStore::insert(const HistoryEntry &entry)
{
    QSqlQuery query(database(m_connection));
    query.prepare(QStringLiteral("INSERT INTO entries (created, kind, text, transcript, reason, draft) "
                                 "VALUES (?, ?, ?, ?, ?, ?)"));
    query.addBindValue(entry.date.toMSecsSinceEpoch());
    query.addBindValue(HistoryEntry::rawValue(entry.kind));
    query.addBindValue(entry.text);
    query.addBindValue(entry.transcript);
    // A typed null variant is bound as SQL NULL, which entryFrom() turns back into an absent
    // value.
    query.addBindValue(entry.reason ? QVariant(*entry.reason) : QVariant(QMetaType(QMetaType::QString)));
    query.addBindValue(entry.draft ? QVariant(QString::fromUtf8(QJsonDocument(entry.draft->toJson()).toJson(QJsonDocument::Compact)))
                                   : QVariant(QMetaType(QMetaType::QString)));
    if (!query.exec()) {
        fail(query.lastError());
        // 0 can stand for failure because the ids SQLite gives here start at 1.
        return 0;
    }
    return query.lastInsertId().toLongLong();
}

// Deletes by age first, then by count, sparing `added` in both steps. It runs inside replace()'s
// transaction, so a failure here undoes the insertion too.
bool HistoryStore::prune(const QDateTime &now, qint64 added)
{
    QSqlQuery query(database(m_connection));
    query.prepare(QStringLiteral("DELETE FROM entries WHERE created < ? AND id != ?"));
    // 90 days are 7,776,000 seconds before `now`. The comparison is strict: an entry exactly that
    // old stays.
    query.addBindValue(now.addSecs(-std::chrono::seconds(HistoryConstants::maximumAge).count()).toMSecsSinceEpoch());
    query.addBindValue(added);
    if (query.exec()) {
        query.prepare(QStringLiteral("DELETE FROM entries WHERE id != ? AND id NOT IN "
                                     "(SELECT id FROM entries WHERE id != ? ORDER BY created DESC, id DESC LIMIT ?)"));
        query.addBindValue(added);
        query.addBindValue(added);
        // One place is taken by `added`, leaving 499 for the others. With 500 entries before the
        // insertion there are 501 rows: the 499 newest others and `added` stay, and one row goes.
        query.addBindValue(HistoryConstants::maximumEntries - 1);
        if (query.exec())
            return true;
    }
    fail(query.lastError());
    return false;
}

qint64 HistoryStore::add(const HistoryEntry &entry, const QDateTime &now)
{
    return replace(0, entry, now);
}

// All or nothing: if any step fails the old entry is still there. An id of 0 skips the deletion,
// which is how add() works, and an id no longer in the table deletes no row and also ends as an
// addition.
qint64 HistoryStore::replace(qint64 id, const HistoryEntry &entry, const QDateTime &now)
{
    if (!m_open || m_mode == Mode::readOnly)
        return 0;
    QSqlDatabase db = database(m_connection);
    if (!db.transaction()) {
        fail(db.lastError());
        return 0;
    }
    bool done = true;
    if (id != 0) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM entries WHERE id = ?"));
        query.addBindValue(id);
        done = query.exec();
        if (!done)
            fail(query.lastError());
    }
    HistoryEntry dated = entry;
    // An undated entry takes `now`, since both the order of the list and the pruning rest on the
    // date.
    if (!dated.date.isValid())
        dated.date = now;
    const qint64 added = done ? insert(dated) : 0;
    // Each step runs only if the one before succeeded. Failures of the deletion, insertion and
    // pruning were already noted from their queries; a failed commit is reported on the
    // connection, and is read before the rollback can set an error of its own.
    if (added == 0 || !prune(now, added) || !db.commit()) {
        if (added != 0 && db.lastError().isValid())
            fail(db.lastError());
        db.rollback();
        return 0;
    }
    return added;
}

QList<HistoryEntry> HistoryStore::latest(int limit) const
{
    QList<HistoryEntry> entries;
    if (!m_open)
        return entries;
    QSqlQuery query(database(m_connection));
    // Rows are read once in order, so Qt need not cache them; this has to be set before exec().
    query.setForwardOnly(true);
    query.prepare(selectColumns + QStringLiteral("ORDER BY created DESC, id DESC LIMIT ?"));
    query.addBindValue(limit);
    if (!query.exec())
        return entries;
    while (query.next())
        entries << entryFrom(query);
    return entries;
}

// 0 means an empty table as well as one that cannot be read.
int HistoryStore::count() const
{
    if (!m_open)
        return 0;
    QSqlQuery query(database(m_connection));
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM entries")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

std::optional<HistoryEntry> HistoryStore::entry(qint64 id) const
{
    if (!m_open)
        return std::nullopt;
    QSqlQuery query(database(m_connection));
    query.prepare(selectColumns + QStringLiteral("WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return entryFrom(query);
}

// True means the statement ran, even if no entry had this id.
bool HistoryStore::remove(qint64 id)
{
    if (!m_open || m_mode == Mode::readOnly)
        return false;
    QSqlQuery query(database(m_connection));
    query.prepare(QStringLiteral("DELETE FROM entries WHERE id = ?"));
    query.addBindValue(id);
    return query.exec();
}

bool HistoryStore::clear()
{
    if (!m_open || m_mode == Mode::readOnly)
        return false;
    QSqlQuery query(database(m_connection));
    if (!query.exec(QStringLiteral("DELETE FROM entries")))
        return false;
    // The deleted pages leave the write-ahead log too.
    query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    // The answer is that of the deletion; the checkpoint's outcome does not change it.
    return true;
}

} // namespace Tessary
