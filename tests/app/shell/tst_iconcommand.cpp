#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "TessaryCommand.h"

using Tessary::Testing::TessaryCommand;

// `tessary --icon FILE` run as a user would, under the test X server.
class IconCommandTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void writesTheIcon();
    void iconWinsOverSnapshots();
    void iconAsLastArgumentIsIgnored();
    void failuresAreSilent();
    void refusesWithoutDisplay();

private:
    TessaryCommand::Run tessary(const QStringList &arguments, bool display = true)
    {
        return m_command.run(arguments, display);
    }
    // Files the run left in the user's state, data and runtime folders (an
    // engine log, an instance socket…).
    QStringList traces() const;

    TessaryCommand m_command;
};

void IconCommandTest::initTestCase()
{
    QVERIFY(QFileInfo(m_command.executable()).isExecutable());
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
}

QStringList IconCommandTest::traces() const
{
    QStringList found;
    for (const char *name : {"XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) {
        QDirIterator it(m_command.xdgFolder(name), QDir::Files | QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // dconf's shared-memory flag, left by reading the desktop's animation setting.
            if (!path.contains(QStringLiteral("/dconf/")))
                found << path;
        }
    }
    return found;
}

void IconCommandTest::writesTheIcon()
{
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("icon.png"));
    {
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("not a picture");
    }
    const TessaryCommand::Run run = tessary({QStringLiteral("--icon"), path});
    QCOMPARE(run.exitCode, 0);
    const QImage icon(path);
    QCOMPARE(icon.size(), QSize(1024, 1024));
    QVERIFY(icon.hasAlphaChannel());
    for (const QPoint &corner : {QPoint(0, 0), QPoint(1023, 0), QPoint(0, 1023), QPoint(1023, 1023)})
        QCOMPARE(qAlpha(icon.pixel(corner)), 0);
    const QColor centre = QColor::fromRgba(icon.pixel(512, 620));
    QVERIFY2(centre.alpha() == 255 && centre.blue() > centre.red() + 40 && centre.blue() < 200,
             qPrintable(QStringLiteral("%1 %2 %3").arg(centre.red()).arg(centre.green()).arg(centre.blue())));
    // Nothing of the application started: no engine log, no instance socket.
    QCOMPARE(traces().join(u' '), QString());
}

void IconCommandTest::iconWinsOverSnapshots()
{
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("icon.png"));
    const QString folder = out.filePath(QStringLiteral("images"));
    const TessaryCommand::Run run = tessary({QStringLiteral("--snapshot"), folder, QStringLiteral("--icon"), path});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QImage(path).size(), QSize(1024, 1024));
    QVERIFY(!QFileInfo::exists(folder));
}

void IconCommandTest::iconAsLastArgumentIsIgnored()
{
    // The launch goes on as if "--icon" were not there: here, --version's answer.
    const TessaryCommand::Run run = tessary({QStringLiteral("--version"), QStringLiteral("--icon")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("tessary "));
}

void IconCommandTest::failuresAreSilent()
{
    const TessaryCommand::Run run = tessary({QStringLiteral("--icon"), m_command.home().filePath(QStringLiteral("no/such/folder/icon.png"))});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFileInfo::exists(m_command.home().filePath(QStringLiteral("no"))));
}

void IconCommandTest::refusesWithoutDisplay()
{
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("icon.png"));
    const TessaryCommand::Run run = tessary({QStringLiteral("--icon"), path}, false);
    QVERIFY(run.exitCode != 0);
    QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("Aucun écran")), run.err.constData());
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(IconCommandTest)
#include "tst_iconcommand.moc"
