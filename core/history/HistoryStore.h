#pragma once

#include "history/HistoryEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class QSqlError;

namespace Tessary {

// The private history on disk: an SQLite database (Qt SQL) in write-ahead
// logging mode with synchronous commits, so an entry written is whole or
// absent after any crash, and readers in other processes (`tessary
// --history`) see a consistent state while the application writes. The
// database and its companion files are private to the user (0600, in a 0700
// folder), and never opened through a link. Each add() drops, in the same transaction, the entries beyond
// HistoryConstants::maximumEntries and those older than maximumAge. Deleted
// entries are overwritten on disk (secure_delete). One object per thread;
// every call is synchronous.
class HistoryStore {
public:
    enum class Mode {
        readWrite, // creates the folder and the database when missing
        readOnly,  // never creates anything; reads an existing database only
    };

    // The database in the standard place: HistoryConstants::storeFile in Paths::stateDirectory().
    static QString standardPath();

    HistoryStore(QString path, Mode mode = Mode::readWrite);
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Whether the database could be opened (readOnly: also false when it does
    // not exist yet). A database or companion file that is a symbolic link,
    // another user's or has a second name is refused.
    bool isOpen() const;
    // Why the opening or the last write failed, for the log (never an entry's words).
    QString failure() const { return m_failure; }
    // The last failure was for want of room on the disk.
    bool failedForRoom() const { return m_noRoom; }
    QString path() const { return m_path; }

    // Stores `entry` (its id is ignored) and returns the new id; 0 when it could not be written.
    qint64 add(const HistoryEntry &entry, const QDateTime &now = QDateTime::currentDateTimeUtc());
    // Replaces entry `id` by `entry` (a new id, at `entry`'s date); the new id, 0 on failure.
    qint64 replace(qint64 id, const HistoryEntry &entry, const QDateTime &now = QDateTime::currentDateTimeUtc());
    // The `limit` newest entries (all when negative), newest first.
    QList<HistoryEntry> latest(int limit = -1) const;
    // How many entries are kept.
    int count() const;
    std::optional<HistoryEntry> entry(qint64 id) const;
    bool remove(qint64 id);
    // Removes every entry.
    bool clear();

private:
    bool open();
    // Drops what is older than the history keeps or beyond its count, never
    // the entry `added` just now (a recovered dictation dated when it was said).
    bool prune(const QDateTime &now, qint64 added);
    void fail(const QSqlError &error);
    qint64 insert(const HistoryEntry &entry);

    QString m_path;
    QString m_connection;
    Mode m_mode;
    bool m_open = false;
    QString m_failure;
    bool m_noRoom = false;
};

} // namespace Tessary
