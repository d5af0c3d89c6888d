#include "TessaryCommand.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace Tessary::Testing {

namespace {
const char *const xdgNames[] = {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
} // namespace

TessaryCommand::TessaryCommand()
{
    for (const char *name : xdgNames) {
        const QString dir = xdgFolder(name);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

QString TessaryCommand::executable() const
{
    return qEnvironmentVariable("TESSARY_BUILD_DIR") + QStringLiteral("/app/tessary");
}

QString TessaryCommand::xdgFolder(const char *name) const
{
    return m_home.filePath(QString::fromLatin1(name));
}

TessaryCommand::Run TessaryCommand::run(const QStringList &arguments, bool display) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    environment.insert(QStringLiteral("HOME"), m_home.path());
    for (const char *name : xdgNames)
        environment.insert(QString::fromLatin1(name), xdgFolder(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(executable(), arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace Tessary::Testing
