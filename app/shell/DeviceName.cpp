/*
 * Finds a readable name for this computer. current() reads machine-info, prettyHostName() extracts
 * the value and undoes its shell quoting, and choose() falls back step by step; an unreadable file
 * simply acts as an empty one.
 */
#include "shell/DeviceName.h"

#include <QFile>
#include <QSysInfo>

namespace Tessary::DeviceName {

namespace {

// One value as a POSIX shell would read it, for the quoting forms that
// machine-info uses: bare words with backslash escapes, '…' and "…".
QString unquote(QStringView value)
{
    QString out;
    // A null `quote` means outside quotes. Inside double quotes a backslash escapes just the four
    // characters listed below, and inside single quotes none: "Poste \"A\"" gives Poste "A", while
    // 'a\b' keeps its backslash.
    QChar quote;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar ch = value.at(i);
        if (quote.isNull()) {
            if (ch == u'\'' || ch == u'"') {
                quote = ch;
            } else if (ch == u'\\' && i + 1 < value.size()) {
                out += value.at(++i);
            } else {
                out += ch;
            }
        } else if (ch == quote) {
            quote = QChar();
        } else if (quote == u'"' && ch == u'\\' && i + 1 < value.size()
                   && QStringView(u"\"\\$`").contains(value.at(i + 1))) {
            out += value.at(++i);
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

QString prettyHostName(const QString &machineInfo)
{
    QString found;
    const auto lines = QStringView(machineInfo).split(u'\n');
    for (QStringView line : lines) {
        line = line.trimmed();
        if (!line.startsWith(u"PRETTY_HOSTNAME="))
            continue;
        // No break here: a later assignment replaces an earlier one, as in a shell.
        found = unquote(line.mid(qsizetype(sizeof("PRETTY_HOSTNAME=") - 1))).trimmed();
    }
    return found;
}

QString choose(const QString &pretty, const QString &hostName)
{
    if (!pretty.trimmed().isEmpty())
        return pretty.trimmed();
    if (!hostName.trimmed().isEmpty())
        return hostName.trimmed();
    return QStringLiteral("Ordinateur Linux");
}

QString current()
{
    QString machineInfo;
    QFile file(QStringLiteral("/etc/machine-info"));
    // The read is capped at 64 KiB, whatever the file's size.
    if (file.open(QIODevice::ReadOnly))
        machineInfo = QString::fromUtf8(file.read(64 * 1024));
    return choose(prettyHostName(machineInfo), QSysInfo::machineHostName());
}

} // namespace Tessary::DeviceName
