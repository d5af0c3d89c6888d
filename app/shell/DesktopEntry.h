#pragma once

#include <QString>

namespace Tessary::DesktopEntry {

// The contents of a desktop entry that starts `executable` with the URLs it
// is handed (Exec=… %u) and declares the x-scheme-handler for `scheme`.
QString contents(const QString &executable, const QString &scheme);

// The contents of the XDG autostart entry that starts `executable` when the
// desktop session opens; the session skips it once `executable` is gone.
QString autostartContents(const QString &executable);

// Where the current user's autostart entry for a build lives:
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
QString autostartPath(const QString &identifier);

// The desktop entry's file name for a build: "<identifier>.desktop".
QString fileName(const QString &identifier);

// `mimeapps` (the contents of a mimeapps.list) with `desktopFile` as the
// default application of x-scheme-handler/<scheme>; other lines kept as they
// are. Returns `mimeapps` unchanged when that default is already set.
QString withDefaultHandler(const QString &mimeapps, const QString &scheme, const QString &desktopFile);

// For a build run from its build tree: makes sure the current user has a
// desktop entry for this executable in $XDG_DATA_HOME/applications and that
// it is the default handler of the callback scheme in
// $XDG_CONFIG_HOME/mimeapps.list, writing only what is missing or stale.
// Returns false when a file could not be written.
bool registerForCurrentUser(const QString &executable, const QString &scheme, const QString &identifier);

} // namespace Tessary::DesktopEntry
