#pragma once

#include "async/Sleep.h"
#include "task/TaskDraft.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <QCoroTask>

#include <optional>
#include <stop_token>

namespace Tessary {

struct ClaudeParserError;

// Runs the command-line analysis tool `claude` once on a transcript and reads
// its structured answer into a TaskDraft. A plain value: it keeps nothing
// between calls, and each parse() starts one fresh tool process.
struct ClaudeParser {
    QStringList glossary; // terms listed in the prompt
    QStringList clients;  // known client names listed in the prompt
    QString model;        // model alias handed to the tool
    // How a run waits for its deadline.
    SleepFunction sleep = sleepFor;

    ClaudeParser(QStringList glossary, QStringList clients, QString model);

    // Runs the tool on `sentence` (its standard input) and decodes its
    // standard output once it has exited, whatever its exit status.
    // Suspends without blocking the thread. A tool still running at its
    // deadline (AnalysisConstants::deadline) or when `stop` is requested is
    // killed with its whole process tree at once (timedOut, cancelled).
    // Throws ClaudeParserError, or std::filesystem::filesystem_error when the
    // working directory cannot be made.
    QCoro::Task<TaskDraft> parse(QString sentence, QDateTime now, std::stop_token stop = {}) const;

    // The complete argument list (the executable excluded), with the prompt
    // dated in the system's current time zone. The sentence is not part of
    // it: the tool reads it from its standard input.
    QStringList arguments(const QDateTime &now) const;

    // The system prompt, dated for `now` as seen in `timeZone`.
    QString systemPrompt(const QDateTime &now, const QTimeZone &timeZone) const;

    // The JSON schema the answer must follow, as one string.
    static const QString &jsonSchema();

    // Reads the tool's JSON envelope. Throws ClaudeParserError.
    static TaskDraft decode(const QByteArray &output);

    // What the application log may say about a failed analysis: the tool's
    // own error text (at most 300 bytes) when it reported one, with every
    // word of `sentence` (the input) masked, otherwise the kind of failure;
    // never the tool's raw output, which may hold the transcript.
    static QString logReason(const ClaudeParserError &error, const QString &sentence);

    // The first candidate location of `claude` that is an executable regular
    // file (or a link to one) for the current user: the well-known places,
    // then the folders of PATH (where npm installs it), in order.
    static std::optional<QString> locateClaude();

    // The well-known locations for the given home directory, in order.
    static QStringList claudeCandidates(const QString &homeDirectory);
    // "claude" in each absolute folder of a PATH value, in order (relative
    // entries, which depend on the working folder, are skipped).
    static QStringList pathCandidates(const QString &path);
    // The first of `candidates` that the current user may execute.
    static std::optional<QString> firstExecutable(const QStringList &candidates);
};

} // namespace Tessary
