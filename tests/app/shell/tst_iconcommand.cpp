#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run tessary(const QStringList &arguments, bool display = true);
    // Files the run left in the user's state and runtime folders (an engine
    // log, an instance socket…).
    QStringList traces() const;

    QTemporaryDir m_home;
    QString m_executable;
};

void IconCommandTest::initTestCase()
{
    m_executable = qEnvironmentVariable("TESSARY_BUILD_DIR") + "/app/tessary";
    QVERIFY(QFileInfo(m_executable).isExecutable());
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = m_home.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

IconCommandTest::Run IconCommandTest::tessary(const QStringList &arguments, bool display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display) {
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
    }
    environment.insert("HOME", m_home.path());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(name, m_home.filePath(QString::fromLatin1(name)));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(m_executable, arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QStringList IconCommandTest::traces() const
{
    QStringList found;
    for (const char *name : {"XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) {
        QDirIterator it(m_home.filePath(QString::fromLatin1(name)), QDir::Files | QDir::System | QDir::Hidden,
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
    const Run run = tessary({QStringLiteral("--icon"), path});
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
    const Run run = tessary({QStringLiteral("--snapshot"), folder, QStringLiteral("--icon"), path});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QImage(path).size(), QSize(1024, 1024));
    QVERIFY(!QFileInfo::exists(folder));
}

void IconCommandTest::iconAsLastArgumentIsIgnored()
{
    // The launch goes on as if "--icon" were not there: here, --version's answer.
    const Run run = tessary({QStringLiteral("--version"), QStringLiteral("--icon")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("tessary "));
}

void IconCommandTest::failuresAreSilent()
{
    const Run run = tessary({QStringLiteral("--icon"), m_home.filePath(QStringLiteral("no/such/folder/icon.png"))});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFileInfo::exists(m_home.filePath(QStringLiteral("no"))));
}

void IconCommandTest::refusesWithoutDisplay()
{
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("icon.png"));
    const Run run = tessary({QStringLiteral("--icon"), path}, false);
    QVERIFY(run.exitCode != 0);
    QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("Aucun écran")), run.err.constData());
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(IconCommandTest)
#include "tst_iconcommand.moc"
