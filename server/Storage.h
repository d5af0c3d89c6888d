#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tessary::Server {

// Seconds since the Unix epoch; every stored time is one.
using UnixTime = int64_t;

struct TaskRecord {
    std::string id;
    std::string title;
    std::string status; // todo, in_progress, waiting, done
    std::string rawTranscript;
    std::optional<std::string> clientName;
    std::optional<std::string> dueDate;
    std::optional<std::string> intent;
    std::optional<std::string> text;
    std::string deviceId; // the computer that sent it
    UnixTime createdAt = 0;
};

// Where a page of tasks (newest first) ends: the next page holds the tasks
// older than this one. Written as "<createdAt>_<id>" in addresses.
struct TaskCursor {
    UnixTime createdAt = 0;
    int64_t id = 0;

    std::string text() const;
    // Absent unless `text` is two plain numbers joined by "_".
    static std::optional<TaskCursor> parse(const std::string &text);
};

// One page of tasks, and where the next one starts when there are more.
struct TaskPage {
    std::vector<TaskRecord> tasks;
    std::optional<TaskCursor> next;
};

// What a page may hold: at most `count` tasks and, past the first task, no
// more than about `bytes` of text, so that its memory is bounded whatever
// the tasks hold.
struct TaskPageRequest {
    size_t count = 0;
    size_t bytes = 0;
    std::optional<TaskCursor> after;
};

struct DeviceRecord {
    std::string id;
    std::string name;
    UnixTime linkedAt = 0;
};

// A one-time code of the connect page, as taken back by its exchange.
struct LoginCode {
    std::string challenge;
    std::string deviceName;
    UnixTime expiresAt = 0;
};

struct SessionRecord {
    std::string csrf;
    UnixTime expiresAt = 0;
};

// The server's durable state: the account's password hash, one-time codes,
// linked devices with their token digests, tasks and web sessions. Secrets
// (codes, tokens, session ids) arrive here as digests only. Every method is
// one transaction; implementations are safe to call from several threads.
class Storage {
public:
    virtual ~Storage() = default;

    virtual std::optional<std::string> passwordHash() = 0;
    virtual void setPasswordHash(const std::string &hash) = 0;
    // Sets the hash only while none is set (the first-run page); false otherwise.
    virtual bool createPasswordHash(const std::string &hash) = 0;

    virtual void addLoginCode(const std::string &codeDigest, const LoginCode &code) = 0;
    // Takes the code out for good, used or not by the caller: a code is
    // looked at once. Absent when unknown or already taken.
    virtual std::optional<LoginCode> takeLoginCode(const std::string &codeDigest) = 0;

    // Links a device; returns its id.
    virtual std::string addDevice(const std::string &name, const std::string &tokenDigest, UnixTime now) = 0;
    // The id of the device whose token has this digest.
    virtual std::optional<std::string> deviceForToken(const std::string &tokenDigest) = 0;
    virtual std::vector<DeviceRecord> devices() = 0;
    // Unlinks a device: its token stops working at once. False when unknown.
    virtual bool removeDevice(const std::string &id) = 0;

    // Stores the task (its id and createdAt are ignored) and returns its id.
    virtual std::string addTask(const TaskRecord &task) = 0;
    // Newest first, one page at a time.
    virtual TaskPage tasks(const TaskPageRequest &request) = 0;
    virtual bool setTaskStatus(const std::string &id, const std::string &status) = 0;
    virtual bool removeTask(const std::string &id) = 0;

    virtual void addSession(const std::string &sessionDigest, const SessionRecord &session) = 0;
    virtual std::optional<SessionRecord> session(const std::string &sessionDigest, UnixTime now) = 0;
    virtual void removeSession(const std::string &sessionDigest) = 0;
    // Forgets expired codes and sessions.
    virtual void purgeExpired(UnixTime now) = 0;
};

} // namespace Tessary::Server
