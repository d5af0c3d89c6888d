/*
 * Keeps the server's state in one SQLite file behind a single connection. The constructor creates
 * the file, sets up the connection and runs the migrations; after that each public method takes
 * m_lock, prepares a Statement, binds its values and steps it. The lock covers the whole method,
 * so sqlite3_changes() and sqlite3_last_insert_rowid() report on that method's own statement.
 * execute() and migrate() do not take the lock, which is not recursive: purgeExpired() calls
 * execute() while holding it. SQLite failures surface as StorageError, whereas an unknown or
 * malformed id is an ordinary false or absent result.
 */
#include "server/SqliteStorage.h"

#include <sqlite3.h>

#include <charconv>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessary::Server {

namespace {

// The forward migrations: entry i brings a database of version i to i + 1.
const char *const migrations[] = {
    // 1: the account, one-time codes, linked devices, tasks, web sessions.
    R"sql(
    CREATE TABLE account (
        id INTEGER PRIMARY KEY CHECK (id = 1),
        password_hash TEXT NOT NULL
    );
    CREATE TABLE login_codes (
        code_digest TEXT PRIMARY KEY,
        challenge TEXT NOT NULL,
        device_name TEXT NOT NULL,
        expires_at INTEGER NOT NULL
    );
    CREATE TABLE devices (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL,
        token_digest TEXT NOT NULL UNIQUE,
        linked_at INTEGER NOT NULL
    );
    CREATE TABLE tasks (
        id INTEGER PRIMARY KEY,
        title TEXT NOT NULL,
        status TEXT NOT NULL,
        raw_transcript TEXT NOT NULL,
        client_name TEXT,
        due_date TEXT,
        device_id INTEGER REFERENCES devices (id) ON DELETE SET NULL,
        created_at INTEGER NOT NULL
    );
    CREATE TABLE sessions (
        session_digest TEXT PRIMARY KEY,
        csrf TEXT NOT NULL,
        expires_at INTEGER NOT NULL
    );
    )sql",
    // 2: the analysed intent and cleaned text, when a client sends them.
    R"sql(
    ALTER TABLE tasks ADD COLUMN intent TEXT;
    ALTER TABLE tasks ADD COLUMN text TEXT;
    CREATE INDEX tasks_by_creation ON tasks (created_at);
    )sql",
};
// Adding a migration and raising schemaVersion go together; doing only one of them stops the
// build.
static_assert(std::size(migrations) == SqliteStorage::schemaVersion);

// Ids are row numbers in decimal, from 1 up. The end check refuses trailing characters, so "12"
// gives 12 while "", "12x", "0", "-5" and a number too large for 64 bits give nothing. Callers
// treat that like an id that does not exist.
std::optional<int64_t> parseId(const std::string &text)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

// One prepared statement; finalised when it goes out of scope.
class SqliteStorage::Statement {
public:
    // If preparing fails the destructor does not run, but SQLite has then left the statement null,
    // so nothing leaks.
    Statement(sqlite3 *db, const char *sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            throw StorageError(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_statement); }

    // Each bind() fills the next placeholder, counting from 1, so the calls must follow the order
    // of the question marks in the SQL. SQLITE_TRANSIENT makes SQLite copy the bytes, so the
    // string need not live until step().
    Statement &bind(const std::string &text)
    {
        check(sqlite3_bind_text64(m_statement, ++m_index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
        return *this;
    }
    Statement &bind(const std::optional<std::string> &text)
    {
        if (text)
            return bind(*text);
        check(sqlite3_bind_null(m_statement, ++m_index));
        return *this;
    }
    Statement &bind(int64_t number)
    {
        check(sqlite3_bind_int64(m_statement, ++m_index, number));
        return *this;
    }
    // True while a row is available.
    bool step()
    {
        const int status = sqlite3_step(m_statement);
        if (status == SQLITE_ROW)
            return true;
        if (status == SQLITE_DONE)
            return false;
        // Broken constraints, such as a duplicate key, end up here, and so does a database still
        // locked after the busy timeout.
        throw StorageError(sqlite3_errmsg(m_db));
    }
    // Columns count from 0, unlike placeholders. The text is fetched before its length because
    // fetching may convert the value, and the length must be that of the converted form. NULL
    // becomes an empty string; use optionalText() where the two must stay apart.
    std::string text(int column)
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return bytes ? std::string(bytes, size_t(sqlite3_column_bytes(m_statement, column))) : std::string();
    }
    std::optional<std::string> optionalText(int column)
    {
        if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
            return std::nullopt;
        return text(column);
    }
    int64_t number(int column) { return sqlite3_column_int64(m_statement, column); }

private:
    void check(int status)
    {
        if (status != SQLITE_OK)
            throw StorageError(sqlite3_errmsg(m_db));
    }
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
    int m_index = 0;
};

SqliteStorage::SqliteStorage(const std::string &path)
{
    // Create the file with owner-only permissions before SQLite opens it;
    // SQLite gives its journal files the same mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The open above creates a missing file, which is why SQLite gets no create flag below.
    // fchmod() also narrows a file that already existed with a wider mode, which the mode given to
    // open() would not do.
    if (fd < 0)
        throw StorageError("cannot open " + path);
    ::fchmod(fd, 0600);
    ::close(fd);
    // NOMUTEX turns off SQLite's own locking of the connection, so m_lock is what keeps threads
    // apart.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle. It holds the message, so it is read first
        // and closed afterwards; closing a null handle does nothing.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw StorageError("cannot open " + path + ": " + message);
    }
    // A constructor that throws gets no destructor call, so the connection has to be closed by
    // hand here.
    try {
        // Set first, so that the statements after it already wait up to 5000 ms for another
        // process's lock instead of failing at once.
        sqlite3_busy_timeout(m_db, 5000);
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = FULL");
        // SQLite keeps this setting per connection, not in the file. Without it, ON DELETE SET
        // NULL on tasks.device_id might not take effect. It must also be set outside a
        // transaction, where it would be ignored.
        execute("PRAGMA foreign_keys = ON");
        migrate();
    } catch (...) {
        sqlite3_close(m_db);
        throw;
    }
}

// Statements are local to the methods, so none is still open when the connection closes.
SqliteStorage::~SqliteStorage() { sqlite3_close(m_db); }

void SqliteStorage::execute(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StorageError(message);
    }
}

int SqliteStorage::version()
{
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "PRAGMA user_version");
    statement.step();
    return int(statement.number(0));
}

// Runs the missing migrations in order. A new file reports version 0, so migrations[0] takes it to
// 1 and migrations[1] to 2; a file already at 2 skips the loop. The inner block finalises the
// reading statement before the first transaction starts.
void SqliteStorage::migrate()
{
    int current = 0;
    {
        Statement statement(m_db, "PRAGMA user_version");
        statement.step();
        current = int(statement.number(0));
    }
    if (current > schemaVersion)
        throw StorageError("the database was written by a newer server (schema version " + std::to_string(current)
                           + ", this server knows " + std::to_string(schemaVersion) + ")");
    for (int version = current; version < schemaVersion; ++version) {
        execute("BEGIN IMMEDIATE");
        try {
            execute(migrations[version]);
            execute(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
            execute("COMMIT");
        } catch (...) {
            // Called directly rather than through execute(), so that a failing rollback cannot
            // replace the exception being rethrown.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

std::optional<std::string> SqliteStorage::passwordHash()
{
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "SELECT password_hash FROM account WHERE id = 1");
    if (!statement.step())
        return std::nullopt;
    return statement.text(0);
}

void SqliteStorage::setPasswordHash(const std::string &hash)
{
    const std::lock_guard lock(m_lock);
    // The account table holds at most one row, with id 1, so setting the password is an insert the
    // first time and an update afterwards.
    Statement statement(m_db, "INSERT INTO account (id, password_hash) VALUES (1, ?) "
                              "ON CONFLICT (id) DO UPDATE SET password_hash = excluded.password_hash");
    statement.bind(hash).step();
}

bool SqliteStorage::createPasswordHash(const std::string &hash)
{
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "INSERT OR IGNORE INTO account (id, password_hash) VALUES (1, ?)");
    statement.bind(hash).step();
    // An ignored insert changes no row. Testing and inserting are one statement, so of two
    // simultaneous first-run requests exactly one gets true.
    return sqlite3_changes(m_db) == 1;
}

void SqliteStorage::addLoginCode(const std::string &codeDigest, const LoginCode &code)
{
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "INSERT INTO login_codes (code_digest, challenge, device_name, expires_at) "
                              "VALUES (?, ?, ?, ?)");
    statement.bind(codeDigest).bind(code.challenge).bind(code.deviceName).bind(code.expiresAt).step();
}

std::optional<LoginCode> SqliteStorage::takeLoginCode(const std::string &codeDigest)
{
    const std::lock_guard lock(m_lock);
    // Reading and deleting in one statement means two callers cannot both get the same code. An
    // expired code is handed out as well, with its expiresAt for the caller to compare.
    Statement statement(m_db, "DELETE FROM login_codes WHERE code_digest = ? "
                              "RETURNING challenge, device_name, expires_at");
    statement.bind(codeDigest);
    if (!statement.step())
        return std::nullopt;
    LoginCode code{statement.text(0), statement.text(1), statement.number(2)};
    // Steps on until SQLite reports the end, so that an error while finishing the delete throws
    // instead of letting the code be returned.
    while (statement.step()) {
    }
    return code;
}

std::string SqliteStorage::addDevice(const std::string &name, const std::string &tokenDigest, UnixTime now)
{
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "INSERT INTO devices (name, token_digest, linked_at) VALUES (?, ?, ?)");
    statement.bind(name).bind(tokenDigest).bind(now).step();
    // The id column is an alias of SQLite's row number, so the last inserted row number is the new
    // device's id.
    return std::to_string(sqlite3_last_insert_rowid(m_db));
}

std::optional<std::string> SqliteStorage::deviceForToken(const std::string &tokenDigest)
{
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "SELECT id FROM devices WHERE token_digest = ?");
    statement.bind(tokenDigest);
    if (!statement.step())
        return std::nullopt;
    return std::to_string(statement.number(0));
}

std::vector<DeviceRecord> SqliteStorage::devices()
{
    const std::lock_guard lock(m_lock);
    // The id settles the order of devices linked in the same second.
    Statement statement(m_db, "SELECT id, name, linked_at FROM devices ORDER BY linked_at DESC, id DESC");
    std::vector<DeviceRecord> out;
    while (statement.step())
        out.push_back({std::to_string(statement.number(0)), statement.text(1), statement.number(2)});
    return out;
}

bool SqliteStorage::removeDevice(const std::string &id)
{
    const std::optional<int64_t> number = parseId(id);
    if (!number)
        return false;
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "DELETE FROM devices WHERE id = ?");
    statement.bind(*number).step();
    // Tasks sent by the device stay, with device_id set to NULL by the foreign key. SQLite leaves
    // those updates out of this count, so it is 1 however many tasks there were.
    return sqlite3_changes(m_db) == 1;
}

std::string SqliteStorage::addTask(const TaskRecord &task)
{
    // An empty or malformed device id is stored as NULL. A well-formed id with no matching device
    // breaks the foreign key and throws. task.id is not used, but task.createdAt is stored as
    // given.
    const std::optional<int64_t> device = parseId(task.deviceId);
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "INSERT INTO tasks (title, status, raw_transcript, client_name, due_date, intent, "
                              "text, device_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    statement.bind(task.title).bind(task.status).bind(task.rawTranscript).bind(task.clientName).bind(task.dueDate)
        .bind(task.intent).bind(task.text);
    if (device)
        statement.bind(*device);
    else
        statement.bind(std::optional<std::string>());
    statement.bind(task.createdAt).step();
    return std::to_string(sqlite3_last_insert_rowid(m_db));
}

TaskPage SqliteStorage::tasks(const TaskPageRequest &request)
{
    const std::lock_guard lock(m_lock);
    // Keyset paging: a task added or removed meanwhile shifts no page.
    Statement statement(m_db, request.after ? "SELECT id, title, status, raw_transcript, client_name, due_date, intent, "
                                              "text, device_id, created_at FROM tasks WHERE (created_at, id) < (?, ?) "
                                              "ORDER BY created_at DESC, id DESC"
                                            : "SELECT id, title, status, raw_transcript, client_name, due_date, intent, "
                                              "text, device_id, created_at FROM tasks "
                                              "ORDER BY created_at DESC, id DESC");
    if (request.after)
        statement.bind(request.after->createdAt).bind(request.after->id);
    TaskPage page;
    size_t bytes = 0;
    while (statement.step()) {
        // Tested once a further row is known to exist, so `next` is set only when there is more.
        // The byte limit is compared before adding: with a limit of 1000 and tasks of 600 bytes,
        // the page takes two (1200) and stops at the third. A count of 0 is treated as 1, so
        // paging always advances.
        if (page.tasks.size() >= std::max<size_t>(request.count, 1) || (!page.tasks.empty() && bytes >= request.bytes)) {
            // The cursor names the last task on the page, not the row that did not fit; that row
            // opens the next page.
            const TaskRecord &last = page.tasks.back();
            page.next = TaskCursor{last.createdAt, std::stoll(last.id)};
            break;
        }
        TaskRecord task;
        task.id = std::to_string(statement.number(0));
        task.title = statement.text(1);
        task.status = statement.text(2);
        task.rawTranscript = statement.text(3);
        task.clientName = statement.optionalText(4);
        task.dueDate = statement.optionalText(5);
        task.intent = statement.optionalText(6);
        task.text = statement.optionalText(7);
        task.deviceId = statement.optionalText(8).value_or("");
        task.createdAt = statement.number(9);
        // Intent, due date, status and ids are not counted, so the limit is approximate.
        bytes += task.title.size() + task.rawTranscript.size() + task.clientName.value_or("").size()
                 + task.text.value_or("").size();
        page.tasks.push_back(std::move(task));
    }
    return page;
}

bool SqliteStorage::setTaskStatus(const std::string &id, const std::string &status)
{
    const std::optional<int64_t> number = parseId(id);
    if (!number)
        return false;
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "UPDATE tasks SET status = ? WHERE id = ?");
    statement.bind(status).bind(*number).step();
    // SQLite counts matched rows, so setting the status a task already has still gives true. The
    // status text itself is not checked here.
    return sqlite3_changes(m_db) == 1;
}

bool SqliteStorage::removeTask(const std::string &id)
{
    const std::optional<int64_t> number = parseId(id);
    if (!number)
        return false;
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "DELETE FROM tasks WHERE id = ?");
    statement.bind(*number).step();
    return sqlite3_changes(m_db) == 1;
}

void SqliteStorage::addSession(const std::string &sessionDigest, const SessionRecord &session)
{
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "INSERT INTO sessions (session_digest, csrf, expires_at) VALUES (?, ?, ?)");
    statement.bind(sessionDigest).bind(session.csrf).bind(session.expiresAt).step();
}

std::optional<SessionRecord> SqliteStorage::session(const std::string &sessionDigest, UnixTime now)
{
    const std::lock_guard lock(m_lock);
    // A session whose expires_at equals now is already over. purgeExpired() uses the opposite
    // test, <=, so a row is either usable or due for removal.
    Statement statement(m_db, "SELECT csrf, expires_at FROM sessions WHERE session_digest = ? AND expires_at > ?");
    statement.bind(sessionDigest).bind(now);
    if (!statement.step())
        return std::nullopt;
    return SessionRecord{statement.text(0), statement.number(1)};
}

void SqliteStorage::removeSession(const std::string &sessionDigest)
{
    const std::lock_guard lock(m_lock);
    Statement statement(m_db, "DELETE FROM sessions WHERE session_digest = ?");
    statement.bind(sessionDigest).step();
}

void SqliteStorage::purgeExpired(UnixTime now)
{
    // The lock is held from BEGIN to COMMIT, since another thread's statement on this connection
    // would otherwise join the transaction. BEGIN stands outside the try: if it fails, there is
    // nothing to roll back.
    const std::lock_guard lock(m_lock);
    execute("BEGIN IMMEDIATE");
    try {
        // The temporary Statement is finalised at the end of its line, before COMMIT runs.
        Statement(m_db, "DELETE FROM login_codes WHERE expires_at <= ?").bind(now).step();
        Statement(m_db, "DELETE FROM sessions WHERE expires_at <= ?").bind(now).step();
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace Tessary::Server
