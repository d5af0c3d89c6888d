/*
 * Checks the identity code's values and geometry without opening a window: colours and opacities,
 * dot-matrix glyphs and layout, the spark and rounded-corner paths, the mask blur, font
 * registration and the reading of the animation setting. Table-driven tests take their rows from
 * the slot of the same name ending in _data, and the others carry their expectations inline. Paths
 * are probed with points inside and outside, or measured by area(), while xsettings() builds the
 * binary input for the motion test. The tests share no member state, but font registration and the
 * environment variables they touch belong to the whole process.
 */
#include "DotMatrix.h"
#include "Motion.h"
#include "SoftMask.h"
#include "SparkGeometry.h"
#include "Zarvik.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

#include <variant>

using namespace Tessary;

namespace {

// Area of `path` inside `box`, by counting the centres of a fine grid.
qreal area(const QPainterPath &path, const QRectF &box)
{
    // 200 × 200 centres make 40,000 contains() calls. For a 100 × 100 box each one stands for 0.25
    // square units, fine enough for the wide margins in sparkShapePinch().
    constexpr int steps = 200;
    int inside = 0;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            const QPointF point(box.left() + (i + 0.5) * box.width() / steps, box.top() + (j + 0.5) * box.height() / steps);
            inside += path.contains(point) ? 1 : 0;
        }
    }
    // The floating-point width comes first, so the whole expression is computed in qreal. Dividing
    // the two integers on their own would give 0 for any path that doesn't fill the box.
    return box.width() * box.height() * inside / (steps * steps);
}

// Channels run from 0 to 255 but alpha from 0 to 1, so that expected colours can be written with
// the same fractions as the design, such as 0.14.
QColor rgba(int r, int g, int b, qreal alpha)
{
    QColor colour(r, g, b);
    colour.setAlphaF(float(alpha));
    return colour;
}

// An _XSETTINGS_SETTINGS blob (little-endian) holding the given settings.
struct XSetting {
    QByteArray name;
    // The alternative held decides the record type that xsettings() writes: quint32 an integer,
    // QByteArray a string. Integer literals need the u suffix, since a plain int would be a
    // narrowing conversion that the variant refuses.
    std::variant<quint32, QByteArray> value;
};
// Writes a 12-byte header, then one record per setting: type, unused byte, name length, padded
// name, serial, and either the integer or a length and padded text. An empty list gives the header
// alone, with a count of 0.
QByteArray xsettings(const QList<XSetting> &settings)
{
    QByteArray blob;
    const auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); blob.append(b, 2); };
    const auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); blob.append(b, 4); };
    // Aligning on the size of the whole blob works because the header is 12 bytes and each record
    // ends on a multiple of four. "Net/ThemeName" has 13 characters after 4 bytes of record
    // header, 17 in all, so 3 zeros follow.
    const auto pad = [&] { while (blob.size() % 4) blob.append('\0'); };
    // Byte order mark 0 means least significant byte first, matching the qToLittleEndian() calls
    // above; three unused bytes complete the word.
    blob.append('\0').append(3, '\0');
    u32(7);
    u32(quint32(settings.size()));
    for (const XSetting &setting : settings) {
        const bool isText = std::holds_alternative<QByteArray>(setting.value);
        blob.append(char(isText ? 1 : 0)).append('\0');
        // The length written is that of the bare name, without padding; a reader has to round it
        // up to four itself to find the next field.
        u16(quint16(setting.name.size()));
        blob.append(setting.name);
        pad();
        // Each record carries its own last-change serial between name and value. Leaving it out
        // would shift the value by four bytes.
        u32(1);
        if (isText) {
            const QByteArray text = std::get<QByteArray>(setting.value);
            u32(quint32(text.size()));
            blob.append(text);
            pad();
        } else {
            u32(std::get<quint32>(setting.value));
        }
    }
    return blob;
}

} // namespace

// Qt Test runs the private slots in the order of declaration and pairs each with its _data slot by
// name, so renaming one means renaming both. Q_OBJECT in a source file is also why the .moc file
// is included at the end.
class IdentityTest : public QObject {
    Q_OBJECT
public:
    // Called by the main() that QTEST_MAIN generates before the application object exists. That is
    // the last moment to choose a platform plugin, as the application loads it while being
    // constructed. Being public, it isn't taken for a test slot.
    static void initMain()
    {
        // A platform already named in the environment is kept; unset and empty both count as no
        // choice, and then no display server is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
private Q_SLOTS:
    void colourTokens();
    void buttonColours_data();
    void buttonColours();
    void buttonOpacity_data();
    void buttonOpacity();

    void glyphTable_data();
    void glyphTable();
    void glyphLookup_data();
    void glyphLookup();
    void dotMatrixSize_data();
    void dotMatrixSize();
    void dotMatrixDots();
    void accentedCapitalIsFullHeight();

    void sparkBodyFitsItsRectangle();
    void sparkShapePinch();
    void continuousCorners();
    void softMaskBlur_data();
    void softMaskBlur();

    void fontsRegisterFromTheirFolder();
    void missingFontFamilyIsSkipped();

    void reduceMotionFromXSettings();
};

void IdentityTest::colourTokens()
{
    QCOMPARE(Zarvik::bleu().name(), QStringLiteral("#093b72"));
    QCOMPARE(Zarvik::encre().name(), QStringLiteral("#0a1a2f"));
    QCOMPARE(Zarvik::grisClair().name(), QStringLiteral("#eeeef2"));
    QCOMPARE(Zarvik::bleuTresClair().name(), QStringLiteral("#eef3fa"));
    // name() gives only #rrggbb, so a token with the right hue but some transparency would pass
    // the comparisons above. Alpha and colour model are therefore checked separately.
    for (const QColor &colour : {Zarvik::bleu(), Zarvik::encre(), Zarvik::grisClair(), Zarvik::bleuTresClair()}) {
        QCOMPARE(colour.alphaF(), 1.0f);
        QCOMPARE(colour.spec(), QColor::Rgb);
    }
    QCOMPARE(Zarvik::Copy::appName(), QStringLiteral("Tessary"));
    QCOMPARE(Zarvik::displayFamily(), QStringLiteral("Unbounded"));
    QCOMPARE(Zarvik::textFamily(), QStringLiteral("Inter"));
}

// Covers the four combinations of the two flags. Plain buttons get a translucent fill, prominent
// ones an opaque one.
void IdentityTest::buttonColours_data()
{
    QTest::addColumn<bool>("onDark");
    QTest::addColumn<bool>("prominent");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("label");
    QTest::newRow("dark, prominent") << true << true << Zarvik::bleuTresClair() << Zarvik::bleu();
    QTest::newRow("dark, plain") << true << false << rgba(255, 255, 255, 0.14) << QColor(Qt::white);
    QTest::newRow("light, prominent") << false << true << Zarvik::bleu() << QColor(Qt::white);
    // 9, 59, 114 is #093b72, the blue of Zarvik::bleu(), here at 8 % opacity. If that token
    // changes, this row has to follow by hand.
    QTest::newRow("light, plain") << false << false << rgba(9, 59, 114, 0.08) << Zarvik::bleu();
}

void IdentityTest::buttonColours()
{
    QFETCH(bool, onDark);
    QFETCH(bool, prominent);
    QFETCH(QColor, fill);
    QFETCH(QColor, label);
    // The braces take prominent first and onDark second, the reverse of the column order. Both are
    // bool, so swapping them would still compile.
    const ZarvikButtonStyle style{prominent, onDark};
    // Compared as 8-bit rgba() values: QColor keeps 16 bits per channel, and two colours that draw
    // alike can differ there when one alpha came from a fraction and the other from a byte. The
    // style and the free functions must give the same answer.
    QCOMPARE(style.fill().rgba(), fill.rgba());
    QCOMPARE(style.label().rgba(), label.rgba());
    QCOMPARE(Zarvik::buttonFill(prominent, onDark).rgba(), fill.rgba());
    QCOMPARE(Zarvik::buttonLabel(prominent, onDark).rgba(), label.rgba());
}

void IdentityTest::buttonOpacity_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<qreal>("opacity");
    QTest::newRow("enabled") << true << false << 1.0;
    QTest::newRow("pressed") << true << true << 0.85;
    QTest::newRow("disabled") << false << false << 0.45;
    // Disabled wins over pressed and the two factors don't multiply: 0.45, not 0.45 × 0.85 =
    // 0.3825.
    QTest::newRow("disabled and pressed") << false << true << 0.45;
}

void IdentityTest::buttonOpacity()
{
    QFETCH(bool, enabled);
    QFETCH(bool, pressed);
    QFETCH(qreal, opacity);
    QCOMPARE(ZarvikButtonStyle::opacity(enabled, pressed), opacity);
}

// Each glyph is seven strings of five characters, top row first, with # for a lit dot and . for an
// unlit one. À and É repeat the rows of A and E exactly, because the accent is kept apart from the
// table and drawn on a line above.
void IdentityTest::glyphTable_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("A") << QStringLiteral("A") << QStringList{".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    QTest::newRow("À") << QStringLiteral("À") << QStringList{".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    QTest::newRow("B") << QStringLiteral("B") << QStringList{"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."};
    QTest::newRow("C") << QStringLiteral("C") << QStringList{".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."};
    QTest::newRow("D") << QStringLiteral("D") << QStringList{"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."};
    QTest::newRow("E") << QStringLiteral("E") << QStringList{"#####", "#....", "#....", "####.", "#....", "#....", "#####"};
    QTest::newRow("É") << QStringLiteral("É") << QStringList{"#####", "#....", "#....", "####.", "#....", "#....", "#####"};
    QTest::newRow("F") << QStringLiteral("F") << QStringList{"#####", "#....", "#....", "####.", "#....", "#....", "#...."};
    QTest::newRow("G") << QStringLiteral("G") << QStringList{".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."};
    QTest::newRow("H") << QStringLiteral("H") << QStringList{"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    QTest::newRow("I") << QStringLiteral("I") << QStringList{".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."};
    QTest::newRow("J") << QStringLiteral("J") << QStringList{"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."};
    QTest::newRow("K") << QStringLiteral("K") << QStringList{"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"};
    QTest::newRow("L") << QStringLiteral("L") << QStringList{"#....", "#....", "#....", "#....", "#....", "#....", "#####"};
    QTest::newRow("M") << QStringLiteral("M") << QStringList{"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"};
    QTest::newRow("N") << QStringLiteral("N") << QStringList{"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"};
    QTest::newRow("O") << QStringLiteral("O") << QStringList{".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."};
    QTest::newRow("P") << QStringLiteral("P") << QStringList{"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."};
    QTest::newRow("Q") << QStringLiteral("Q") << QStringList{".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"};
    QTest::newRow("R") << QStringLiteral("R") << QStringList{"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"};
    QTest::newRow("S") << QStringLiteral("S") << QStringList{".####", "#....", "#....", ".###.", "....#", "....#", "####."};
    QTest::newRow("T") << QStringLiteral("T") << QStringList{"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."};
    QTest::newRow("U") << QStringLiteral("U") << QStringList{"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."};
    QTest::newRow("V") << QStringLiteral("V") << QStringList{"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."};
    QTest::newRow("W") << QStringLiteral("W") << QStringList{"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"};
    QTest::newRow("X") << QStringLiteral("X") << QStringList{"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"};
    QTest::newRow("Y") << QStringLiteral("Y") << QStringList{"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."};
    QTest::newRow("Z") << QStringLiteral("Z") << QStringList{"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"};
    QTest::newRow("0") << QStringLiteral("0") << QStringList{".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."};
    QTest::newRow("1") << QStringLiteral("1") << QStringList{"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."};
    QTest::newRow("2") << QStringLiteral("2") << QStringList{".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"};
    QTest::newRow("3") << QStringLiteral("3") << QStringList{"####.", "....#", "....#", ".###.", "....#", "....#", "####."};
    QTest::newRow("4") << QStringLiteral("4") << QStringList{"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."};
    QTest::newRow("5") << QStringLiteral("5") << QStringList{"#####", "#....", "####.", "....#", "....#", "#...#", ".###."};
    QTest::newRow("6") << QStringLiteral("6") << QStringList{".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."};
    QTest::newRow("7") << QStringLiteral("7") << QStringList{"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."};
    QTest::newRow("8") << QStringLiteral("8") << QStringList{".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."};
    QTest::newRow("9") << QStringLiteral("9") << QStringList{".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."};
    QTest::newRow("colon") << QStringLiteral(":") << QStringList{".....", "..#..", ".....", ".....", ".....", "..#..", "....."};
    QTest::newRow("full stop") << QStringLiteral(".") << QStringList{".....", ".....", ".....", ".....", ".....", ".....", "..#.."};
    QTest::newRow("apostrophe") << QStringLiteral("'") << QStringList{"..#..", "..#..", ".....", ".....", ".....", ".....", "....."};
    QTest::newRow("hyphen-minus") << QStringLiteral("-") << QStringList{".....", ".....", ".....", ".###.", ".....", ".....", "....."};}

void IdentityTest::glyphTable()
{
    QFETCH(QString, character);
    QFETCH(QStringList, rows);
    // 26 letters, À, É, ten digits and four signs make 42, the number of rows above. A glyph added
    // to the table without a row here fails this check.
    QCOMPARE(DotMatrixGlyphs::table().size(), 42);
    const auto glyph = DotMatrixGlyphs::glyph(character.toUcs4().first());
    // On failure QVERIFY returns from the test, so the dereference below is reached only with a
    // glyph present.
    QVERIFY(glyph);
    QCOMPARE(*glyph, rows);
}

void IdentityTest::glyphLookup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("drawn");   // the characters after upper-casing
    QTest::addColumn<QString>("glyphs");  // per character: G has a glyph, _ blank
    QTest::newRow("lower case") << QStringLiteral("ok") << QStringLiteral("OK") << QStringLiteral("GG");
    QTest::newRow("é") << QStringLiteral("é") << QStringLiteral("É") << QStringLiteral("G");
    QTest::newRow("É") << QStringLiteral("É") << QStringLiteral("É") << QStringLiteral("G");
    // À has a glyph and Ç has none. A character without one is kept as a blank instead of being
    // dropped, so its place in the text is preserved.
    QTest::newRow("à and ç") << QStringLiteral("àç") << QStringLiteral("ÀÇ") << QStringLiteral("G_");
    QTest::newRow("space") << QStringLiteral("A B") << QStringLiteral("A B") << QStringLiteral("G_G");
    // One character becomes two here, so the number of cells comes from characters() and not from
    // the length of the typed text.
    QTest::newRow("full upper-casing") << QStringLiteral("ß") << QStringLiteral("SS") << QStringLiteral("GG");
    QTest::newRow("symbols") << QStringLiteral("1:2.'-?") << QStringLiteral("1:2.'-?") << QStringLiteral("GGGGGG_");
}

// Checks two steps in turn: characters() upper-cases the text into code points, then glyph() is
// asked for each, with an empty result standing for a blank.
void IdentityTest::glyphLookup()
{
    QFETCH(QString, text);
    QFETCH(QString, drawn);
    QFETCH(QString, glyphs);
    const QList<char32_t> characters = DotMatrixGlyphs::characters(text);
    QCOMPARE(QString::fromUcs4(characters.constData(), characters.size()), drawn);
    QString found;
    for (const char32_t c : characters)
        found += DotMatrixGlyphs::glyph(c) ? u'G' : u'_';
    QCOMPARE(found, glyphs);
    // Applies to the two rows that yield a lone É. The accent is a single row with its dot in
    // column 3, the position accentedCapitalIsFullHeight() expects.
    if (drawn == QStringLiteral("É"))
        QCOMPARE(DotMatrixGlyphs::accent(U'É'), std::optional<QString>("...#."));
}

// The pitch, from one dot's left edge to the next, is 1.45 times the dot. A character takes 5
// columns plus 1 of spacing, with none after the last, so n characters span 6n − 2 pitches plus
// one dot. Two letters at 2.6 are 10 × 3.77 + 2.6 = 40.3 wide.
void IdentityTest::dotMatrixSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("dot");
    QTest::addColumn<QSizeF>("size");
    const qreal p = 1.45 * 2.6;
    // One line for the accents above the 7 rows, with or without accents.
    QTest::newRow("two letters") << QStringLiteral("ok") << 2.6 << QSizeF(p * 10 + 2.6, p * 7 + 2.6);
    QTest::newRow("one letter") << QStringLiteral("A") << 4.0 << QSizeF(5.8 * 4 + 4, 5.8 * 7 + 4);
    // Three characters, two of them blank, still take 6 × 3 − 2 = 16 pitches: 2.9 × 16 + 2 = 48.4.
    QTest::newRow("blank characters count") << QStringLiteral("à ç") << 2.0 << QSizeF(2.9 * 16 + 2, 2.9 * 7 + 2);
    // The width formula would go negative for no characters, so the expected width is 0. The
    // height stays that of a full line, so a layout doesn't jump when the text empties.
    QTest::newRow("empty") << QString() << 2.6 << QSizeF(0, p * 7 + 2.6);
}

void IdentityTest::dotMatrixSize()
{
    QFETCH(QString, text);
    QFETCH(qreal, dot);
    QFETCH(QSizeF, size);
    // size() takes a count of characters and not a text, so the upper-casing has to happen first.
    const QSizeF actual = DotMatrixLayout::size(DotMatrixGlyphs::characters(text).size(), dot);
    QVERIFY2(qAbs(actual.width() - size.width()) < 1e-9 && qAbs(actual.height() - size.height()) < 1e-9,
             qPrintable(QStringLiteral("%1 × %2").arg(actual.width()).arg(actual.height())));
}

void IdentityTest::dotMatrixDots()
{
    // "A B": two full 5 × 7 grids, nothing at all in the space's 6 columns.
    const qreal dot = 2;
    const qreal p = 2.9;
    // dots() is given the text itself, in lower case, and must upper-case it as characters() does.
    const QList<DotMatrixLayout::Dot> dots = DotMatrixLayout::dots(QStringLiteral("a b"), dot);
    // 35 dots for each of the two letters: unlit dots are listed too, since they are drawn
    // faintly.
    QCOMPARE(dots.size(), 70);
    int lit = 0;
    for (const auto &d : dots) {
        // Positions are multiples of the pitch in floating point; rounding recovers the whole
        // column number.
        const int column = qRound(d.topLeft.x() / p);
        // A fills columns 0 to 4 and B starts at 12. In between lie the spacing column 5, the
        // space's own 6 to 10 and the spacing column 11, all of which must be empty.
        QVERIFY2(column < 5 || column >= 12, "a dot in the space's cell");
        lit += d.lit ? 1 : 0;
    }
    // Row by row, A has 3 + 2 + 2 + 5 + 2 + 2 + 2 = 18 lit dots and B has 4 + 2 + 2 + 4 + 2 + 2 +
    // 4 = 20.
    QCOMPARE(lit, 18 + 20); // A, then B
    // A's first row ".###.", below the accents' line: the first dot unlit,
    // the second lit one pitch right.
    QCOMPARE(dots.at(0).topLeft, QPointF(0, p));
    QVERIFY(!dots.at(0).lit);
    QCOMPARE(dots.at(1).topLeft, QPointF(p, p));
    QVERIFY(dots.at(1).lit);
    // Dots are listed character by character, so index 35 is the first one after A's 35.
    QCOMPARE(dots.at(35).topLeft, QPointF(p * 12, p)); // B starts at column 12
}

void IdentityTest::accentedCapitalIsFullHeight()
{
    // « É », typed as é or É, is « E » dot for dot, as tall as the letters
    // beside it, and its accent one lit dot above the capitals' line.
    const qreal dot = 2;
    const qreal p = 2.9;
    const QList<DotMatrixLayout::Dot> e = DotMatrixLayout::dots(QStringLiteral("E"), dot);
    for (const QString &text : {QStringLiteral("É"), QStringLiteral("é")}) {
        QList<DotMatrixLayout::Dot> accented = DotMatrixLayout::dots(text, dot);
        // Only the accent's lit dot is added, 36 against 35; the four unlit places of its row are
        // left out.
        QCOMPARE(accented.size(), e.size() + 1);
        // The accent comes first in the list. Taking it off leaves the letter's dots at the same
        // indices as those of the plain E.
        const DotMatrixLayout::Dot accent = accented.takeFirst();
        QVERIFY(accent.lit);
        // Column 3 of the top line, at height 0, while the letter itself begins one pitch lower.
        QCOMPARE(accent.topLeft, QPointF(p * 3, 0));
        for (qsizetype i = 0; i < e.size(); ++i) {
            QCOMPARE(accented.at(i).topLeft, e.at(i).topLeft);
            QCOMPARE(accented.at(i).lit, e.at(i).lit);
        }
    }
    QCOMPARE(e.first().topLeft.y(), p); // the capitals' top row, under the accents' line
    QVERIFY(e.first().lit);
}

void IdentityTest::sparkBodyFitsItsRectangle()
{
    const QRectF box(0, 0, 100, 60);
    // Half of this width, 4.2, is the inset used for the bare star at the end of this test.
    QCOMPARE(SparkBody::strokeWidth(box), 8.4);
    const QPainterPath body = SparkBody{}.path(box);
    const QRectF bounds = body.boundingRect();
    QVERIFY2(qAbs(bounds.left()) < 0.05 && qAbs(bounds.top()) < 0.05 && qAbs(bounds.right() - 100) < 0.05
                 && qAbs(bounds.bottom() - 60) < 0.05,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(bounds.left()).arg(bounds.top()).arg(bounds.right()).arg(bounds.bottom())));
    // The four rounded tips reach the middles of the edges; the corners stay empty.
    for (const QPointF &tip : {QPointF(50, 0.3), QPointF(99.7, 30), QPointF(50, 59.7), QPointF(0.3, 30)})
        QVERIFY2(body.contains(tip), qPrintable(QStringLiteral("tip %1,%2").arg(tip.x()).arg(tip.y())));
    // The corners must be empty because the bounding rectangle alone can't tell the star from a
    // filled box.
    for (const QPointF &corner : {QPointF(5, 5), QPointF(95, 5), QPointF(95, 55), QPointF(5, 55)})
        QVERIFY(!body.contains(corner));
    // Rounded, not pointed: just beside the top tip is still inside.
    QVERIFY(body.contains(QPointF(47, 1.5)));
    // The contrast to the check above: the bare star, inset by half the stroke, doesn't contain a
    // point 3 left of its tip and 1.3 below the top of its box. A body that merely returned this
    // shape would fail the rounded-tip check.
    QVERIFY(!SparkShape{0.3}.path(box.adjusted(4.2, 4.2, -4.2, -4.2)).contains(QPointF(47, 5.5)));
}

// Compares areas with the diamond joining the middles of the edges, which covers 5,000 of the
// 10,000 square units. Limits of 6,000 and 4,000 leave far more room than the error of the grid
// count.
void IdentityTest::sparkShapePinch()
{
    const QRectF box(0, 0, 100, 100);
    const qreal bulging = area(SparkShape{1}.path(box), box);
    const qreal star = area(SparkShape{0.3}.path(box), box);
    // pinch 1: a rounded square, more than the inscribed diamond (half the box);
    // pinch 0.3: a concave star, less than the diamond.
    QVERIFY2(bulging > 0.6 * 100 * 100, qPrintable(QString::number(bulging)));
    QVERIFY2(star < 0.4 * 100 * 100, qPrintable(QString::number(star)));
    // (75, 25) lies exactly on the diamond's edge, 25 + 25 = 50 from the centre, so containing it
    // means the side bulges outwards.
    QVERIFY(SparkShape{1}.path(box).contains(QPointF(75, 25)));
    // (70, 30) is within the diamond, 20 + 20 = 40 from the centre, so missing it means the side
    // curves inwards.
    QVERIFY(!SparkShape{0.3}.path(box).contains(QPointF(70, 30)));
}

void IdentityTest::continuousCorners()
{
    const QRectF box(0, 0, 120, 36);
    const QPainterPath continuous = continuousRoundedRect(box, 10);
    const QRectF bounds = continuous.boundingRect();
    // The corners may be cut, but the path must still touch all four sides of the box.
    QVERIFY(qAbs(bounds.width() - 120) < 0.01 && qAbs(bounds.height() - 36) < 0.01);
    // Edges straight up to the corners' reach, the corners themselves cut.
    for (const QPointF &inside : {QPointF(60, 0.2), QPointF(60, 35.8), QPointF(0.2, 18), QPointF(119.8, 18),
                                  QPointF(16, 0.2), QPointF(3.5, 3.5)})
        QVERIFY2(continuous.contains(inside), qPrintable(QStringLiteral("%1,%2").arg(inside.x()).arg(inside.y())));
    // With radius 10 a corner circle is centred on (10, 10). The point (2, 2) is about 11.3 away,
    // outside, while (3.5, 3.5) in the list above is about 9.2 away, inside.
    for (const QPointF &outside : {QPointF(0.5, 0.5), QPointF(119.5, 35.5), QPointF(2, 2), QPointF(6, 0.3)})
        QVERIFY2(!continuous.contains(outside), qPrintable(QStringLiteral("%1,%2").arg(outside.x()).arg(outside.y())));
    // Too little room for the eased corner: a capsule.
    QCOMPARE(continuousRoundedRect(QRectF(0, 0, 20, 40), 10).boundingRect(), QRectF(0, 0, 20, 40));
    // A null rectangle gives an empty path even though a radius is asked for.
    QVERIFY(continuousRoundedRect(QRectF(), 10).isEmpty());
}

// Even at 20 pixels the square is ten deviations wide and the probed points are about five from
// the neighbouring sides, so only one edge affects each value and the single-edge formula holds.
void IdentityTest::softMaskBlur_data()
{
    QTest::addColumn<qreal>("deviation");
    QTest::newRow("1.5 pixels") << 1.5;
    QTest::newRow("6 pixels") << 6.0;
    QTest::newRow("20 pixels") << 20.0;
}

void IdentityTest::softMaskBlur()
{
    // A square from 100 to 300 on a 400 × 400 canvas, blurred: across each
    // side, at its middle, the profile of a Gaussian edge (half at the edge,
    // 16 % one deviation out, 84 % one deviation in), the same on all four.
    QFETCH(qreal, deviation);
    QPainterPath square;
    square.addRect(100, 100, 200, 200);
    // The mask is asked for with a margin of reach(deviation), room for the blur to spread beyond
    // the square. Without it the probes outside the edge would have no pixels to read.
    SoftMask::Mask mask = SoftMask::of(square, {}, QRect(0, 0, 400, 400), SoftMask::reach(deviation));
    // Works in place, so the probes below read the blurred alpha.
    SoftMask::blur(mask, deviation);
    // Turns canvas coordinates into mask coordinates by subtracting mask.at, as the mask needn't
    // start at the canvas origin. Nothing checks the range, so the probes must stay within the
    // mask.
    const auto at = [&](int x, int y) { return int(mask.alpha.constScanLine(y - mask.at.y())[x - mask.at.x()]); };
    for (const int i : {qRound(100 - deviation), 100, qRound(100 + deviation)}) {
        // Pixel i's centre lies this far inside the left side; its mirror
        // 399 − i as far inside the right one, and so for top and bottom.
        const qreal inside = i + 0.5 - 100;
        // Half of erfc(−x / (σ√2)) is the share of the Gaussian lying on the inner side of the
        // edge. With deviation 6 and pixel 100, inside is 0.5, the share about 0.533 and the
        // expected alpha 136.
        const int expected = qRound(255 * 0.5 * std::erfc(-inside / (deviation * M_SQRT2)));
        for (const int got : {at(i, 200), at(399 - i, 200), at(200, i), at(200, 399 - i)}) {
            // A tolerance of 8 levels in 255, about 3 %, lets the blur approximate the Gaussian
            // without letting it have a visibly different width.
            QVERIFY2(qAbs(got - expected) <= 8,
                     qPrintable(QStringLiteral("pixel %1: %2, not %3").arg(i).arg(got).arg(expected)));
        }
    }
}

void IdentityTest::fontsRegisterFromTheirFolder()
{
    const QStringList registered = Zarvik::registerFonts();
    // Only Unbounded decides whether to skip. If it is there and Inter isn't, the comparison below
    // fails instead.
    if (!registered.contains(QStringLiteral("Unbounded")))
        QSKIP("The fonts are not in place: run scripts/setup.d/fonts");
    QCOMPARE(registered, (QStringList{QStringLiteral("Unbounded"), QStringLiteral("Inter")}));
    QFont display(Zarvik::displayFamily(), 20, QFont::Bold);
    // QFontInfo tells which font was really matched, whereas QFont::family() would just repeat the
    // request and hide a substitution.
    QCOMPARE(QFontInfo(display).family(), QStringLiteral("Unbounded"));
    QVERIFY(QFontInfo(display).bold());
    QFont text(Zarvik::textFamily(), 14, QFont::DemiBold);
    QCOMPARE(QFontInfo(text).family(), QStringLiteral("Inter"));
}

void IdentityTest::missingFontFamilyIsSkipped()
{
    QTemporaryDir onlyInter;
    QTemporaryDir empty;
    // The font is taken from the first search folder only; if it isn't there the test skips,
    // whatever the later folders hold.
    const QString source = Zarvik::fontFolders().first() + QStringLiteral("/Inter-Regular.otf");
    if (!QFile::exists(source))
        QSKIP("The fonts are not in place: run scripts/setup.d/fonts");
    QVERIFY(QFile::copy(source, onlyInter.filePath(QStringLiteral("Inter-Regular.otf"))));
    // The folder has no Unbounded, so the result names Inter alone: a missing family shortens the
    // list and doesn't stop the rest.
    QCOMPARE(Zarvik::registerFonts({onlyInter.path()}), QStringList{QStringLiteral("Inter")});
    // A later folder serves a family the first one lacks.
    QCOMPARE(Zarvik::registerFonts({empty.path(), onlyInter.path()}), QStringList{QStringLiteral("Inter")});
    // An empty folder and one that doesn't exist both add nothing. The list stays empty although
    // Inter was registered by the calls above, so it reports what these folders supplied.
    QCOMPARE(Zarvik::registerFonts({empty.path(), QStringLiteral("/nonexistent")}), QStringList());
}

void IdentityTest::reduceMotionFromXSettings()
{
    // The wanted setting comes second, behind a string whose name and text both need padding, so
    // the reader has to step over that record correctly to find it.
    const QByteArray off = xsettings({{"Net/ThemeName", QByteArray("Adwaita")}, {"Gtk/EnableAnimations", 0u}});
    const QByteArray on = xsettings({{"Gtk/EnableAnimations", 1u}, {"Net/CursorBlink", 1u}});
    QCOMPARE(Motion::enableAnimationsFromXSettings(off), std::optional<bool>(false));
    QCOMPARE(Motion::enableAnimationsFromXSettings(on), std::optional<bool>(true));
    // A setting that isn't there gives no value, which differs from false: the desktop has
    // expressed no wish.
    QCOMPARE(Motion::enableAnimationsFromXSettings(xsettings({{"Net/CursorBlink", 1u}})), std::nullopt);
    // Six bytes less remove the whole 4-byte value and half of the serial before it. The name is
    // still complete, so the reader must check the remaining length and not just find the name.
    QCOMPARE(Motion::enableAnimationsFromXSettings(off.left(off.size() - 6)), std::nullopt);
    QCOMPARE(Motion::enableAnimationsFromXSettings(QByteArray()), std::nullopt);

    // The variable speaks of reduced motion, the opposite sense of the animation setting above: 1
    // means reduced, 0 means not.
    qputenv("TESSARY_REDUCE_MOTION", "1");
    QVERIFY(Motion::readReduced());
    qputenv("TESSARY_REDUCE_MOTION", "0");
    QVERIFY(!Motion::readReduced());
    // Removed again because the environment belongs to the process and would affect later reads of
    // the preference.
    qunsetenv("TESSARY_REDUCE_MOTION");
}

QTEST_MAIN(IdentityTest)

#include "tst_identity.moc"
