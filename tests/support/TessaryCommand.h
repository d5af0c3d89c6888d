#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace Tessary::Testing {

// Runs the built `tessary` executable as a user would, with its own home:
// HOME and the XDG folders (config, state, data, runtime; mode 0700) live in
// a temporary folder, so a run touches nothing of the real user.
class TessaryCommand {
public:
    struct Run {
        int exitCode = -1; // -1: crashed or still running after two minutes (then killed)
        QByteArray out;
        QByteArray err;
    };

    TessaryCommand();

    // The executable under TESSARY_BUILD_DIR.
    QString executable() const;
    QTemporaryDir &home() { return m_home; }
    QString xdgFolder(const char *name) const; // "XDG_STATE_HOME" …

    // `display` false removes DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM.
    Run run(const QStringList &arguments, bool display = false) const;

private:
    QTemporaryDir m_home;
};

} // namespace Tessary::Testing
