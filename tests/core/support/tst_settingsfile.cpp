/*
 * Checks SettingsFile against real files: typed values, refused types, damaged or unreadable
 * content, shared use by several handles, and the standard location. The executable has two roles
 * chosen in main: normally it runs the tests, but with TESSARY_DUMP_DEFAULTS set it prints the
 * requested keys and exits. The type test starts the executable again in that second role, so
 * values have to travel through the file and not through memory. Other tests prepare or inspect
 * the file with the two raw helpers, bypassing the class under test.
 */
#include "PrivateHome.h"

#include "support/SettingsFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tessary;

namespace {

// Run as a child process with TESSARY_DUMP_DEFAULTS=<file> KEY…: prints one
// line "key type value" per key as read by a fresh SettingsFile.
int dumpDefaults(const QString &path, const QStringList &keys)
{
    const SettingsFile defaults(path);
    for (const QString &key : keys) {
        const QVariant value = defaults.value(key);
        // Bytes are printed as hex because they may hold a NUL or invalid UTF-8, which would break
        // the line format; lists are joined with a bar so that they stay on one line.
        const QString text = value.typeId() == QMetaType::QByteArray    ? QString::fromLatin1(value.toByteArray().toHex())
                             : value.typeId() == QMetaType::QStringList ? value.toStringList().join(u'|')
                                                                        : value.toString();
        // A missing key still gets a line, with "absent" as its type and empty text, hence the
        // trailing space in the parent's expected "missing absent ".
        std::printf("%s %s %s\n", qPrintable(key), value.isValid() ? value.typeName() : "absent", qPrintable(text));
    }
    return 0;
}

// A file that cannot be opened gives the same empty result as an empty file, so a caller that must
// tell them apart has to check existence separately.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check here marks the running test as failed but returns only from this helper; the
// caller carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

// Each test builds its own folder or private home, so no settings carry over from one test to the
// next.
class TestSettingsFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typesSurviveANewProcess()
    {
        QTemporaryDir dir;
        // The folder is created on the first write.
        const QString path = dir.filePath("config/tessary/defaults.json");
        const SettingsFile defaults(path);
        // The length is explicit because the bytes contain a NUL: 14 characters of JSON text plus
        // 0x00 and 0xff make 16. Without it the array would end at the NUL.
        const QByteArray bytes("{\"keyCode\":49}\x00\xff", 16);
        QVERIFY(defaults.setBool("sounds", false));
        QVERIFY(defaults.setData("shortcut", bytes));
        QVERIFY(defaults.setValue("name", QStringLiteral("Zoé")));
        // 2 to the power 40 is 1099511627776, too large for 32 bits, so this fails if integers are
        // narrowed on the way.
        QVERIFY(defaults.setValue("count", qint64(1) << 40));
        // An int does not keep its exact type: it comes back as qlonglong, as the expected lines
        // show.
        QVERIFY(defaults.setValue("small", 7));
        // Stored text must keep its type even when it spells a boolean.
        QVERIFY(defaults.setValue("text that looks true", QStringLiteral("true")));
        QVERIFY(defaults.setValue("words", QStringList{"Dupont", "Zoé Lemaire"}));

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TESSARY_DUMP_DEFAULTS", path);
        child.setProcessEnvironment(environment);
        // Restarts this same executable; the environment variable makes main dump these keys
        // instead of running the tests again.
        child.start(QCoreApplication::applicationFilePath(),
                    {"sounds", "shortcut", "name", "count", "small", "text that looks true", "words", "missing"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, (QStringList{
                            "sounds bool false",
                            "shortcut QByteArray " + QString::fromLatin1(bytes.toHex()),
                            "name QString Zoé",
                            "count qlonglong 1099511627776",
                            "small qlonglong 7",
                            "text that looks true QString true",
                            "words QStringList Dupont|Zoé Lemaire",
                            "missing absent ",
                        }));
    }

    void unsupportedTypesAreRefused()
    {
        QTemporaryDir dir;
        const SettingsFile defaults(dir.filePath("defaults.json"));
        QVERIFY(!defaults.setValue("ratio", 1.5));
        QVERIFY(!defaults.setValue("list", QVariantList{1, 2}));
        // The largest unsigned 64-bit value does not fit in the signed 64-bit integer that numbers
        // are read back as, so it is refused instead of wrapping to a negative one.
        QVERIFY(!defaults.setValue("too big", std::numeric_limits<qulonglong>::max()));
        // A refused value must not create the file as a side effect.
        QVERIFY(!QFile::exists(defaults.filePath()));
    }

    // A damaged file reads as empty and stays on disk untouched by reads; the
    // next write replaces it with a sound file.
    void damagedFileReadsAsEmptyUntilTheNextWrite_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The soundsEnabled entry is complete before the cut, yet it must not be read: a damaged
        // file is not partly salvaged.
        QTest::newRow("truncated") << QByteArray("{\"soundsEnabled\": false, \"dictationShortcut\": {\"da");
        QTest::newRow("not an object") << QByteArray("[true]");
        // The explicit length keeps the leading NUL from making this an empty array, which would
        // duplicate the next row.
        QTest::newRow("binary noise") << QByteArray("\x00\x01\xfe", 3);
        QTest::newRow("empty") << QByteArray("");
        // Valid, but far past any sane size: not even parsed.
        QTest::newRow("ten megabytes") << QByteArray("{\"soundsEnabled\": false, \"dictationShortcut\": \""
                                                     + QByteArray("Ctrl+").repeated(2'000'000) + "A\"}");
    }
    void damagedFileReadsAsEmptyUntilTheNextWrite()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const SettingsFile defaults(dir.filePath("defaults.json"));
        writeFile(defaults.filePath(), content);
        QVERIFY(!defaults.value("soundsEnabled").isValid());
        QCOMPARE(defaults.boolValue("soundsEnabled"), std::nullopt);
        QCOMPARE(readFile(defaults.filePath()), content);

        // The write starts from an empty object, so the file ends up with this single key. Even
        // the oversized row, which is valid JSON, loses its dictationShortcut entry here.
        QVERIFY(defaults.setBool("soundsEnabled", true));
        QCOMPARE(defaults.boolValue("soundsEnabled"), std::optional(true));
        QCOMPARE(QJsonDocument::fromJson(readFile(defaults.filePath())).object(),
                 (QJsonObject{{"soundsEnabled", true}}));
    }

    void entriesOfOtherShapesAreUnreadableButKept()
    {
        QTemporaryDir dir;
        const SettingsFile defaults(dir.filePath("defaults.json"));
        // Five entries in a valid file that have no supported reading: a list with non-strings, a
        // fraction, a data object with undecodable text, a data object with an extra key, and
        // null.
        writeFile(defaults.filePath(), R"({"list": [1, 2], "ratio": 0.5, "badBytes": {"data": "**"},
                                          "taggedTwice": {"data": "", "more": 1}, "nothing": null})");
        for (const char *key : {"list", "ratio", "badBytes", "taggedTwice", "nothing"})
            QVERIFY2(!defaults.value(key).isValid(), key);
        QCOMPARE(defaults.data("badBytes"), std::nullopt);

        // Writing an unrelated key must carry the unreadable entries over as they are. This
        // differs from a damaged file, where the old content is dropped as a whole.
        QVERIFY(defaults.setBool("soundsEnabled", false));
        const QJsonObject stored = QJsonDocument::fromJson(readFile(defaults.filePath())).object();
        QCOMPARE(stored.value("list"), QJsonValue(QJsonArray{1, 2}));
        QCOMPARE(stored.value("ratio"), QJsonValue(0.5));
        QCOMPARE(stored.value("soundsEnabled"), QJsonValue(false));
    }

    void removeAndEmptyBytes()
    {
        QTemporaryDir dir;
        const SettingsFile defaults(dir.filePath("defaults.json"));
        // Empty bytes are a stored value, distinct from the nullopt of a missing key.
        QVERIFY(defaults.setData("empty", QByteArray()));
        QCOMPARE(defaults.data("empty"), std::optional(QByteArray()));
        QVERIFY(defaults.setBool("kept", true));
        QVERIFY(defaults.remove("empty"));
        QVERIFY(!defaults.value("empty").isValid());
        QCOMPARE(defaults.boolValue("kept"), std::optional(true));
        // Removing an absent key counts as success, since the wanted state already holds.
        QVERIFY(defaults.remove("never there"));
    }

    // Two handles on one file see each other's writes.
    void handlesOnOneFileStayCoherent()
    {
        QTemporaryDir dir;
        const SettingsFile first(dir.filePath("defaults.json"));
        const SettingsFile second(dir.filePath("defaults.json"));
        QVERIFY(first.setBool("a", true));
        // This write has to build on what the file holds now. If the second handle used a view
        // taken at construction, "a" would be lost.
        QVERIFY(second.setBool("b", false));
        QCOMPARE(first.boolValue("b"), std::optional(false));
        QCOMPARE(second.boolValue("a"), std::optional(true));
    }

    void anUnreadableFileIsNeverReplaced()
    {
        if (::geteuid() == 0)
            QSKIP("file permissions do not bind the super-user");
        QTemporaryDir dir;
        const SettingsFile defaults(dir.filePath("defaults.json"));
        QVERIFY(defaults.setBool("a", true));
        // Write-only permission makes reading fail while writing would still be possible. The
        // setter must give up here, because replacing a file it could not read would lose "a".
        QVERIFY(QFile::setPermissions(defaults.filePath(), QFileDevice::WriteOwner));
        QVERIFY(!defaults.setBool("b", true));
        QVERIFY(QFile::setPermissions(defaults.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(defaults.boolValue("a"), std::optional(true));
    }

    // A FIFO (or any file that is not a regular one) in the file's place is
    // neither waited on nor replaced: it reads as empty, writes fail, and
    // the log says so once.
    void aFileThatIsNotRegularIsIgnored()
    {
        // The private home must be in use before the settings are touched, because the log line
        // counted at the end is looked for under its state folder.
        TessaryTest::PrivateHome home;
        home.useHere();
        const QString path = home.filePath("defaults.json");
        // Opening a FIFO for reading normally blocks until a writer appears, so a regression here
        // may show up as a hang and not as a failed check.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const SettingsFile defaults(path);
        QCOMPARE(defaults.boolValue("soundsEnabled"), std::nullopt);
        QVERIFY(!defaults.setBool("soundsEnabled", false));
        QCOMPARE(defaults.boolValue("soundsEnabled"), std::nullopt);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));
        const QByteArray log = readFile(home.filePath("XDG_STATE_HOME/tessary/tessary.log"));
        // Two reads and one write have met the FIFO by now, but the message is logged a single
        // time.
        QCOMPARE(log.count("n’est pas un fichier ordinaire"), 1);
    }

    void standardFileLivesInTheConfigDirectory()
    {
        TessaryTest::PrivateHome home;
        home.useHere();
        const QString config = home.filePath("XDG_CONFIG_HOME");
        QCOMPARE(SettingsFile::user().filePath(), config + "/tessary/defaults.json");
        QVERIFY(SettingsFile::user().setBool("soundsEnabled", false));
        QCOMPARE(SettingsFile(config + "/tessary/defaults.json").boolValue("soundsEnabled"), std::optional(false));
        // The mask 0x0077 selects the group and other permission bits; all of them must be clear
        // on the created folder.
        QCOMPARE(QFile::permissions(config + "/tessary") & 0x0077, QFileDevice::Permissions());
    }
};

int main(int argc, char *argv[])
{
    // Needed before either role: the dump takes its keys from the application's arguments and the
    // type test asks it for the executable's path.
    QCoreApplication app(argc, argv);
    if (const QString path = qEnvironmentVariable("TESSARY_DUMP_DEFAULTS"); !path.isEmpty())
        return dumpDefaults(path, app.arguments().mid(1));
    TestSettingsFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfile.moc"
