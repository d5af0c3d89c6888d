/*
 * Works out where the user's files go and checks the owner, type and mode of what is found there.
 * The config, state and data functions only compute a path from the environment, while the
 * temporary folder functions also create the folder and answer with an empty string on refusal.
 * Folder checks use lstat, which judges a link as a link and not by its target; openOwnFile checks
 * the descriptor it has opened instead.
 */
#include "support/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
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
    // The mask 077 covers the group and other bits: 0700 passes, while 0750 leaves 050 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString homeBased(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // A relative value counts as unset, as the XDG base directory rules ask.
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
    // mkpath also succeeds on a folder that already exists, so what stands there still has to be
    // checked.
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        // Said as the system would: a link, another file, another owner.
        errno = S_ISLNK(st.st_mode) ? ELOOP : !S_ISDIR(st.st_mode) ? ENOTDIR : EPERM;
        return false;
    }
    // A folder of the user's found at 0755, for example, is tightened and accepted, not refused.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

bool replaceFile(const QString &path, const QByteArray &contents)
{
    const QString directory = QFileInfo(path).absolutePath();
    // An existing folder keeps its mode; only a missing one is created private.
    if (!QFileInfo(directory).isDir() && !ensurePrivateDirectory(directory))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(contents) != contents.size())
        return false; // QSaveFile discards the new file; the old one stays
    return file.commit();
}

bool isOwnDirectory(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

int openOwnFile(const QString &path, bool create, bool writable)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no peer; the regular file test
    // below then turns it away.
    const int flags = (writable ? O_RDWR : O_RDONLY) | (create ? O_CREAT : 0) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    int refusal = 0;
    // Checking the descriptor and not the path means the answers concern the very file the caller
    // receives, even if the path is renamed meanwhile.
    if (::fstat(fd, &st) != 0)
        refusal = errno;
    else if (!S_ISREG(st.st_mode))
        refusal = EINVAL;
    else if (st.st_uid != ::getuid() || st.st_nlink != 1)
        refusal = EPERM;
    else if (writable && (st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)
        refusal = errno;
    if (refusal != 0) {
        ::close(fd);
        // Set after close(), which may change errno itself.
        errno = refusal;
        return -1;
    }
    // Blocking from here on, as any file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller owns the descriptor and must close it.
    return fd;
}

QString privateTempDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime folder that fails the check is left untouched and the fallback is used.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateDirectory(runtime))
        return QDir::cleanPath(runtime);
    const QString fallback = QDir::tempPath() + QStringLiteral("/tessary-%1").arg(::getuid());
    if (QFileInfo(fallback).isSymLink())
        return {};
    // The result is ignored since the folder may exist from an earlier run; the next call decides
    // whether it can be used.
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
    const QString configured = homeBased("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/tessary");
    // A link the user made to a private folder of theirs (another disk, say)
    // is that folder; a link to anything else stays a link, which every
    // writer refuses (ensurePrivateDirectory).
    const QFileInfo info(configured);
    if (info.isSymLink()) {
        // Empty for a dangling link, which therefore stays the configured path.
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty() && isPrivateDirectory(target))
            return target;
    }
    return configured;
}

QString dataDirectory()
{
    return homeBased("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/tessary");
}

} // namespace Tessary::Paths
