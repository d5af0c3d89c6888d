/*
 * Checks the texts and files that tie the application to a Linux desktop: the device's name, the
 * desktop entry that handles the callback scheme, the default handler list and the autostart
 * entry. The functions that turn text into text are run over tables of inputs and expected
 * outputs. The two tests that write files first point the XDG variables at a temporary directory,
 * then go through the same calls on real files. When desktop-file-validate is installed, it also
 * judges the entries written.
 */
#include "shell/DesktopEntry.h"
#include "shell/DeviceName.h"
#include "preferences/AutostartEntry.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;

class DesktopIntegrationTest : public QObject {
    Q_OBJECT
private slots:
    void prettyHostName_data();
    void prettyHostName();
    void deviceNameFallbacks_data();
    void deviceNameFallbacks();
    void desktopEntryExecQuoting_data();
    void desktopEntryExecQuoting();
    void defaultHandler_data();
    void defaultHandler();
    // Has no _data partner, so it runs once.
    void registersOnceForTheCurrentUser();
    void autostartEntry_data();
    void autostartEntry();
};

void DesktopIntegrationTest::prettyHostName_data()
{
    // The column holds the text of the file, not its path, so no row depends on the machine
    // running the test.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("double quotes") << "PRETTY_HOSTNAME=\"Portable d’Élise\"\nCHASSIS=laptop\n"
                                   << "Portable d’Élise";
    // Inside single quotes the double quotes are ordinary characters and stay in the name.
    QTest::newRow("single quotes") << "CHASSIS=laptop\nPRETTY_HOSTNAME='Bureau \"A\"'\n" << "Bureau \"A\"";
    QTest::newRow("bare with escapes") << "PRETTY_HOSTNAME=Mon\\ poste" << "Mon poste";
    QTest::newRow("escaped quote inside double") << "PRETTY_HOSTNAME=\"Le \\\"grand\\\" PC\"" << "Le \"grand\" PC";
    QTest::newRow("absent") << "CHASSIS=desktop\n# PRETTY_HOSTNAME=x\n" << "";
    QTest::newRow("empty") << "" << "";
    // A name made of spaces counts as none, which lets choose() below move on to the host name.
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
    // The last resort is a fixed text, so the device has a name even when both sources are empty.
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
    // The launcher replaces %u with the URL being opened. A path without special characters is
    // left unquoted.
    QTest::newRow("plain path") << "/home/a/tessary/build/app/tessary" << "Exec=/home/a/tessary/build/app/tessary %u";
    QTest::newRow("space") << "/home/a/mes projets/tessary" << "Exec=\"/home/a/mes projets/tessary\" %u";
    // Two escapings are stacked. Quoting puts a backslash before $, ", ` and \, then the entry
    // file's own string rule doubles each backslash. So $ becomes \$ and then \\$, while one
    // backslash becomes two and then four. The percent sign is doubled so that %f is not read as a
    // field code.
    QTest::newRow("reserved characters")
        << "/opt/a$b\"c`d\\e%f" << "Exec=\"/opt/a\\\\$b\\\\\"c\\\\`d\\\\\\\\e%%f\" %u";
}

void DesktopIntegrationTest::desktopEntryExecQuoting()
{
    QFETCH(QString, executable);
    QFETCH(QString, execLine);
    // Searching a list of lines demands an exact whole line; searching the text would also accept
    // a longer one.
    const QStringList lines = DesktopEntry::contents(executable, "tessary-dev").split(u'\n');
    QVERIFY(lines.contains(execLine));
    QVERIFY(lines.contains("MimeType=x-scheme-handler/tessary-dev;"));
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
}

void DesktopIntegrationTest::defaultHandler_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString line = "x-scheme-handler/tessary-dev=ai.zarvik.tessary.dev.desktop;";
    QTest::newRow("no file") << "" << "[Default Applications]\n" + line + "\n";
    QTest::newRow("other sections kept")
        << "[Added Associations]\ntext/plain=gedit.desktop;\n"
        << "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + line + "\n";
    // The new line goes at the end of its section, before the blank line, since after the next
    // header it would belong to another section.
    QTest::newRow("appended to the section")
        << "[Default Applications]\ntext/html=firefox.desktop;\n\n[Removed Associations]\na/b=c.desktop;\n"
        << "[Default Applications]\ntext/html=firefox.desktop;\n" + line
               + "\n\n[Removed Associations]\na/b=c.desktop;\n";
    // The old line is replaced rather than joined by a second one for the same scheme.
    QTest::newRow("stale default replaced")
        << "[Default Applications]\nx-scheme-handler/tessary-dev=old.desktop;\n"
        << "[Default Applications]\n" + line + "\n";
    // The text must come back identical, comment included, so that registering again has nothing
    // to change.
    QTest::newRow("already set: unchanged")
        << "[Default Applications]\n" + line + "\n# comment\n" << "[Default Applications]\n" + line + "\n# comment\n";
}

void DesktopIntegrationTest::defaultHandler()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QCOMPARE(DesktopEntry::withDefaultHandler(before, "tessary-dev", "ai.zarvik.tessary.dev.desktop"), after);
}

void DesktopIntegrationTest::registersOnceForTheCurrentUser()
{
    QTemporaryDir home;
    // Both variables must be set before the registration, which would otherwise write to the real
    // user's folders.
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    // The identifier is given without .desktop; the file name and the handler line checked below
    // both carry the suffix.
    QVERIFY(DesktopEntry::registerForCurrentUser("/x/tessary", "tessary-dev", "ai.zarvik.tessary.dev"));

    const QString entry = home.filePath("data/applications/ai.zarvik.tessary.dev.desktop");
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), DesktopEntry::contents("/x/tessary", "tessary-dev"));
    file.close();
    QFile mimeapps(home.filePath("config/mimeapps.list"));
    QVERIFY(mimeapps.open(QIODevice::ReadOnly));
    QVERIFY(mimeapps.readAll().contains("x-scheme-handler/tessary-dev=ai.zarvik.tessary.dev.desktop;"));
    mimeapps.close();

    // A second launch leaves both files alone.
    const QDateTime written = QFileInfo(entry).lastModified();
    // Without write permission an ordinary user cannot reopen the entry for writing. Replacing it
    // by a rename would still work, and the date compared below would show that.
    QFile::setPermissions(entry, QFileDevice::ReadOwner);
    QVERIFY(DesktopEntry::registerForCurrentUser("/x/tessary", "tessary-dev", "ai.zarvik.tessary.dev"));
    QCOMPARE(QFileInfo(entry).lastModified(), written);

    // The entry is valid for the freedesktop tools when they are installed.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.start(validator, {entry});
        // The exit code means something only once the process has ended.
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }
}

void DesktopIntegrationTest::autostartEntry_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("execLine");
    QTest::addColumn<QString>("tryExecLine");
    QTest::newRow("installed") << "/usr/bin/tessary" << "Exec=/usr/bin/tessary" << "TryExec=/usr/bin/tessary";
    // Exec is a command line and gets both escapings, so its backslash becomes four. TryExec is a
    // bare path with only the string rule: its backslash becomes two, and the space and $ stay as
    // they are.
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
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    const QString path = DesktopEntry::autostartPath("ai.zarvik.tessary.dev");
    QCOMPARE(path, home.filePath("config/autostart/ai.zarvik.tessary.dev.desktop"));
    const QString contents = DesktopEntry::autostartContents(executable);
    const QStringList lines = contents.split(u'\n');
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    QVERIFY2(lines.contains(execLine), qPrintable(contents));
    // On failure the whole entry is printed, since a missing line alone would not show what was
    // written instead.
    QVERIFY2(lines.contains(tryExecLine), qPrintable(contents));

    const AutostartEntry entry(path, contents);
    // The temporary directory starts empty, so switching on also has to create config/autostart.
    QVERIFY(entry.setEnabled(true));
    QVERIFY(entry.isEnabled());
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        QProcess validate;
        // Has to run while the entry is enabled, because switching it off deletes the file.
        validate.start(validator, {path});
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }
    QVERIFY(entry.setEnabled(false));
    // Off means that the file is gone, not that it stays with a key disabling it.
    QVERIFY(!QFile::exists(path));
}

// No GUI application is created, so these tests need no display or desktop session.
QTEST_GUILESS_MAIN(DesktopIntegrationTest)
#include "tst_desktopintegration.moc"
