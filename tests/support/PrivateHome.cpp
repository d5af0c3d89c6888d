/*
 * Creates the private folders at construction and exposes them either by changing this process's
 * variables or by filling in an environment for a child. Only useHere() alters global state, and
 * it logs each old value in m_before for the destructor to restore.
 */
#include "PrivateHome.h"

#include <QDir>
#include <QFile>

namespace TessaryTest {

namespace {
const char *const xdgNames[] = {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
} // namespace

PrivateHome::PrivateHome()
{
    for (const char *name : xdgNames) {
        const QString dir = m_dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

PrivateHome::~PrivateHome()
{
    // Newest first: if useHere() ran twice, a variable is logged twice, and the value from before
    // the first call must be restored last.
    for (auto it = m_before.rbegin(); it != m_before.rend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

void PrivateHome::useHere(Home home)
{
    const auto point = [this](const char *name, const QString &folder) {
        // Saved before being overwritten; nullopt keeps an unset variable distinct from one set to
        // empty.
        m_before.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, QFile::encodeName(folder));
    };
    if (home == Home::replaced)
        point("HOME", path());
    for (const char *name : xdgNames)
        point(name, m_dir.filePath(QString::fromLatin1(name)));
}

QProcessEnvironment PrivateHome::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("HOME"), path());
    for (const char *name : xdgNames)
        base.insert(QString::fromLatin1(name), m_dir.filePath(QString::fromLatin1(name)));
    return base;
}

} // namespace TessaryTest
