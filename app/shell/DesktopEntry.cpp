/*
 * Composes the text of freedesktop desktop entries and registers a build tree as the current
 * user's handler of a URL scheme. The functions that compose entries or edit a mimeapps.list work
 * on strings alone; registerBuildTree and forgetBuildTree read the files, pass their text through
 * those functions and write back only what changed. Both take the entry's name from
 * buildTreeFileName, so what one registers the other finds again. Registration writes the entry
 * first and the default that points to it second.
 */
#include "shell/DesktopEntry.h"

#include "Catalogue.h"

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
    // A character outside this list, such as a space, an accented letter or a percent sign, brings
    // the quotes: /opt/My App/t becomes "/opt/My App/t". An empty path is quoted as well, so that
    // the key still holds an argument.
    static const QString plain = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+");
    bool needsQuotes = path.isEmpty();
    for (const QChar ch : path)
        needsQuotes = needsQuotes || !plain.contains(ch);
    if (!needsQuotes)
        return path;
    QString out = QStringLiteral("\"");
    for (const QChar ch : path) {
        // In Exec a percent sign introduces a field code such as %u, so one that belongs to the
        // path is doubled: a%b gives "a%%b".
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

// The group's first lines, common to every entry: what the application is,
// in French and in English.
QString header()
{
    // The French text is both the Comment written as it stands and the key under which its English
    // version is looked up. QT_TRANSLATE_NOOP only marks it for extraction, so a new wording here
    // needs a matching catalogue entry.
    static const char *const comment = QT_TRANSLATE_NOOP("DesktopEntry", "Dictée vocale : du texte ou des tâches");
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tessary\n"
                          "Comment=%1\n"
                          "Comment[en]=%2\n"
                          "Icon=tessary\n")
        .arg(QString::fromUtf8(comment),
             Catalogue::translate(Catalogue::Language::english, "DesktopEntry", comment));
}

// TryExec takes a plain string value: only the backslash is escaped.
QString tryExecValue(QString path)
{
    return path.replace(u'\\', QStringLiteral("\\\\"));
}

// The entry in $XDG_DATA_DIRS/applications of that name, if any.
bool isInstalled(const QString &name)
{
    // The user's own folder is among the standard locations and is skipped: an entry there hides
    // the installed one but does not prove that there is one.
    const QString own = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        if (folder != own && QFileInfo::exists(QDir(folder).filePath(name)))
            return true;
    }
    return false;
}

bool writeIfChanged(const QString &path, const QString &text)
{
    // True means that the file holds the text, whether it did already or was written just now.
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text.toUtf8())
        return true;
    current.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and puts it in place in commit(), so a failure midway
    // leaves the user's previous mimeapps.list intact. commit() also reports an error of the write
    // before it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

QString readAll(const QString &path)
{
    // A file that does not exist reads as empty text, from which withDefaultHandler starts a new
    // list.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

QString contents(const QString &executable, const QString &scheme)
{
    // arg() applies to the second literal alone and fills its markers in one pass, so a %2 inside
    // the path is not taken for a marker. %u has no digit and stays for the desktop to replace.
    return header()
        + QStringLiteral("Exec=%1 %u\n"
                         "TryExec=%2\n"
                         "Terminal=false\n"
                         "Categories=Utility;Accessibility;\n"
                         "MimeType=x-scheme-handler/%3;\n")
              .arg(execQuoted(executable), tryExecValue(executable), scheme);
}

QString autostartContents(const QString &executable)
{
    return header()
        + QStringLiteral("Exec=%1\n"
                         "TryExec=%2\n"
                         "Terminal=false\n")
              .arg(execQuoted(executable), tryExecValue(executable));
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

QString buildTreeFileName(const QString &identifier)
{
    return identifier + QStringLiteral(".build.desktop");
}

namespace {

// A mimeapps.list as lines, and where its [Default Applications] group lies:
// its header line (-1 when there is none) and the line after its last one.
struct MimeApps {
    QStringList lines;
    qsizetype section = -1;
    qsizetype end = 0;

    explicit MimeApps(const QString &text) : lines(text.split(u'\n'))
    {
        // Text that ends in a newline splits into a last empty element. It is dropped here and
        // text() adds the newline back, which keeps the round trip exact; empty text gives no
        // lines at all.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        end = lines.size();
        // With the group's header at index 2, a key at 3, a blank line at 4 and another header at
        // 5, section is 2 and end is 5. A second group of the same name further down is not looked
        // at.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString trimmed = lines.at(i).trimmed();
            if (!trimmed.startsWith(u'['))
                continue;
            if (section >= 0) {
                end = i;
                break;
            }
            if (trimmed == QLatin1String("[Default Applications]"))
                section = i;
        }
    }

    // The line of the group that sets `key`, or -1.
    qsizetype find(const QString &key) const
    {
        // Without the group, section is -1 and i would start at 0; the test on section stops the
        // loop before its first round.
        for (qsizetype i = section + 1; section >= 0 && i < end; ++i) {
            if (lines.at(i).trimmed().section(u'=', 0, 0).trimmed() == key)
                return i;
        }
        return -1;
    }

    static QStringList handlers(const QString &line)
    {
        // The line k=a.desktop; b.desktop; gives a.desktop and b.desktop, in the order of
        // preference that the callers rely on.
        QStringList out;
        for (const QString &handler : line.trimmed().section(u'=', 1).split(u';', Qt::SkipEmptyParts))
            out << handler.trimmed();
        return out;
    }

    QString text() const { return lines.join(u'\n') + u'\n'; }
};

QString schemeKey(const QString &scheme)
{
    return QStringLiteral("x-scheme-handler/") + scheme;
}

} // namespace

QString withDefaultHandler(const QString &mimeapps, const QString &scheme, const QString &desktopFile)
{
    const QString key = schemeKey(scheme);
    const QString line = key + u'=' + desktopFile + u';';
    MimeApps file(mimeapps);
    if (file.section < 0) {
        // A blank line sets the new group apart from what precedes it; an empty file starts
        // directly with the header.
        if (!file.lines.isEmpty() && !file.lines.last().trimmed().isEmpty())
            file.lines << QString();
        file.lines << QStringLiteral("[Default Applications]") << line;
        return file.text();
    }
    if (const qsizetype at = file.find(key); at >= 0) {
        // Being listed is not enough, the entry has to come first. Otherwise the whole line is
        // replaced, and the other handlers it named go with it.
        const QStringList handlers = MimeApps::handlers(file.lines.at(at));
        if (!handlers.isEmpty() && handlers.first() == desktopFile)
            return mimeapps;
        file.lines[at] = line;
        return file.text();
    }
    // After the section's last non-blank line.
    qsizetype at = file.end;
    // With section 2, end 5 and a blank line at 4, the key goes in at 4 and the blank line still
    // separates the groups. The lower bound keeps it below the header when the group is empty.
    while (at > file.section + 1 && file.lines.at(at - 1).trimmed().isEmpty())
        --at;
    file.lines.insert(at, line);
    return file.text();
}

QString withoutDefaultHandler(const QString &mimeapps, const QString &scheme, const QString &desktopFile)
{
    const QString key = schemeKey(scheme);
    MimeApps file(mimeapps);
    const qsizetype at = file.find(key);
    if (at < 0)
        return mimeapps;
    // The remaining handlers keep their order: taking a out of k=a;b; leaves k=b;.
    QStringList handlers = MimeApps::handlers(file.lines.at(at));
    if (!handlers.removeAll(desktopFile))
        return mimeapps;
    if (handlers.isEmpty())
        file.lines.removeAt(at);
    else
        file.lines[at] = key + u'=' + handlers.join(u';') + u';';
    return file.text();
}

namespace {

QString mimeappsPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : QDir(config).filePath(QStringLiteral("mimeapps.list"));
}

// Earlier build trees registered themselves under the installed entry's own
// id, which hid it: such an entry goes when it starts this very executable.
bool removeLegacyEntry(const QString &path, const QString &executable)
{
    const QString text = readAll(path);
    if (text.isEmpty())
        return true;
    // This is the very line that contents() writes, newlines included, so an entry for a longer
    // path does not match. A change to the Exec line there has to be made here too.
    const QString exec = QStringLiteral("\nExec=") + execQuoted(executable) + QStringLiteral(" %u\n");
    if (!text.contains(exec))
        return true;
    return QFile::remove(path);
}

} // namespace

bool registerBuildTree(const QString &executable, const QString &scheme, const QString &identifier)
{
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString mimeapps = mimeappsPath();
    if (applications.isEmpty() || mimeapps.isEmpty() || scheme.isEmpty())
        return false;
    // This comes before the check for an installed entry, since isInstalled passes over the user's
    // folder and would not notice an old entry there that hides the installed one.
    if (!removeLegacyEntry(QDir(applications).filePath(fileName(identifier)), executable))
        return false;
    if (isInstalled(fileName(identifier)))
        return forgetBuildTree(scheme, identifier);
    const QString name = buildTreeFileName(identifier);
    if (!writeIfChanged(QDir(applications).filePath(name), contents(executable, scheme)))
        return false;
    // A default naming another entry (an earlier tree's, under the installed id) is replaced.
    const QString before = readAll(mimeapps);
    const QString after = withDefaultHandler(before, scheme, name);
    return after == before || writeIfChanged(mimeapps, after);
}

bool forgetBuildTree(const QString &scheme, const QString &identifier)
{
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString mimeapps = mimeappsPath();
    if (applications.isEmpty() || mimeapps.isEmpty())
        return false;
    const QString name = buildTreeFileName(identifier);
    const QString entry = QDir(applications).filePath(name);
    // An entry already gone is no failure, so a call repeated after a partial failure still gets
    // to the default handler.
    if (QFileInfo::exists(entry) && !QFile::remove(entry))
        return false;
    const QString before = readAll(mimeapps);
    const QString after = withoutDefaultHandler(before, scheme, name);
    return after == before || writeIfChanged(mimeapps, after);
}

} // namespace Tessary::DesktopEntry
