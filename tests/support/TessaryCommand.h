#pragma once

#include "PrivateHome.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace Tessary::Testing {

// Runs the built `tessary` executable as a user would, in a private home
// (TessaryTest::PrivateHome), so a run touches nothing of the real user.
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
    const TessaryTest::PrivateHome &home() const { return m_home; }
    QString xdgFolder(const char *name) const; // "XDG_STATE_HOME" …

    // The environment of a run: the system's, with the private home.
    QProcessEnvironment environment(bool display = false) const;
    // `display` false removes DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM;
    // `executable` runs another copy (an installed one) instead of the build's;
    // `extra` variables are added. This process's events are handled while
    // it waits, so servers of the test's own (a loopback hub) answer the run.
    Run run(const QStringList &arguments, bool display = false, const QString &executable = {},
            const QProcessEnvironment &extra = {}) const;

private:
    TessaryTest::PrivateHome m_home;
};

} // namespace Tessary::Testing
