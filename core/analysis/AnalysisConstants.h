#pragma once

#include <QString>
#include <QStringList>

namespace Tessary::AnalysisConstants {

// The model alias handed to the analysis tool.
const QString &model();

// Technical terms the tool is told to correct mis-heard words against, in
// the order the prompt lists them.
const QStringList &glossary();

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
} // namespace LogReasons

} // namespace Tessary::AnalysisConstants
