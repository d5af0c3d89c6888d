/*
 * Checks a log file that is readable by its owner alone, bounded in size and allowed to fail
 * silently. Each write creates the folder if needed and moves the full file to a single `.1` copy
 * once the limit is reached. `excerpt` is tested apart: it turns a text into one line of at most a
 * given number of UTF-8 bytes.
 */
#include "support/ApplicationLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;

namespace {

// A file that cannot be opened reads as empty, so positive checks on its contents fail while
// negative ones pass.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestApplicationLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Lines go to a private file in a folder made on demand; past the limit
    // the file is rotated once, so at most two files of bounded size remain.
    void appendsPrivatelyAndRotatesOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("state/tessary/tessary.log");
        const ApplicationLog log(path, 400);
        log.write(ApplicationLog::engineArea, "premier");
        // The mask leaves out Qt's separate bits for the current user, which would otherwise add
        // to the owner's and break the comparison.
        QCOMPARE(QFile(path).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(contents(path).endsWith(" moteur : premier\n"));

        // Each line takes at least 27 bytes, so 40 of them exceed the 800 bytes two files can
        // hold. The log has to rotate more than once, and the second time replaces the old `.1`.
        for (int i = 0; i < 40; ++i)
            log.write(ApplicationLog::backendArea, QStringLiteral("échec numéro %1").arg(i));
        QVERIFY(QFile::exists(path + ".1"));
        QVERIFY(!QFile::exists(path + ".1.1") && !QFile::exists(path + ".2"));
        QVERIFY(contents(path).size() <= 400 && contents(path + ".1").size() <= 400);
        QVERIFY(contents(path).endsWith(" compte : échec numéro 39\n"));
        // The first line went with the copy that was replaced.
        QVERIFY(!contents(path).contains("premier") && !contents(path + ".1").contains("premier"));
        QCOMPARE(QFile(path + ".1").permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void excerptKeepsOneLineAndWholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("short") << "Invalid API key" << 300 << QByteArray("Invalid API key");
        // Each break character becomes its own space, so `\r\n` leaves two.
        QTest::newRow("line breaks") << "a\nb\r\nc" << 300 << QByteArray("a b  c");
        // The limit counts bytes and é takes two: 5 bytes hold two whole letters, and the odd byte
        // is given up rather than splitting the third.
        QTest::newRow("cut inside é") << "ééé" << 5 << QByteArray("éé");
        QTest::newRow("cut inside ·") << "ab·" << 3 << QByteArray("ab");
        QTest::newRow("exact") << "abc" << 3 << QByteArray("abc");
    }
    void excerptKeepsOneLineAndWholeCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(ApplicationLog::excerpt(text, bytes), expected);
    }

    // A log that cannot be written is skipped without harm.
    void unwritableLogIsSkipped()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("state"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        ApplicationLog(dir.filePath("state/tessary.log"), 1000).write(ApplicationLog::shortcutArea, "refusé");
        // The blocking file is still empty, so the write neither replaced it nor added to it.
        QCOMPARE(QFile(dir.filePath("state")).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestApplicationLog)
#include "tst_applicationlog.moc"
