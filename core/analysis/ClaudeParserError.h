#pragma once

#include <QString>

#include <chrono>
#include <exception>

namespace Tessary {

// Raised by the analysis operation (the command-line tool runner).
struct ClaudeParserError : std::exception {
    enum class Kind { failed, claudeNotFound, noStructuredOutput, timedOut, cancelled };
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
    // The tool had not answered within its deadline (the detail: its seconds)
    // and was ended.
    static ClaudeParserError timedOut(std::chrono::seconds deadline)
    {
        return ClaudeParserError(Kind::timedOut, QString::number(deadline.count()));
    }
    // The caller stopped the run; the tool was ended.
    static ClaudeParserError cancelled() { return ClaudeParserError(Kind::cancelled); }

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

} // namespace Tessary
