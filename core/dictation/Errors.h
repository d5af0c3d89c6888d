#pragma once

#include <QString>

#include <exception>

namespace Tessary {

// Raised by the analysis operation (the command-line tool runner).
struct ClaudeParserError : std::exception {
    enum class Kind { failed, claudeNotFound, noStructuredOutput };
    static ClaudeParserError failed(const QString &detail) { return ClaudeParserError(Kind::failed, detail); }
    // The tool ran and reported an error (its envelope's is_error) with this text.
    static ClaudeParserError toolReported(const QString &result)
    {
        ClaudeParserError e(Kind::failed, result);
        e.reportedByTool = true;
        return e;
    }
    static ClaudeParserError claudeNotFound() { return ClaudeParserError(Kind::claudeNotFound); }
    static ClaudeParserError noStructuredOutput() { return ClaudeParserError(Kind::noStructuredOutput); }

    const char *what() const noexcept override { return "analysis error"; }
    bool operator==(const ClaudeParserError &other) const { return kind == other.kind && detail == other.detail; }

    Kind kind;
    QString detail; // diagnostic only, never shown
    // The detail is the tool's own error text, not its raw output (which may
    // hold the transcript): only then may it go to the application log.
    bool reportedByTool = false;

private:
    explicit ClaudeParserError(Kind kind, const QString &detail = {}) : kind(kind), detail(detail) {}
};

// Raised by the backend client.
struct TasksAPIError : std::exception {
    enum class Kind { http, unreachable, unauthenticated, invalidCode };
    static TasksAPIError http(int status) { TasksAPIError e(Kind::http); e.status = status; return e; }
    static TasksAPIError unreachable(const QString &description) { TasksAPIError e(Kind::unreachable); e.description = description; return e; }
    static TasksAPIError unauthenticated() { return TasksAPIError(Kind::unauthenticated); }
    static TasksAPIError invalidCode() { return TasksAPIError(Kind::invalidCode); }

    const char *what() const noexcept override { return "backend error"; }
    bool operator==(const TasksAPIError &other) const
    {
        return kind == other.kind && status == other.status && description == other.description;
    }

    Kind kind;
    int status = 0;      // with http
    QString description; // with unreachable

private:
    explicit TasksAPIError(Kind kind) : kind(kind) {}
};

// Raised by the transcription client; `message` is never shown to the user.
// A refusal of the engine keeps its HTTP status and, for audio it will not
// take (422), the reason's code ("sample-rate", "too-long", …) and the rate.
struct TranscriberError : std::exception {
    explicit TranscriberError(const QString &message) : message(message) {}
    static TranscriberError unavailable(const QString &message) { return TranscriberError(message); }
    static TranscriberError refused(int status, const QString &message, const QString &code = {}, int sampleRate = 0)
    {
        TranscriberError e(message);
        e.status = status;
        e.code = code;
        e.sampleRate = sampleRate;
        return e;
    }
    const char *what() const noexcept override { return "transcriber unavailable"; }
    bool operator==(const TranscriberError &other) const { return message == other.message; }
    QString message;
    int status = 0; // 0 when no HTTP answer came
    QString code;
    int sampleRate = 0;
};

} // namespace Tessary
