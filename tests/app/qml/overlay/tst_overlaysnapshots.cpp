#include "EndToEnd.h"
#include "PrivateHome.h"
#include "Zarvik.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTest>

using namespace Tessary;

namespace {

const QStringList overlayFiles{"encadre-analyse.png", "encadre-copie.png",  "encadre-direct.png",
                               "encadre-ecoute.png",  "encadre-erreur.png", "encadre-fait.png",
                               "encadre-validation.png"};

// Twice the frame in points: 560 wide, 190 high but for the pictures whose
// island needs more.
QSize expectedSize(const QString &name)
{
    if (name == "encadre-validation.png")
        return {1120, 780};
    if (name == "encadre-copie.png")
        return {1120, 460};
    if (name == "encadre-erreur.png")
        return {1120, 560};
    return {1120, 380};
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

int count(const QImage &image, const QRect &rect, const QColor &colour, int tolerance)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += near(image.pixelColor(x, y), colour, tolerance);
    return n;
}

} // namespace

// `tessary --snapshot DIR` run as a program: the overlay series, its sizes,
// what the pictures hold, and nothing of the application started.
class OverlaySnapshotsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void writesTheSevenOverlayPictures();
    void picturesShowTheIsland();
    void runningAgainReplacesThem();

private:
    int snapshot();
    QStringList overlayPictures() const;

    TessaryTest::PrivateHome m_home;
    QString m_program;
    QString m_out;
};

void OverlaySnapshotsTest::initTestCase()
{
    // The program in a folder of its own whose Info.json names an "engine"
    // that would leave a mark if it were ever started.
    const QString engine = m_home.filePath("engine.sh");
    QFile script(engine);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\nsleep 30\n").arg(m_home.filePath("engine-started")).toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_program = TessaryTest::EndToEnd::install(m_home, {{"TessaryApplicationId", "ai.zarvik.tessary.snapshots"},
                                                        {"TessaryChannel", "dev"},
                                                        {"TessaryEngineConfiguration", engine},
                                                        {"TessaryEngineExecutable", engine}});
    QVERIFY(!m_program.isEmpty());
    m_out = m_home.filePath("out/encadres"); // a folder that does not exist yet
}

// The overlay's pictures in the folder, which holds the windows' six first and
// nothing else.
QStringList OverlaySnapshotsTest::overlayPictures() const
{
    const QDir out(m_out);
    if (out.entryList(QDir::Files).size() != overlayFiles.size() + 9) // and the windows' nine
        return out.entryList(QDir::Files, QDir::Name);
    return out.entryList({QStringLiteral("encadre-*")}, QDir::Files, QDir::Name);
}

int OverlaySnapshotsTest::snapshot()
{
    QProcess process;
    process.setProcessEnvironment(m_home.environment());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(m_program, {"--snapshot", m_out});
    if (!process.waitForFinished(120000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void OverlaySnapshotsTest::writesTheSevenOverlayPictures()
{
    QCOMPARE(snapshot(), 0);
    QCOMPARE(overlayPictures(), overlayFiles);
    for (const QString &name : overlayFiles) {
        const QImage image(QDir(m_out).filePath(name));
        QVERIFY2(!image.isNull(), qPrintable(name));
        QCOMPARE(image.size(), expectedSize(name));
    }
    QVERIFY(!QFile::exists(m_home.filePath("engine-started")));
}

void OverlaySnapshotsTest::picturesShowTheIsland()
{
    const QDir out(m_out);
    for (const QString &name : overlayFiles) {
        const QImage image(out.filePath(name));
        // Grey background, black island at the top centre (the notch's band).
        QVERIFY2(near(image.pixelColor(10, 10), Zarvik::grisClair(), 3), qPrintable(name));
        QVERIFY2(near(image.pixelColor(10, image.height() - 10), Zarvik::grisClair(), 3), qPrintable(name));
        QVERIFY2(near(image.pixelColor(560, 40), Qt::black, 3), qPrintable(name));
        // The whole island is in the picture: grey below its rounded bottom,
        // and nothing of it (key caps included) beyond its right edge, at
        // x = 502 points below the shoulder (the island 460 wide, centred in
        // 560, its body 8 in from the top edge's ends).
        const QRect below(0, image.height() - 2, image.width(), 2);
        QVERIFY2(count(image, below, Zarvik::grisClair(), 3) == below.width() * below.height(), qPrintable(name));
        const QRect beside(1008, 16, image.width() - 1008, image.height() - 16);
        QVERIFY2(count(image, beside, Zarvik::grisClair(), 3) == beside.width() * beside.height(),
                 qPrintable(name));
        // The status word's lit dots, light blue, right of the mascot.
        QVERIFY2(count(image, QRect(240, 88, 460, 80), Zarvik::bleuTresClair(), 40) > 150, qPrintable(name));
    }
    // The review's main button: a light fill with the blue label, bottom right.
    const QImage review(out.filePath("encadre-validation.png"));
    const QRect button(690, 560, 300, 100);
    QVERIFY(count(review, button, Zarvik::bleu(), 40) > 100);
    QVERIFY(count(review, button, Zarvik::bleuTresClair(), 10) > 5000);
    // The failure keeps the heard sentence: dimmed text between header and message.
    const QImage failure(out.filePath("encadre-erreur.png"));
    QVERIFY(count(failure, QRect(150, 195, 700, 50), QColor(153, 153, 153), 30) > 100);
}

void OverlaySnapshotsTest::runningAgainReplacesThem()
{
    const QString validation = QDir(m_out).filePath("encadre-validation.png");
    QFile junk(validation);
    QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("not a picture");
    junk.close();
    QCOMPARE(snapshot(), 0);
    QCOMPARE(overlayPictures(), overlayFiles);
    QCOMPARE(QImage(validation).size(), QSize(1120, 780));
}

QTEST_GUILESS_MAIN(OverlaySnapshotsTest)

#include "tst_overlaysnapshots.moc"
