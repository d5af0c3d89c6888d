#include "support/ApplicationLog.h"

#include "support/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessary {

namespace {

// Lines from several threads must not interleave, nor two rotations race.
std::mutex writing;

// Opens `path` for appending, private to the user; -1 on failure.
int openForAppending(const QByteArray &path)
{
    // O_NOFOLLOW makes the open fail when the log's name is a symbolic link. The mode given here
    // applies only to a newly created file, hence the fchmod for one that already exists.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::fchmod(fd, 0600);
    return fd;
}

} // namespace

ApplicationLog::ApplicationLog(QString path, qint64 maximumBytes)
    : m_path(std::move(path)), m_maximumBytes(maximumBytes)
{
}

QByteArray ApplicationLog::excerpt(const QString &text, qsizetype bytes)
{
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QByteArray utf8 = flat.toUtf8();
    if (utf8.size() <= bytes)
        return utf8;
    // `end` is the first byte dropped. With "é" (two bytes) and a limit of 1, byte 1 is a
    // continuation, so the cut moves back to 0.
    qsizetype end = bytes;
    // Step back over continuation bytes so no character is cut in two.
    while (end > 0 && (quint8(utf8.at(end)) & 0xC0) == 0x80)
        --end;
    utf8.truncate(end);
    return utf8;
}

void ApplicationLog::write(const char *area, const QString &reason) const
{
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + ' ' + QByteArray(area)
                            + " : " + excerpt(reason, m_maximumBytes / 4) + '\n';
    const std::lock_guard guard(writing);
    if (!append(line)) {
        // No room for it (a full disk, as a rule): the line goes where the
        // session's standard error goes (the desktop's journal).
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    }
}

bool ApplicationLog::append(const QByteArray &line) const
{
    if (!Paths::ensurePrivateDirectory(QFileInfo(m_path).path()))
        return false;
    const QByteArray native = QFile::encodeName(m_path);
    int fd = openForAppending(native);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size + line.size() > m_maximumBytes) {
        ::close(fd);
        ::rename(native.constData(), (native + ".1").constData());
        fd = openForAppending(native);
        if (fd < 0)
            return false;
    }
    const auto written = ::write(fd, line.constData(), size_t(line.size()));
    ::close(fd);
    return written == line.size();
}

QString ApplicationLog::standardFile()
{
    return Paths::stateDirectory() + QStringLiteral("/tessary.log");
}

void ApplicationLog::record(const char *area, const QString &reason)
{
    ApplicationLog(standardFile(), standardMaximumBytes).write(area, reason);
}

} // namespace Tessary
