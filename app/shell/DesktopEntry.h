#pragma once

#include <QString>

namespace Tessary::DesktopEntry {

// The one writer of this application's desktop entries (the freedesktop
// Desktop Entry format): the installed one (written at install time by
// tessary-desktop-entry), the one a build tree registers for the current
// user, and the autostart entry. Their comment is the catalogue's, in French
// with its English translation (Comment[en]).

// The entry that starts `executable` with the URLs it is handed (Exec=… %u),
// declares the x-scheme-handler for `scheme`, and names `executable` in
// TryExec, so desktops pass over it once that program is gone.
QString contents(const QString &executable, const QString &scheme);

// The contents of the XDG autostart entry that starts `executable` when the
// desktop session opens; the session skips it once `executable` is gone.
QString autostartContents(const QString &executable);

// Where the current user's autostart entry for a build lives:
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
QString autostartPath(const QString &identifier);

// The desktop entry's file name for a build: "<identifier>.desktop".
QString fileName(const QString &identifier);
// The file name of a build tree's own entry: "<identifier>.build.desktop",
// a desktop-file id of its own, so it never hides the installed entry (an
// entry in $XDG_DATA_HOME hides any of the same id in $XDG_DATA_DIRS).
QString buildTreeFileName(const QString &identifier);

// `mimeapps` (the contents of a mimeapps.list) with `desktopFile` as the
// default application of x-scheme-handler/<scheme>; other lines kept as they
// are. Returns `mimeapps` unchanged when that default is already set.
QString withDefaultHandler(const QString &mimeapps, const QString &scheme, const QString &desktopFile);
// `mimeapps` without `desktopFile` among the defaults of
// x-scheme-handler/<scheme> (the line goes when it named nothing else).
QString withoutDefaultHandler(const QString &mimeapps, const QString &scheme, const QString &desktopFile);

// For a build run from its build tree (`executable`). Where no entry of
// `identifier` is installed ($XDG_DATA_DIRS/applications), registers the
// build tree for the callback scheme: its own entry in
// $XDG_DATA_HOME/applications, the default handler in
// $XDG_CONFIG_HOME/mimeapps.list (writing only what is missing or stale).
// Where one is installed, registers nothing and removes what it registered
// before: the installed entry handles the callbacks, and its process hands
// them to the instance running, whichever it is. Returns false when a file
// could not be written.
bool registerBuildTree(const QString &executable, const QString &scheme, const QString &identifier);

// For an installed build: removes what a build tree of `identifier`
// registered, so that the installed entry handles the callback scheme.
// Returns false when a file could not be written.
bool forgetBuildTree(const QString &scheme, const QString &identifier);

} // namespace Tessary::DesktopEntry
