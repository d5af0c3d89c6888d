/*
 * Checks the strings and files that tie the application to a Linux desktop: the device name, the
 * launcher entry, the default URL handler and the autostart entry. The table-driven tests pass
 * text in and compare what comes back, while the last three slots write real files. Those three
 * set the XDG variables to a temporary home with qputenv, which lasts for the whole process, so a
 * new test that touches files must set its own before it calls DesktopEntry. Missing desktop tools
 * make a step or a row drop out rather than fail.
 */
#include "shell/DesktopEntry.h"
#include "shell/DeviceName.h"
#include "preferences/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;

// Qt Test runs the slots in the order declared here. A slot ending in _data fills the table for
// the slot it is named after, which then runs once per row and reads its row with QFETCH.
class DesktopIntegrationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void prettyHostName_data();
    void prettyHostName();
    void deviceNameFallbacks_data();
    void deviceNameFallbacks();
    void desktopEntryExecQuoting_data();
    void desktopEntryExecQuoting();
    void defaultHandler_data();
    void defaultHandler();
    void defaultHandlerRemoved_data();
    void defaultHandlerRemoved();
    void buildTreeRegistersOnce();
    void callbackGoesToTheInstalledEntryFirst_data();
    void callbackGoesToTheInstalledEntryFirst();
    void autostartEntry_data();
    void autostartEntry();
};

void DesktopIntegrationTest::prettyHostName_data()
{
    // This column holds the text of a machine-info file, passed as a string, so the result does
    // not depend on the machine running the test.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    // The quotes go, the accents and the typographic apostrophe stay, and the line that follows
    // must not leak into the value.
    QTest::newRow("double quotes") << "PRETTY_HOSTNAME=\"Portable d’Élise\"\nCHASSIS=laptop\n"
                                   << "Portable d’Élise";
    // Inside single quotes a double quote is an ordinary character. The key is on the second line
    // here, so the search has to go past the first.
    QTest::newRow("single quotes") << "CHASSIS=laptop\nPRETTY_HOSTNAME='Bureau \"A\"'\n" << "Bureau \"A\"";
    // Without quotes a backslash keeps the space in the value. The text also has no final newline,
    // which must not lose the last character.
    QTest::newRow("bare with escapes") << "PRETTY_HOSTNAME=Mon\\ poste" << "Mon poste";
    QTest::newRow("escaped quote inside double") << "PRETTY_HOSTNAME=\"Le \\\"grand\\\" PC\"" << "Le \"grand\" PC";
    // A commented-out assignment does not count. No value gives an empty string, which is what
    // makes choose() move on to the host name.
    QTest::newRow("absent") << "CHASSIS=desktop\n# PRETTY_HOSTNAME=x\n" << "";
    QTest::newRow("empty") << "" << "";
    // A name made of spaces is treated as no name, so it comes back empty instead of as two
    // spaces.
    QTest::newRow("blank value") << "PRETTY_HOSTNAME=\"  \"" << "";
}

void DesktopIntegrationTest::prettyHostName()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QCOMPARE(DeviceName::prettyHostName(file), expected);
}

void DesktopIntegrationTest::deviceNameFallbacks_data()
{
    QTest::addColumn<QString>("pretty");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pretty first") << "Portable d’Élise" << "elise-x1" << "Portable d’Élise";
    QTest::newRow("host name next") << "" << "elise-x1" << "elise-x1";
    // With neither name available the result is a fixed label, so the device still has something
    // to be listed under.
    QTest::newRow("nothing at all") << "" << "" << "Ordinateur Linux";
}

void DesktopIntegrationTest::deviceNameFallbacks()
{
    QFETCH(QString, pretty);
    QFETCH(QString, host);
    QFETCH(QString, expected);
    QCOMPARE(DeviceName::choose(pretty, host), expected);
}

void DesktopIntegrationTest::desktopEntryExecQuoting_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("execLine");
    // The desktop replaces %u with the URL to open. It stays outside the quotes in these rows
    // because the desktop entry format does not allow a field code inside a quoted argument.
    QTest::newRow("plain path") << "/home/a/tessary/build/app/tessary" << "Exec=/home/a/tessary/build/app/tessary %u";
    QTest::newRow("space") << "/home/a/mes projets/tessary" << "Exec=\"/home/a/mes projets/tessary\" %u";
    // Two rules apply in turn. Quoting puts a backslash before the dollar, the quote, the backtick
    // and the backslash; the string format then doubles every backslash. So $ is written with two
    // backslashes before it, and one backslash in the path becomes four. A percent sign becomes
    // %%, or it would be read as a field code.
    QTest::newRow("reserved characters")
        << "/opt/a$b\"c`d\\e%f" << "Exec=\"/opt/a\\\\$b\\\\\"c\\\\`d\\\\\\\\e%%f\" %u";
}

void DesktopIntegrationTest::desktopEntryExecQuoting()
{
    QFETCH(QString, executable);
    QFETCH(QString, execLine);
    // Splitting first makes each contains() below match a whole line, so extra text before or
    // after the expected value fails.
    const QStringList lines = DesktopEntry::contents(executable, "tessary-dev").split(u'\n');
    QVERIFY(lines.contains(execLine));
    // This line is what offers the entry as a handler for the scheme; without it the desktop has
    // no link between the two.
    QVERIFY(lines.contains("MimeType=x-scheme-handler/tessary-dev;"));
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    // The catalogue's comment, in both languages.
    QVERIFY(lines.contains(QStringLiteral("Comment=Dictée vocale : du texte ou des tâches")));
    QVERIFY(lines.contains(QStringLiteral("Comment[en]=Voice dictation: text or tasks")));
}

void DesktopIntegrationTest::defaultHandler_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString line = "x-scheme-handler/tessary-dev=ai.zarvik.tessary.dev.desktop;";
    // A missing mimeapps.list is passed as empty text, and the section is created with its one
    // line.
    QTest::newRow("no file") << "" << "[Default Applications]\n" + line + "\n";
    // The new section goes to the end after a blank line, and the text before it is kept as it
    // was.
    QTest::newRow("other sections kept")
        << "[Added Associations]\ntext/plain=gedit.desktop;\n"
        << "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + line + "\n";
    // The line joins the end of its own section, before the blank line. Added at the end of the
    // file it would fall under [Removed Associations] and mean something else.
    QTest::newRow("appended to the section")
        << "[Default Applications]\ntext/html=firefox.desktop;\n\n[Removed Associations]\na/b=c.desktop;\n"
        << "[Default Applications]\ntext/html=firefox.desktop;\n" + line
               + "\n\n[Removed Associations]\na/b=c.desktop;\n";
    // The old handler is dropped rather than kept as a second choice in the list.
    QTest::newRow("stale default replaced")
        << "[Default Applications]\nx-scheme-handler/tessary-dev=old.desktop;\n"
        << "[Default Applications]\n" + line + "\n";
    // Text that already names this handler comes back identical, down to the comment after it.
    QTest::newRow("already set: unchanged")
        << "[Default Applications]\n" + line + "\n# comment\n" << "[Default Applications]\n" + line + "\n# comment\n";
}

void DesktopIntegrationTest::defaultHandler()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QCOMPARE(DesktopEntry::withDefaultHandler(before, "tessary-dev", "ai.zarvik.tessary.dev.desktop"), after);
}

void DesktopIntegrationTest::defaultHandlerRemoved_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString tree = "ai.zarvik.tessary.dev.build.desktop";
    // Taking out the sole handler would leave an empty list, so the whole key goes, while the
    // heading and the neighbouring key stay.
    QTest::newRow("only handler: the line goes")
        << "[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/tessary-dev=" + tree + ";\n"
        << "[Default Applications]\ntext/html=firefox.desktop;\n";
    // Just the one id is cut out of the list: a, tree, b becomes a, b, so the user's own order of
    // preference survives.
    QTest::newRow("others kept in order")
        << "[Default Applications]\nx-scheme-handler/tessary-dev=a.desktop;" + tree + ";b.desktop;\n"
        << "[Default Applications]\nx-scheme-handler/tessary-dev=a.desktop;b.desktop;\n";
    // The same key can appear in other groups, where it is not a default, so the removal has to
    // track which group it is in.
    QTest::newRow("another group's line untouched")
        << "[Added Associations]\nx-scheme-handler/tessary-dev=" + tree + ";\n"
        << "[Added Associations]\nx-scheme-handler/tessary-dev=" + tree + ";\n";
    // The two ids share a long prefix and differ by ".build", so they must be compared whole.
    QTest::newRow("the installed entry untouched")
        << "[Default Applications]\nx-scheme-handler/tessary-dev=ai.zarvik.tessary.dev.desktop;\n"
        << "[Default Applications]\nx-scheme-handler/tessary-dev=ai.zarvik.tessary.dev.desktop;\n";
}

void DesktopIntegrationTest::defaultHandlerRemoved()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QCOMPARE(DesktopEntry::withoutDefaultHandler(before, "tessary-dev", "ai.zarvik.tessary.dev.build.desktop"), after);
}

void DesktopIntegrationTest::buildTreeRegistersOnce()
{
    QTemporaryDir home;
    // These must be set before the first DesktopEntry call. The system folder is not created, so
    // no package's entry is found there; an installed one would change which handler is chosen.
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_DIRS", home.filePath("system").toLocal8Bit());
    // Neither the data nor the config folder exists yet, so the call has to create them along with
    // its two files.
    QVERIFY(DesktopEntry::registerBuildTree("/x/tessary", "tessary-dev", "ai.zarvik.tessary.dev"));

    // The identifier passed in gains ".build" in the file name, which keeps the tree's entry apart
    // from the one a package installs under the plain identifier.
    const QString entry = home.filePath("data/applications/ai.zarvik.tessary.dev.build.desktop");
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), DesktopEntry::contents("/x/tessary", "tessary-dev"));
    file.close();
    QFile mimeapps(home.filePath("config/mimeapps.list"));
    QVERIFY(mimeapps.open(QIODevice::ReadOnly));
    QVERIFY(mimeapps.readAll().contains("x-scheme-handler/tessary-dev=ai.zarvik.tessary.dev.build.desktop;"));
    mimeapps.close();

    // A second launch leaves both files alone.
    const QDateTime written = QFileInfo(entry).lastModified();
    // With write permission gone, rewriting the file in place would fail for an ordinary user. The
    // modification time compared below would also show a file that was replaced by a new one.
    QFile::setPermissions(entry, QFileDevice::ReadOwner);
    QVERIFY(DesktopEntry::registerBuildTree("/x/tessary", "tessary-dev", "ai.zarvik.tessary.dev"));
    QCOMPARE(QFileInfo(entry).lastModified(), written);

    // The entry is valid for the freedesktop tools when they are installed.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.start(validator, {entry});
        QVERIFY(validate.waitForFinished());
        // The tool prints its complaints on standard output, so they become the failure message.
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }
}

// Which entry the desktop opens a sign-in callback with, as GIO (GNOME, GTK
// applications, the browsers on them) chooses it from the freedesktop files:
// a build tree's entry only while no package is installed, whatever ran
// before; what a build tree registered is gone once the package is there.
void DesktopIntegrationTest::callbackGoesToTheInstalledEntryFirst_data()
{
    QTest::addColumn<QString>("before");   // "", "tree": this build tree ran, "older tree": one of an earlier version
    QTest::addColumn<bool>("installed");   // the package's entry in $XDG_DATA_DIRS
    QTest::addColumn<QString>("launched"); // "tree" or "installed"
    // The desktop file id expected as the default once the launch is over.
    QTest::addColumn<QString>("handler");
    const QString tree = "ai.zarvik.tessary.dev.build.desktop";
    const QString package = "ai.zarvik.tessary.dev.desktop";
    QTest::newRow("build tree alone") << "" << false << "tree" << tree;
    QTest::newRow("installed, the tree runs") << "" << true << "tree" << package;
    // The first run registers the tree's entry, then the package arrives. The next launch of the
    // tree has to withdraw that entry and not merely refrain from adding it again.
    QTest::newRow("tree, then installed, the tree runs") << "tree" << true << "tree" << package;
    // Same start, but the package's own launch does the cleaning, through forgetBuildTree().
    QTest::newRow("tree, then installed, the package runs") << "tree" << true << "installed" << package;
    // The id is the same whether the user's copy or the package's entry answers, so for this row
    // the proof lies in the check that the user's folder is empty.
    QTest::newRow("older tree, then installed, the tree runs") << "older tree" << true << "tree" << package;
}

void DesktopIntegrationTest::callbackGoesToTheInstalledEntryFirst()
{
    QFETCH(QString, before);
    QFETCH(bool, installed);
    QFETCH(QString, launched);
    QFETCH(QString, handler);
    const QString gio = QStandardPaths::findExecutable("gio");
    const QString indexer = QStandardPaths::findExecutable("update-desktop-database");
    if (gio.isEmpty() || indexer.isEmpty())
        QSKIP("gio (libglib2.0-bin) or update-desktop-database (desktop-file-utils) is not installed");
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each folder is named after its variable. The values go both into this process, for
    // DesktopEntry, and into the environment given to gio, so both see the same files.
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"}) {
        const QString folder = home.filePath(QString::fromLatin1(variable));
        QVERIFY(QDir().mkpath(folder));
        qputenv(variable, folder.toLocal8Bit());
        environment.insert(QString::fromLatin1(variable), folder);
    }
    environment.remove("XDG_CURRENT_DESKTOP"); // no desktop's own mimeapps.list
    // GIO leaves out an entry whose program it cannot find, so both binaries must exist and be
    // executable even for a query that starts nothing.
    const auto executable = [&home](const QString &relative) {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    };
    const QString treeBinary = executable("build/app/tessary");
    const QString packageBinary = executable("usr/bin/tessary");
    const QString scheme = "tessary-dev", identifier = "ai.zarvik.tessary.dev";
    const QString userEntries = home.filePath("XDG_DATA_HOME/applications/");
    // Sizes are compared in UTF-8 bytes, not characters, because the entry's accented letters take
    // two bytes each. A short write or a failed open gives false.
    const auto write = [](const QString &path, const QString &text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    };

    if (before == "tree")
        QVERIFY(DesktopEntry::registerBuildTree(treeBinary, scheme, identifier));
    if (before == "older tree") {
        // It took the installed entry's id, and made itself the default.
        QVERIFY(write(userEntries + identifier + ".desktop", DesktopEntry::contents(treeBinary, scheme)));
        QVERIFY(write(home.filePath("XDG_CONFIG_HOME/mimeapps.list"),
                      "[Default Applications]\nx-scheme-handler/" + scheme + "=" + identifier + ".desktop;\n"));
    }
    if (installed) {
        // As the package's installation does: the entry, and the index of
        // the types its folder's entries declare (mimeinfo.cache).
        const QString system = home.filePath("XDG_DATA_DIRS/applications");
        QVERIFY(write(system + "/" + identifier + ".desktop", DesktopEntry::contents(packageBinary, scheme)));
        // The index has to be built after the entry is written, as it lists what the folder holds
        // at that moment. A tool that crashes or cannot start gives a negative result, so this
        // fails too.
        QCOMPARE(QProcess::execute(indexer, {system}), 0);
    }
    // This is the launch under test, and it must follow the steps above because its outcome
    // depends on what they left in place.
    if (launched == "tree")
        QVERIFY(DesktopEntry::registerBuildTree(treeBinary, scheme, identifier));
    else
        QVERIFY(DesktopEntry::forgetBuildTree(scheme, identifier));

    QProcess query;
    query.setProcessEnvironment(environment);
    query.start(gio, {"mime", "x-scheme-handler/" + scheme});
    QVERIFY(query.waitForFinished(10000));
    const QString answer = QString::fromUtf8(query.readAllStandardOutput());
    const QString first = answer.section(u'\n', 0, 0);
    // The words before the colon depend on the language, so just the end of the line is compared.
    // The ": " ensures the whole id matches and not the tail of a longer one.
    QVERIFY2(first.endsWith(": " + handler), qPrintable(answer));
    // Nothing of a build tree stays beside an installed entry.
    if (installed) {
        // A folder that does not exist also gives an empty list, so the row where no tree ran
        // before passes as well.
        QVERIFY(QDir(userEntries).entryList(QDir::Files).isEmpty());
        QFile mimeapps(home.filePath("XDG_CONFIG_HOME/mimeapps.list"));
        // The file may be absent when nothing was registered, and then there is nothing to look
        // for.
        if (mimeapps.open(QIODevice::ReadOnly))
            QVERIFY(!mimeapps.readAll().contains(".build.desktop"));
    }
}

void DesktopIntegrationTest::autostartEntry_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("execLine");
    QTest::addColumn<QString>("tryExecLine");
    QTest::newRow("installed") << "/usr/bin/tessary" << "Exec=/usr/bin/tessary" << "TryExec=/usr/bin/tessary";
    // Exec follows both escaping rules, TryExec just the string one, since it holds a plain path
    // and no command line. The backslash in the path is therefore written four times in Exec and
    // twice in TryExec, where the space and the dollar stay bare.
    QTest::newRow("space and reserved characters")
        << "/home/a/mes projets/a$b\\tessary" << "Exec=\"/home/a/mes projets/a\\\\$b\\\\\\\\tessary\""
        << "TryExec=/home/a/mes projets/a$b\\\\tessary";
}

// The entry the settings' switch writes: where the desktop session looks, valid,
// and starting the application without a URL.
void DesktopIntegrationTest::autostartEntry()
{
    QFETCH(QString, executable);
    QFETCH(QString, execLine);
    QFETCH(QString, tryExecLine);
    QTemporaryDir home;
    // autostartPath() builds its answer from this variable, so it comes first.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    const QString path = DesktopEntry::autostartPath("ai.zarvik.tessary.dev");
    QCOMPARE(path, home.filePath("config/autostart/ai.zarvik.tessary.dev.desktop"));
    const QString contents = DesktopEntry::autostartContents(executable);
    const QStringList lines = contents.split(u'\n');
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    QVERIFY2(lines.contains(execLine), qPrintable(contents));
    QVERIFY2(lines.contains(tryExecLine), qPrintable(contents));

    const AutostartEntry entry(path, contents);
    // Nothing has created the autostart folder at this point, so enabling has to make it before
    // writing the file.
    QVERIFY(entry.setEnabled(true));
    QVERIFY(entry.isEnabled());
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.start(validator, {path});
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }
    // Disabling deletes the file instead of leaving one marked as hidden.
    QVERIFY(entry.setEnabled(false));
    QVERIFY(!QFile::exists(path));
}

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(DesktopIntegrationTest)
#include "tst_desktopintegration.moc"
