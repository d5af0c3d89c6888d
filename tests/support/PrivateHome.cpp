/*
 * Creates one folder per entry of xdgNames and hands the same paths to this process or to a
 * child's environment. All three functions loop over that list, so a name added there is both
 * created and exported.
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
        // mkpath() leaves the mode to the umask, so it is set explicitly.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

void PrivateHome::useHere(Home home) const
{
    if (home == Home::replaced)
        qputenv("HOME", QFile::encodeName(path()));
    for (const char *name : xdgNames)
        qputenv(name, QFile::encodeName(m_dir.filePath(QString::fromLatin1(name))));
}

QProcessEnvironment PrivateHome::environment(QProcessEnvironment base) const
{
    // insert() replaces values already in `base`, so the real user's folders do not show through.
    base.insert(QStringLiteral("HOME"), path());
    for (const char *name : xdgNames)
        base.insert(QString::fromLatin1(name), m_dir.filePath(QString::fromLatin1(name)));
    return base;
}

} // namespace TessaryTest
