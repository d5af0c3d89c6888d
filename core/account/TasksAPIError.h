/*
 * Carries a backend failure as one exception type whose kind tells callers which case occurred,
 * with a status or description where that kind has one.
 */
#pragma once

#include <QString>

#include <exception>

namespace Tessary {

// Raised by the backend client.
struct TasksAPIError : std::exception {
    enum class Kind { http, unreachable, unauthenticated, invalidCode };
    static TasksAPIError http(int status) { TasksAPIError e(Kind::http); e.status = status; return e; }
    static TasksAPIError unreachable(const QString &description) { TasksAPIError e(Kind::unreachable); e.description = description; return e; }
    static TasksAPIError unauthenticated() { return TasksAPIError(Kind::unauthenticated); }
    static TasksAPIError invalidCode() { return TasksAPIError(Kind::invalidCode); }

    // The same text for every kind: a handler must read kind, status or description for the cause.
    const char *what() const noexcept override { return "backend error"; }
    bool operator==(const TasksAPIError &other) const
    {
        // Written out because std::exception has no operator== for a defaulted one to use.
        return kind == other.kind && status == other.status && description == other.description;
    }

    Kind kind;
    int status = 0;      // with http
    QString description; // with unreachable

private:
    explicit TasksAPIError(Kind kind) : kind(kind) {}
};

} // namespace Tessary
