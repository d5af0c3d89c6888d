#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace Tessary::AnalysisConstants {

// The model alias handed to the analysis tool.
const QString &model();

// Technical terms the tool is told to correct mis-heard words against, in
// the order the prompt lists them.
const QStringList &glossary();

// How long the tool may take to answer about `sentence` before it is ended:
// a base for its start and the model's first words, a little more for a
// long sentence, never more than a minute.
std::chrono::seconds deadline(const QString &sentence);

// Where the `claude` executable is looked for, in order of preference; then
// the folders of PATH.
namespace Binary {
// The executable's name.
const QString &name();
// Relative to the user's home directory.
const QStringList &homeCandidates();
// Absolute.
const QStringList &systemCandidates();
// What a dictation ends with when none of those places holds it: where it
// was looked for, and how to set it up.
QString notFoundMessage();
} // namespace Binary

// How a failed analysis is described in the application log.
namespace LogReasons {
const QString &notFound();
const QString &noStructuredOutput();
const QString &unusableOutput();
// Followed by the tool's own error text.
const QString &toolError();
// %1: the deadline in seconds.
const QString &timedOut();
const QString &cancelled();
} // namespace LogReasons

} // namespace Tessary::AnalysisConstants
