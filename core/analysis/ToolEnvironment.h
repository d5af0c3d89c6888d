#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace Tessary::ToolEnvironment {

using Environment = QMap<QString, QString>;

// The two well-known tool folders appended to PATH for child programs.
const QStringList &toolDirectories();

// `environment` with each directory appended to PATH unless an equal entry is
// already there; empty PATH entries are dropped. Pure.
Environment adding(const QStringList &directories, Environment environment);

// The same over a process environment (what QProcess takes).
QProcessEnvironment adding(const QStringList &directories, const QProcessEnvironment &environment);

} // namespace Tessary::ToolEnvironment
