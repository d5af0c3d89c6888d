#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "TessaryCommand.h"

#include <cmath>

using Tessary::Testing::TessaryCommand;

// `tessary --icon FILE` run as a user would, under the test X server.
class IconCommandTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void writesTheIcon();
    void writesTheTrayIcons();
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

namespace {

double luminance(QRgb colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The share of the picture's pixels that, laid on `panel`, stand out from it
// by at least 3:1 (WCAG's contrast for graphics).
double standingOut(const QImage &icon, QColor panel)
{
    QImage onPanel(icon.size(), QImage::Format_RGB32);
    onPanel.fill(panel);
    QPainter painter(&onPanel);
    painter.drawImage(0, 0, icon);
    painter.end();
    int count = 0;
    for (int y = 0; y < onPanel.height(); ++y)
        for (int x = 0; x < onPanel.width(); ++x)
            count += contrast(onPanel.pixel(x, y), panel.rgb()) >= 3.0;
    return double(count) / (onPanel.width() * onPanel.height());
}

} // namespace

// `tessary --tray-icon DIR`: the tray's pictures at every panel size, at rest
// and busy, on a transparent background, each standing out from a light
// panel and from a dark one.
void IconCommandTest::writesTheTrayIcons()
{
    QTemporaryDir out;
    const QString folder = out.filePath(QStringLiteral("tray"));
    const TessaryCommand::Run run = tessary({QStringLiteral("--tray-icon"), folder});
    QCOMPARE(run.exitCode, 0);
    QStringList written = QDir(folder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(written.size(), 10);
    for (const char *prefix : {"tray-", "tray-busy-"}) {
        for (const int side : {16, 22, 24, 32, 48}) {
            const QString name = QLatin1String(prefix) + QString::number(side) + QStringLiteral(".png");
            const QImage icon(QDir(folder).filePath(name));
            QVERIFY2(!icon.isNull(), qPrintable(name));
            QCOMPARE(icon.size(), QSize(side, side));
            QVERIFY(icon.hasAlphaChannel());
            QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(icon.pixel(side - 1, 0)), 0);
            for (const QColor &panel : {QColor("#2b2b2b"), QColor("#f5f5f5"), QColor("#3c3c3c"), QColor("#dadada")}) {
                const double share = standingOut(icon, panel);
                QVERIFY2(share >= 0.15, qPrintable(QStringLiteral("%1 on %2: %3").arg(name, panel.name()).arg(share)));
            }
        }
    }
    // The busy picture differs from the one at rest.
    QVERIFY(QImage(QDir(folder).filePath("tray-22.png")) != QImage(QDir(folder).filePath("tray-busy-22.png")));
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
