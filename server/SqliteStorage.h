#pragma once

#include "server/Storage.h"

#include <mutex>
#include <stdexcept>
#include <string>

struct sqlite3;

namespace Tessary::Server {

struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The storage on one SQLite file: WAL journal, synchronous commits (an
// acknowledged write survives the process being killed and the machine
// losing power), foreign keys on. The schema is versioned with
// PRAGMA user_version and brought forward on open, one migration per
// version, each in its own transaction. One connection, serialised by a lock.
class SqliteStorage final : public Storage {
public:
    // The schema version this build writes.
    static constexpr int schemaVersion = 2;

    // Opens (creating when missing, mode 0600) and migrates the database.
    // Throws StorageError for an unreadable file or a database written by a
    // newer server.
    explicit SqliteStorage(const std::string &path);
    ~SqliteStorage() override;
    SqliteStorage(const SqliteStorage &) = delete;
    SqliteStorage &operator=(const SqliteStorage &) = delete;

    int version();

    std::optional<std::string> passwordHash() override;
    void setPasswordHash(const std::string &hash) override;
    bool createPasswordHash(const std::string &hash) override;
    void addLoginCode(const std::string &codeDigest, const LoginCode &code) override;
    std::optional<LoginCode> takeLoginCode(const std::string &codeDigest) override;
    std::string addDevice(const std::string &name, const std::string &tokenDigest, UnixTime now) override;
    std::optional<std::string> deviceForToken(const std::string &tokenDigest) override;
    std::vector<DeviceRecord> devices() override;
    bool removeDevice(const std::string &id) override;
    std::string addTask(const TaskRecord &task) override;
    TaskPage tasks(const TaskPageRequest &request) override;
    bool setTaskStatus(const std::string &id, const std::string &status) override;
    bool removeTask(const std::string &id) override;
    void addSession(const std::string &sessionDigest, const SessionRecord &session) override;
    std::optional<SessionRecord> session(const std::string &sessionDigest, UnixTime now) override;
    void removeSession(const std::string &sessionDigest) override;
    void purgeExpired(UnixTime now) override;

private:
    class Statement;
    void execute(const char *sql);
    void migrate();

    std::mutex m_lock;
    sqlite3 *m_db = nullptr;
};

} // namespace Tessary::Server
