/*
 * Launches the executable, blocks until it ends and returns its exit code with both output
 * streams, building a new process environment from the private home for each run.
 */
#include "TessaryCommand.h"

#include <QProcess>

namespace Tessary::Testing {

TessaryCommand::TessaryCommand() = default;

QString TessaryCommand::executable() const
{
    // With the variable unset this yields "/app/tessary".
    return qEnvironmentVariable("TESSARY_BUILD_DIR") + QStringLiteral("/app/tessary");
}

QString TessaryCommand::xdgFolder(const char *name) const
{
    return m_home.filePath(QString::fromLatin1(name));
}

QProcessEnvironment TessaryCommand::environment(bool display) const
{
    QProcessEnvironment environment = m_home.environment();
    if (!display) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    return environment;
}

TessaryCommand::Run TessaryCommand::run(const QStringList &arguments, bool display, const QString &executable) const
{
    QProcess process;
    process.setProcessEnvironment(environment(display));
    process.start(executable.isEmpty() ? this->executable() : executable, arguments);
    Run run;
    // Also false when the program could not be started, so that case returns -1 with empty output
    // too.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Reaps the killed child before QProcess is destroyed; output gathered so far is dropped.
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() is meaningless, hence -1, but the output is still kept.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace Tessary::Testing
