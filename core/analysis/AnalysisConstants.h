#pragma once

#include <QString>
#include <QStringList>

namespace Tessary::AnalysisConstants {

// The model alias handed to the analysis tool.
const QString &model();

// Technical terms the tool is told to correct mis-heard words against, in
// the order the prompt lists them.
const QStringList &glossary();

// Where the `claude` executable is looked for, in order of preference. PATH
// is never searched.
namespace Binary {
// Relative to the user's home directory.
const QStringList &homeCandidates();
// Absolute.
const QStringList &systemCandidates();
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
