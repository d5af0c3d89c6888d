#include "PrivateHome.h"

#include "support/ApplicationLog.h"
#include "support/Paths.h"

#include <QDir>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace Tessary;

namespace {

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
        QCOMPARE(QFile(path).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(contents(path).endsWith(" moteur : premier\n"));

        for (int i = 0; i < 40; ++i)
            log.write(ApplicationLog::backendArea, QStringLiteral("échec numéro %1").arg(i));
        QVERIFY(QFile::exists(path + ".1"));
        QVERIFY(!QFile::exists(path + ".1.1") && !QFile::exists(path + ".2"));
        QVERIFY(contents(path).size() <= 400 && contents(path + ".1").size() <= 400);
        QVERIFY(contents(path).endsWith(" compte : échec numéro 39\n"));
        QVERIFY(!contents(path).contains("premier") && !contents(path + ".1").contains("premier"));
        QCOMPARE(QFile(path + ".1").permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void excerptKeepsOneLineAndWholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("short") << "Invalid API key" << 300 << QByteArray("Invalid API key");
        QTest::newRow("line breaks") << "a\nb\r\nc" << 300 << QByteArray("a b  c");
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

    // A state folder linked to a private folder of the user's is that
    // folder; linked to one open to others it is refused, and the reason
    // says it is a link. The target's mode is never changed.
    void linkedStateFolder_data()
    {
        QTest::addColumn<bool>("privateTarget");
        QTest::newRow("to a private folder") << true;
        QTest::newRow("to a folder open to others") << false;
    }
    void linkedStateFolder()
    {
        QFETCH(bool, privateTarget);
        TessaryTest::PrivateHome home;
        const QString target = home.filePath("disque/etat");
        QVERIFY(QDir().mkpath(target));
        const auto mode = privateTarget ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(target, mode));
        QVERIFY(QFile::link(target, home.filePath("XDG_STATE_HOME/tessary")));
        home.useHere();
        const QString folder = Paths::stateDirectory();
        errno = 0;
        const bool usable = Paths::ensurePrivateDirectory(folder);
        const int error = errno;
        ApplicationLog::record(ApplicationLog::engineArea, "écrit");
        QCOMPARE(folder, privateTarget ? QDir(target).canonicalPath() : home.filePath("XDG_STATE_HOME/tessary"));
        QCOMPARE(usable, privateTarget);
        if (!privateTarget)
            QCOMPARE(error, ELOOP);
        QCOMPARE(contents(target + "/tessary.log").endsWith(" moteur : écrit\n"), privateTarget);
        QCOMPARE(QFile(target).permissions() & 0x7077, mode);
    }

    // A log that cannot be written is skipped without harm.
    void unwritableLogIsSkipped()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("state"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        ApplicationLog(dir.filePath("state/tessary.log"), 1000).write(ApplicationLog::shortcutArea, "refusé");
        QCOMPARE(QFile(dir.filePath("state")).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestApplicationLog)
#include "tst_applicationlog.moc"
