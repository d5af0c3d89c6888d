#pragma once

#include <QByteArray>
#include <QString>

namespace Tessary::Paths {

// The per-user private temporary directory: $XDG_RUNTIME_DIR when it is set,
// an absolute directory owned by us and not accessible to others; otherwise
// "<system temp>/tessary-<uid>", created with mode 0700 and refused (empty
// result) when it exists but belongs to someone else or is open to others.
QString privateTempDirectory();

// `name` inside privateTempDirectory(), created 0700 when missing; empty on failure.
QString privateSubdirectory(const QString &name);

// $XDG_CONFIG_HOME/tessary (default ~/.config/tessary); not created.
QString configDirectory();

// $XDG_STATE_HOME/tessary (default ~/.local/state/tessary); not created.
QString stateDirectory();

// $XDG_DATA_HOME/tessary (default ~/.local/share/tessary); not created.
QString dataDirectory();

// Creates `path` (and parents) and sets it to mode 0700. False on failure.
bool ensurePrivateDirectory(const QString &path);

// Replaces the file at `path` with `contents` atomically (a new file renamed
// over the old one, which stays as it was on any failure), its folder
// created private when missing. False on failure.
bool replaceFile(const QString &path, const QByteArray &contents);

} // namespace Tessary::Paths
