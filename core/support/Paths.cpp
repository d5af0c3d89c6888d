#include "support/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace Tessary::Paths {

namespace {

// A directory we may keep private files in: ours, and nobody else's business.
bool isPrivateDirectory(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString homeBased(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + fallback;
}

} // namespace

bool ensurePrivateDirectory(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

bool replaceFile(const QString &path, const QByteArray &contents)
{
    const QString directory = QFileInfo(path).absolutePath();
    if (!QFileInfo(directory).isDir() && !ensurePrivateDirectory(directory))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(contents) != contents.size())
        return false; // QSaveFile discards the new file; the old one stays
    return file.commit();
}

QString privateTempDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateDirectory(runtime))
        return QDir::cleanPath(runtime);
    const QString fallback = QDir::tempPath() + QStringLiteral("/tessary-%1").arg(::getuid());
    if (QFileInfo(fallback).isSymLink())
        return {};
    QDir().mkdir(fallback);
    if (!ensurePrivateDirectory(fallback))
        return {};
    return fallback;
}

QString privateSubdirectory(const QString &name)
{
    const QString base = privateTempDirectory();
    if (base.isEmpty())
        return {};
    const QString path = base + QLatin1Char('/') + name;
    return ensurePrivateDirectory(path) ? path : QString();
}

QString configDirectory()
{
    return homeBased("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/tessary");
}

QString stateDirectory()
{
    return homeBased("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/tessary");
}

QString dataDirectory()
{
    return homeBased("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/tessary");
}

} // namespace Tessary::Paths
