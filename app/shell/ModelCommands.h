#pragma once

#include <QString>
#include <QVariantMap>

namespace Tessary::ModelCommands {

// `tessary --models`: one line per model on standard output, its name
// first, then its size, its languages, whether it is installed (and in use)
// and whether it is recommended, separated by tabs; the catalogue's models
// first, then the files imported. Returns the exit status.
int list(const QVariantMap &info);

// `tessary --download-model [NAME]`: installs the model (the recommended one
// for the language spoken when `name` is empty), with its progress on
// standard error, then prints the installed file's path on standard output.
// A model installed and whole is left as it is. 0, or 1 with the reason on
// standard error.
int download(const QString &name, const QVariantMap &info);

} // namespace Tessary::ModelCommands
