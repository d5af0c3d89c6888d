/*
 * Starts the executable with an environment built from the private home, waits for it to end and
 * returns its exit code and output. Successive runs of one object share that home, so files left
 * by one are seen by the next.
 */
#include "TessaryCommand.h"

#include <QProcess>
#include <QTest>

namespace Tessary::Testing {

TessaryCommand::TessaryCommand() = default;

QString TessaryCommand::executable() const
{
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

TessaryCommand::Run TessaryCommand::run(const QStringList &arguments, bool display, const QString &executable,
                                        const QProcessEnvironment &extra) const
{
    QProcess process;
    QProcessEnvironment variables = environment(display);
    // Inserted last, so extra overrides the home's variables and can put back a display variable
    // removed above.
    for (const QString &name : extra.keys())
        variables.insert(name, extra.value(name));
    process.setProcessEnvironment(variables);
    process.start(executable.isEmpty() ? this->executable() : executable, arguments);
    Run run;
    // Waits by turning the event loop, for at most 120000 ms.
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 120000)) {
        process.kill();
        // Lets the killed process end before QProcess is destroyed; the returned Run keeps exit
        // code -1 and empty output.
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace Tessary::Testing
