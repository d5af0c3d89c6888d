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
// When it is a symbolic link to a private folder of the user's (0700), that
// folder.
QString stateDirectory();

// $XDG_DATA_HOME/tessary (default ~/.local/share/tessary); not created.
QString dataDirectory();

// Creates `path` (and parents) and sets it to mode 0700. False on failure,
// and when `path` is a symbolic link (its target is never changed; errno
// ELOOP), not a folder (ENOTDIR) or another user's (EPERM).
bool ensurePrivateDirectory(const QString &path);

// Replaces the file at `path` with `contents` atomically (a new file renamed
// over the old one, which stays as it was on any failure), its folder
// created private when missing. False on failure.
bool replaceFile(const QString &path, const QByteArray &contents);

// `path` is a directory itself (not a link to one) and belongs to the user.
bool isOwnDirectory(const QString &path);

// Opens (creating it 0600 when missing) the regular file at `path` without
// following a link, checks that it belongs to the user and has no other
// name (hard link), and makes it private (0600); -1 on refusal or failure,
// with errno set (ELOOP for a link, EPERM for another owner or a second name).
// `create` false: an absent file is a failure (ENOENT).
int openOwnFile(const QString &path, bool create, bool writable);

} // namespace Tessary::Paths
