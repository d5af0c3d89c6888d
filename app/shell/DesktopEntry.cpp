/*
 * Writes the files that make the desktop start the application: a desktop entry with a URL scheme
 * handler, an autostart entry, and the default-handler line in mimeapps.list. The functions that
 * compose text touch no file, and registerForCurrentUser() joins them to the disk by reading the
 * present state, computing the wanted one and writing where the two differ. Paths pass through the
 * escaping that each key of the format calls for.
 */
#include "shell/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace Tessary::DesktopEntry {

namespace {

// Quotes a path for the Exec key: reserved characters inside double quotes
// are escaped with a backslash, and the backslash itself doubled once more
// for the string-value level of the desktop entry format.
QString execQuoted(const QString &path)
{
    // A character outside this list, such as a space or "%", causes the whole path to be quoted;
    // an empty path is quoted too, so that it still forms an argument.
    static const QString plain = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+");
    bool needsQuotes = path.isEmpty();
    for (const QChar ch : path)
        needsQuotes = needsQuotes || !plain.contains(ch);
    if (!needsQuotes)
        return path;
    // Two readers undo this in turn, the string value and then the quoting. For "$" the file holds
    // two backslashes and "$": the first reader leaves one backslash, the second a bare "$". "%"
    // is doubled because a single one starts a field code such as %u.
    QString out = QStringLiteral("\"");
    for (const QChar ch : path) {
        if (ch == u'\\')
            out += QStringLiteral("\\\\\\\\"); // four backslashes: one literal backslash
        else if (ch == u'"' || ch == u'`' || ch == u'$')
            out += QStringLiteral("\\\\") + ch;
        else if (ch == u'%')
            out += QStringLiteral("%%");
        else
            out += ch;
    }
    return out + u'"';
}

const QString comment = QStringLiteral("Dictée vocale : du texte ou des tâches");

bool writeIfChanged(const QString &path, const QString &text)
{
    // An identical file is a success without a write. Otherwise QSaveFile replaces the old file at
    // commit(), which also reports an earlier failed write, so a reader does not meet a
    // half-written file.
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text.toUtf8())
        return true;
    current.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

QString contents(const QString &executable, const QString &scheme)
{
    // The three-argument arg() substitutes in one pass, so a "%1" inside the path is not expanded
    // again; "%u" has no digit and stays for the desktop to fill in.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tessary\n"
                          "Comment=%3\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "NoDisplay=false\n"
                          "Categories=Utility;Accessibility;\n"
                          "MimeType=x-scheme-handler/%2;\n")
        .arg(execQuoted(executable), scheme, comment);
}

QString autostartContents(const QString &executable)
{
    // TryExec is a plain path, not a command line: it gets the string-level doubling of
    // backslashes but no quotes.
    QString tryExec = executable;
    tryExec.replace(u'\\', QStringLiteral("\\\\"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tessary\n"
                          "Comment=%3\n"
                          "Icon=tessary\n"
                          "Exec=%1\n"
                          "TryExec=%2\n"
                          "Terminal=false\n")
        .arg(execQuoted(executable), tryExec, comment);
}

QString autostartPath(const QString &identifier)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + fileName(identifier);
}

QString fileName(const QString &identifier)
{
    return identifier + QStringLiteral(".desktop");
}

QString withDefaultHandler(const QString &mimeapps, const QString &scheme, const QString &desktopFile)
{
    const QString key = QStringLiteral("x-scheme-handler/") + scheme;
    const QString line = key + u'=' + desktopFile + u';';
    // The final newline leaves an empty last element; it is removed because each rewritten result
    // adds its own newline. An empty input thus becomes an empty list.
    QStringList lines = mimeapps.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    // `section` is the index of the section's header and `end` that of the next header, or the
    // number of lines; the key is looked for strictly between them, since the same key may stand
    // in another section.
    qsizetype section = -1;
    qsizetype end = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines.at(i).trimmed();
        if (trimmed.startsWith(u'[')) {
            if (section >= 0) {
                end = i;
                break;
            }
            if (trimmed == QLatin1String("[Default Applications]"))
                section = i;
        }
    }
    if (section < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QStringLiteral("[Default Applications]") << line;
        return lines.join(u'\n') + u'\n';
    }
    for (qsizetype i = section + 1; i < end; ++i) {
        const QString trimmed = lines.at(i).trimmed();
        if (trimmed.section(u'=', 0, 0).trimmed() != key)
            continue;
        // Only the first handler counts as the default. With "other.desktop;" ahead of ours the
        // whole line is replaced; with ours first, the input itself is returned, which lets the
        // caller see that nothing changed.
        const QStringList handlers = trimmed.section(u'=', 1).split(u';', Qt::SkipEmptyParts);
        if (!handlers.isEmpty() && handlers.first().trimmed() == desktopFile)
            return mimeapps;
        lines[i] = line;
        return lines.join(u'\n') + u'\n';
    }
    // After the section's last non-blank line.
    qsizetype at = end;
    // Stepping back over blank lines keeps the gap before the next header: with the section at 0,
    // one entry, a blank line and a header at 3, the new line goes in at 2.
    while (at > section + 1 && lines.at(at - 1).trimmed().isEmpty())
        --at;
    lines.insert(at, line);
    return lines.join(u'\n') + u'\n';
}

bool registerForCurrentUser(const QString &executable, const QString &scheme, const QString &identifier)
{
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (applications.isEmpty() || config.isEmpty() || scheme.isEmpty())
        return false;
    const QString name = fileName(identifier);
    // The entry is written before mimeapps.list, so the default handler is not set to an entry
    // that failed to be written.
    if (!writeIfChanged(QDir(applications).filePath(name), contents(executable, scheme)))
        return false;
    const QString mimeappsPath = QDir(config).filePath(QStringLiteral("mimeapps.list"));
    const QString before = readAll(mimeappsPath);
    const QString after = withDefaultHandler(before, scheme, name);
    return after == before || writeIfChanged(mimeappsPath, after);
}

} // namespace Tessary::DesktopEntry
