#include "RenderHarness.h"
#include "Zarvik.h"
#include "preferences/Shortcut.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;

namespace {

const QByteArray imports = "import QtQuick\nimport Tessary.Identity\n";

// The pixel at (x, y) in points of a picture drawn at `scale`.
QColor at(const QImage &image, qreal x, qreal y, qreal scale = 2)
{
    return QColor::fromRgba(image.pixel(int(x * scale), int(y * scale)));
}

QString describe(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

// Every identity item drawn by the rendering harness under X (OpenGL) and
// probed at points where a blank, blurred or shadow-less picture would
// differ.
class IdentityRenderingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void mascot();
    void mascotPulse();
    void dotMatrix();
    void keycapSizes_data();
    void keycapSizes();
    void keycapShadow();
    void shortcutKeycaps();
    void buttons();
    void appIcon();
    void copyIsReadableFromQml();
    void pngIsReplaced();
    void overview();

private:
    std::unique_ptr<QQuickItem> create(const QByteArray &qml);
    void keep(const QImage &image, const QString &name);

    std::unique_ptr<RenderHarness> m_harness;
};

void IdentityRenderingTest::initTestCase()
{
    Zarvik::registerFonts();
    m_harness = std::make_unique<RenderHarness>();
    QVERIFY(m_harness->isValid());
    QCOMPARE(m_harness->graphicsApi(), QSGRendererInterface::OpenGL);
    QVERIFY(!m_harness->rendererName().isEmpty());
}

std::unique_ptr<QQuickItem> IdentityRenderingTest::create(const QByteArray &qml)
{
    QQmlComponent component(&m_harness->engine());
    component.setData(imports + qml, QUrl(QStringLiteral("qrc:/test/Item.qml")));
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.create()));
    if (!item)
        qWarning() << component.errorString();
    return item;
}

// TESSARY_RENDER_DIR keeps the pictures for a look.
void IdentityRenderingTest::keep(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("TESSARY_RENDER_DIR");
    if (!folder.isEmpty())
        RenderHarness::writePng(image, folder + u'/' + name + QStringLiteral(".png"));
}

void IdentityRenderingTest::mascot()
{
    // A 120-point mascot centred in 200 × 200: body from 40 to 160.
    const QImage image = m_harness->renderQml(imports + "Item { width: 200; height: 200\n"
                                                        "  Spark { anchors.centerIn: parent; size: 120 } }");
    keep(image, QStringLiteral("spark"));
    QCOMPARE(image.size(), QSize(400, 400));
    QCOMPARE(at(image, 2, 2).alpha(), 0); // transparent around it

    // Body: the blue below the eyes.
    const QColor body = at(image, 100, 125);
    QVERIFY2(body.alpha() == 255 && body.blue() > body.red() + 40, qPrintable(describe(body)));
    // Glint: near white, up and left of the centre (−0.115 s, −0.175 s).
    const QColor glint = at(image, 100 - 0.115 * 120, 100 - 0.175 * 120);
    QVERIFY2(glint.red() > 170 && glint.green() > 170, qPrintable(describe(glint)));
    // Eyes: light capsules left and right of the centre.
    const qreal eyeX = 0.06 * 120 + 0.0425 * 120;
    for (const qreal x : {100 - eyeX, 100 + eyeX}) {
        const QColor eye = at(image, x, 100 - 0.02 * 120);
        QVERIFY2(eye.red() > 200 && eye.green() > 200, qPrintable(describe(eye)));
    }
    // Drop shadow: ink below the bottom tip, where the body itself is not.
    const QColor shadow = at(image, 100, 164);
    QVERIFY2(shadow.alpha() > 20 && shadow.blue() < 120, qPrintable(describe(shadow)));
    // Lit from the top left: the upper left of the body is lighter than the lower right.
    const QColor upper = at(image, 82, 82);
    const QColor lower = at(image, 118, 118);
    QVERIFY2(upper.lightness() > lower.lightness(), qPrintable(describe(upper) + u' ' + describe(lower)));

    // Drawn at the picture's density: the left eye's straight side (x 83,
    // around y 97) turns from body to eye within one pixel of the 2×
    // picture, where a mascot drawn at 1× and enlarged would blend over two.
    const QColor beside = at(image, 82.75, 97);
    const QColor inside = at(image, 83.25, 97);
    QVERIFY2(beside.red() < 100 && inside.red() > 195, qPrintable(describe(beside) + u' ' + describe(inside)));
    // The drop shadow fades out below the bottom tip, never cut short.
    int previous = at(image, 100, 164).alpha();
    for (int y = 2 * 164 + 1; y < image.height(); ++y) {
        const int alpha = qAlpha(image.pixel(200, y));
        QVERIFY2(alpha <= previous && previous - alpha <= 3, qPrintable(QStringLiteral("%1 then %2 at pixel row %3")
                                                                          .arg(previous).arg(alpha).arg(y)));
        previous = alpha;
    }
    QCOMPARE(previous, 0);
}

void IdentityRenderingTest::mascotPulse()
{
    auto lively = create("Spark { size: 60; lively: true; reduceMotion: false }");
    auto still = create("Spark { size: 60; lively: true; reduceMotion: true }");
    QVERIFY(lively && still);
    QQuickItem *breathing = lively->findChild<QQuickItem *>(QStringLiteral("pulsing"));
    QQuickItem *calm = still->findChild<QQuickItem *>(QStringLiteral("pulsing"));
    QVERIFY(breathing && calm);
    // Breathes between 1 and 1.06.
    QTRY_VERIFY_WITH_TIMEOUT(breathing->scale() > 1.03, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(breathing->scale() < 1.01, 10000);
    QVERIFY(breathing->scale() <= 1.06 + 1e-9);
    // Reduced motion: never leaves 1.
    QCOMPARE(calm->scale(), 1.0);
    // No longer lively: back to 1 and stays there.
    QTRY_VERIFY_WITH_TIMEOUT(breathing->scale() > 1.03, 10000);
    lively->setProperty("lively", false);
    QCOMPARE(breathing->scale(), 1.0);
    QTest::qWait(300);
    QCOMPARE(breathing->scale(), 1.0);
    QCOMPARE(calm->scale(), 1.0);
}

void IdentityRenderingTest::dotMatrix()
{
    auto item = create("DotMatrixText { text: \"a-\"; dot: 4; color: \"black\" }");
    QVERIFY(item);
    const qreal p = 5.8;
    QCOMPARE(item->width(), p * 10 + 4);
    QCOMPARE(QQmlProperty::read(item.get(), QStringLiteral("Accessible.name"), qmlContext(item.get())).toString(),
             QStringLiteral("a-"));
    const QImage image = m_harness->render(item.get(), 2);
    keep(image, QStringLiteral("dotmatrix"));
    // The accents' line stays empty; "A" row 0 (under it) is ".###.": the
    // first dot is faint, the second full.
    QCOMPARE(at(image, p + 2, 2).alpha(), 0);
    const QColor unlit = at(image, 2, p + 2);
    const QColor lit = at(image, p + 2, p + 2);
    QVERIFY2(lit.alpha() > 230, qPrintable(describe(lit)));
    QVERIFY2(unlit.alpha() > 12 && unlit.alpha() < 45, qPrintable(describe(unlit)));
    // Between dots nothing is drawn.
    QCOMPARE(at(image, p - 0.5, p + 2).alpha(), 0);
    // "-" (second cell) row 3 ".###.": lit at column 1.
    QVERIFY(at(image, p * 7 + 2, p * 4 + 2).alpha() > 230);
    QVERIFY(at(image, p * 6 + 2, p * 4 + 2).alpha() < 45);
}

void IdentityRenderingTest::keycapSizes_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("minimal");
    QTest::newRow("one character") << QStringLiteral("K") << true;
    QTest::newRow("a digit") << QStringLiteral("1") << true;
    QTest::newRow("function key") << QStringLiteral("F12") << false;
    QTest::newRow("word") << QStringLiteral("espace") << false;
}

void IdentityRenderingTest::keycapSizes()
{
    QFETCH(QString, label);
    QFETCH(bool, minimal);
    auto item = create("Keycap { label: \"" + label.toUtf8() + "\" }");
    QVERIFY(item);
    QCOMPARE(item->height(), 30.0);
    if (minimal)
        QCOMPARE(item->width(), 34.0);
    else
        QVERIFY2(item->width() > 34, qPrintable(QString::number(item->width())));
}

void IdentityRenderingTest::keycapShadow()
{
    for (const bool onDark : {false, true}) {
        const QByteArray background = onDark ? "\"#0a1a2f\"" : "\"transparent\"";
        const QImage image = m_harness->renderQml(
            imports + "Rectangle { width: 60; height: 40; color: " + background
            + "\n  Keycap { x: 10; y: 4; label: \"K\"; darkBackground: " + (onDark ? "true" : "false") + " } }");
        keep(image, onDark ? QStringLiteral("keycap-dark") : QStringLiteral("keycap-light"));
        QCOMPARE(image.size(), QSize(120, 80));
        if (!onDark) {
            // Opaque white cap, 1-point ink border, ink label, hard shadow 1.5 below.
            const QColor face = at(image, 14, 18);
            QVERIFY2(face.alpha() == 255 && face.red() > 250, qPrintable(describe(face)));
            const QColor border = at(image, 10.25, 18);
            QVERIFY2(border.alpha() > 200 && border.red() < 245, qPrintable(describe(border)));
            const QColor shadow = at(image, 27, 34.75); // cap bottom at 34
            QVERIFY2(shadow.alpha() > 15 && shadow.alpha() < 60, qPrintable(describe(shadow)));
            QCOMPARE(at(image, 27, 36).alpha(), 0);
        } else {
            // Translucent white face over the dark background: lighter than it, not white.
            const QColor face = at(image, 14, 18);
            QVERIFY2(face.red() > 30 && face.red() < 90, qPrintable(describe(face)));
        }
    }
}

void IdentityRenderingTest::shortcutKeycaps()
{
    auto item = create("ShortcutKeycaps { darkBackground: false }");
    QVERIFY(item);
    item->setProperty("keycaps", Shortcut::ctrlAltSpace().keycaps());
    item->setProperty("title", Shortcut::ctrlAltSpace().title());
    const QStringList caps = Shortcut::ctrlAltSpace().keycaps();
    QCOMPARE(caps, (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("espace")}));
    QCOMPARE(QQmlProperty::read(item.get(), QStringLiteral("Accessible.name"), qmlContext(item.get())).toString(),
             QStringLiteral("Raccourci Ctrl+Alt+Espace"));
    const QImage image = m_harness->render(item.get(), 2);
    keep(image, QStringLiteral("shortcut"));
    QList<QQuickItem *> shown;
    for (QQuickItem *child : item->childItems()) {
        if (child->property("label").isValid())
            shown << child;
    }
    QCOMPARE(shown.size(), 3);
    for (qsizetype i = 0; i < shown.size(); ++i)
        QCOMPARE(shown.at(i)->property("label").toString(), caps.at(i));
    QCOMPARE(shown.at(1)->x() - (shown.at(0)->x() + shown.at(0)->width()), 4.0);
    QCOMPARE(item->height(), 30.0);
}

void IdentityRenderingTest::buttons()
{
    const QImage image = m_harness->renderQml(
        imports + "Column { spacing: 10\n"
                  "  ZarvikButton { text: \"Continuer\"; prominent: true }\n"
                  "  ZarvikButton { text: \"Plus tard\" }\n"
                  "  ZarvikButton { text: \"Désactivé\"; prominent: true; enabled: false } }");
    keep(image, QStringLiteral("buttons"));
    QVERIFY2(!image.isNull(), qPrintable(m_harness->lastError()));
    // Prominent on light: blue fill at the left padding; height 36.
    const QColor fill = at(image, 6, 18);
    QVERIFY2(qAbs(fill.red() - 9) < 4 && qAbs(fill.blue() - 114) < 4 && fill.alpha() == 255, qPrintable(describe(fill)));
    // Plain on light: blue at 0.08.
    const QColor plain = at(image, 6, 46 + 18);
    QVERIFY2(plain.alpha() > 14 && plain.alpha() < 27, qPrintable(describe(plain)));
    // Disabled: the prominent blue at 0.45.
    const QColor disabled = at(image, 6, 92 + 18);
    QVERIFY2(disabled.alpha() > 105 && disabled.alpha() < 125, qPrintable(describe(disabled)));
    // Continuous corners: the very corner pixel stays empty.
    QCOMPARE(at(image, 0.5, 0.5).alpha(), 0);

    auto button = create("ZarvikButton { text: \"OK\"; darkBackground: true; prominent: true }");
    QVERIFY(button);
    QCOMPARE(button->height(), 36.0);
    QVERIFY(button->width() >= 36);
    QCOMPARE(button->opacity(), 1.0);
    button->setEnabled(false);
    QCOMPARE(button->opacity(), 0.45);
}

void IdentityRenderingTest::appIcon()
{
    const QImage image = m_harness->render(QStringLiteral("Tessary.Identity"), QStringLiteral("AppIcon"), {}, 1);
    keep(image, QStringLiteral("appicon"));
    QCOMPARE(image.size(), QSize(1024, 1024));
    for (const QPoint &corner : {QPoint(0, 0), QPoint(1023, 0), QPoint(0, 1023), QPoint(1023, 1023)})
        QCOMPARE(qAlpha(image.pixel(corner)), 0);
    // The tile: near white at its top, between the tile's edge and the mascot.
    const QColor tile = QColor::fromRgba(image.pixel(512, 130));
    QVERIFY2(tile.alpha() == 255 && tile.red() > 240, qPrintable(describe(tile)));
    // Its shadow: below the tile's bottom edge (924), grey and translucent.
    const QColor shadow = QColor::fromRgba(image.pixel(512, 935));
    QVERIFY2(shadow.alpha() > 10 && shadow.alpha() < 200, qPrintable(describe(shadow)));
    // The mascot's blue body below the eyes.
    const QColor body = QColor::fromRgba(image.pixel(512, 640));
    QVERIFY2(body.blue() > body.red() + 40 && body.alpha() == 255, qPrintable(describe(body)));
}

void IdentityRenderingTest::copyIsReadableFromQml()
{
    auto item = create("Item { property string name: Zarvik.Copy.appName\n"
                       "  property color blue: Zarvik.bleu\n"
                       "  property bool reduced: Motion.reduced }");
    QVERIFY(item);
    QCOMPARE(item->property("name").toString(), QStringLiteral("Tessary"));
    QCOMPARE(item->property("blue").value<QColor>(), Zarvik::bleu());
}

void IdentityRenderingTest::pngIsReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dot.png"));
    const QImage first = m_harness->renderQml(imports + "Rectangle { width: 3; height: 2; color: \"red\" }", {}, 2);
    QVERIFY(RenderHarness::writePng(first, path));
    const QImage second = m_harness->renderQml(imports + "Rectangle { width: 5; height: 4; color: \"blue\" }", {}, 1);
    QVERIFY(RenderHarness::writePng(second, path));
    const QImage read(path);
    QCOMPARE(read.size(), QSize(5, 4));
    QCOMPARE(QColor(read.pixel(2, 2)), QColor(Qt::blue));
    QVERIFY(!RenderHarness::writePng(QImage(), dir.filePath(QStringLiteral("none.png"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.png"))));
    QVERIFY(!RenderHarness::writePng(first, dir.filePath(QStringLiteral("missing/folder/x.png"))));
    QVERIFY(m_harness->renderQml("this is not QML").isNull());
}

// Every item on the light window background and on the overlay's dark one,
// at scale 3: the picture to look at (TESSARY_RENDER_DIR).
void IdentityRenderingTest::overview()
{
    const QByteArray panel =
        "component Panel: Rectangle { width: 300; height: 230; color: dark ? \"#05070b\" : Zarvik.grisClair\n"
        "  property bool dark\n"
        "  Column { x: 16; y: 16; spacing: 14\n"
        "    DotMatrixText { text: \"écoute 12:30\"; dot: 2.6; color: dark ? Zarvik.bleuTresClair : Zarvik.bleu }\n"
        "    Row { spacing: 8\n"
        "      ZarvikButton { text: \"Continuer\"; prominent: true; darkBackground: dark }\n"
        "      ZarvikButton { text: \"Plus tard\"; darkBackground: dark }\n"
        "      ZarvikButton { text: \"Off\"; prominent: true; darkBackground: dark; enabled: false } }\n"
        "    Row { spacing: 12\n"
        "      ShortcutKeycaps { keycaps: [\"Ctrl\", \"Alt\", \"F12\"]; title: \"Ctrl+Alt+F12\"; darkBackground: dark }\n"
        "      Keycap { label: \"K\"; darkBackground: dark } }\n"
        "    Row { spacing: 12\n"
        "      Spark { size: 56; lively: true }\n"
        "      Text { text: \"Tessary\"; font.family: Zarvik.displayFamily; font.pixelSize: 28; font.weight: Font.Bold;\n"
        "             color: dark ? \"white\" : Zarvik.encre; anchors.verticalCenter: parent.verticalCenter } } } }\n";
    const QImage image = m_harness->renderQml(imports + "Row {\n" + panel + "  Panel {}\n  Panel { dark: true } }\n", {}, 3);
    QVERIFY2(!image.isNull(), qPrintable(m_harness->lastError()));
    QCOMPARE(image.size(), QSize(1800, 690));
    keep(image, QStringLiteral("overview"));
}

QTEST_MAIN(IdentityRenderingTest)

#include "tst_identityrendering.moc"
