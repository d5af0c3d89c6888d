#pragma once

#include <QString>

namespace Tessary {

// The user's XDG autostart entry: a desktop entry in $XDG_CONFIG_HOME/autostart/
// that the desktop session runs when it opens. The file is the only state: the
// user, or the desktop's own session settings, may add, remove or turn it off
// at any time, so every question reads it again.
class AutostartEntry {
public:
    // `path` is the entry's file; `contents` what enabling writes there.
    AutostartEntry(QString path, QString contents);

    const QString &path() const { return m_path; }

    // The file is there and not turned off (Hidden=true, or
    // X-GNOME-Autostart-enabled=false, in its [Desktop Entry] group).
    bool isEnabled() const;
    // Writes the contents (atomically, creating the folder) or removes the
    // file. False when that failed: the file is then as it was.
    bool setEnabled(bool enabled) const;

private:
    QString m_path;
    QString m_contents;
};

} // namespace Tessary
