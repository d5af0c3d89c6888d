/*
 * Turns the autostart entry on by writing its whole file and off by deleting it. Nothing is
 * remembered between calls: isEnabled() parses the file anew each time.
 */
#include "preferences/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Tessary {

AutostartEntry::AutostartEntry(QString path, QString contents)
    : m_path(std::move(path)), m_contents(std::move(contents))
{
}

bool AutostartEntry::isEnabled() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Keys count only under this header; those in other groups of the file are skipped.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const QString key = line.section(u'=', 0, 0).trimmed();
        const QString value = line.section(u'=', 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return false;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return false;
    }
    // Neither key turned it off. The contents are not compared with m_contents, so an entry edited
    // by the user still counts as enabled.
    return true;
}

bool AutostartEntry::setEnabled(bool enabled) const
{
    if (!enabled)
        return !QFileInfo::exists(m_path) || QFile::remove(m_path);
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return false;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result needs no test: QSaveFile remembers a failed write, and commit() then returns
    // false and leaves the old file in place.
    file.write(m_contents.toUtf8());
    return file.commit();
}

} // namespace Tessary
