/*
 * Turns text into a grid of lit and unlit dots and paints it. The text becomes a list of
 * upper-case code points, each looked up in a table of patterns; the layout functions turn the
 * patterns into positions, and the painter item draws one ellipse per dot. Size and positions both
 * count the same character list, so a character without a glyph, such as a space, draws nothing
 * but keeps its six columns. Changes of text or dot size go through relayout(), while a change of
 * colour only repaints.
 */
#include "DotMatrix.h"

#include <QPainter>

namespace Tessary {

namespace DotMatrixGlyphs {

// Built by the lambda on the first call and kept until the program ends, so the reference can be
// held. C++ runs the initialiser of a local static once, even with concurrent callers.
const QHash<char32_t, Glyph> &table()
{
    static const QHash<char32_t, Glyph> glyphs = [] {
        // The rows are stored unchecked. dots() indexes 7 rows of 5 cells, so a glyph of any other
        // shape would be read out of range.
        const auto g = [](std::initializer_list<const char *> rows) {
            Glyph glyph;
            for (const char *row : rows)
                glyph << QString::fromLatin1(row);
            return glyph;
        };
        QHash<char32_t, Glyph> t;
        t.insert(U'A', g({".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}));
        t.insert(U'B', g({"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}));
        t.insert(U'C', g({".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}));
        t.insert(U'D', g({"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}));
        t.insert(U'E', g({"#####", "#....", "#....", "####.", "#....", "#....", "#####"}));
        t.insert(U'F', g({"#####", "#....", "#....", "####.", "#....", "#....", "#...."}));
        t.insert(U'G', g({".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."}));
        t.insert(U'H', g({"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}));
        t.insert(U'I', g({".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}));
        t.insert(U'J', g({"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}));
        t.insert(U'K', g({"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}));
        t.insert(U'L', g({"#....", "#....", "#....", "#....", "#....", "#....", "#####"}));
        t.insert(U'M', g({"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}));
        t.insert(U'N', g({"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}));
        t.insert(U'O', g({".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}));
        t.insert(U'P', g({"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}));
        t.insert(U'Q', g({".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}));
        t.insert(U'R', g({"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}));
        t.insert(U'S', g({".####", "#....", "#....", ".###.", "....#", "....#", "####."}));
        t.insert(U'T', g({"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}));
        t.insert(U'U', g({"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}));
        t.insert(U'V', g({"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}));
        t.insert(U'W', g({"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}));
        t.insert(U'X', g({"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}));
        t.insert(U'Y', g({"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}));
        t.insert(U'Z', g({"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}));
        t.insert(U'0', g({".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}));
        t.insert(U'1', g({"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}));
        t.insert(U'2', g({".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}));
        t.insert(U'3', g({"####.", "....#", "....#", ".###.", "....#", "....#", "####."}));
        t.insert(U'4', g({"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}));
        t.insert(U'5', g({"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}));
        t.insert(U'6', g({".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}));
        t.insert(U'7', g({"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}));
        t.insert(U'8', g({".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}));
        t.insert(U'9', g({".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}));
        t.insert(U':', g({".....", "..#..", ".....", ".....", ".....", "..#..", "....."}));
        t.insert(U'.', g({".....", ".....", ".....", ".....", ".....", ".....", "..#.."}));
        t.insert(U'\'', g({"..#..", "..#..", ".....", ".....", ".....", ".....", "....."}));
        t.insert(U'-', g({".....", ".....", ".....", ".###.", ".....", ".....", "....."}));
        // Accented capitals: their letter, full height (the accent goes above).
        t.insert(U'À', t.value(U'A'));
        // Copies the pattern already in the table, so the plain letters have to be inserted first:
        // value() gives an empty glyph for an absent key.
        t.insert(U'É', t.value(U'E'));
        return t;
    }();
    return glyphs;
}

// The lookup is exact and knows no lower-case letters; pass text through characters() first.
std::optional<Glyph> glyph(char32_t character)
{
    const auto &t = table();
    const auto found = t.constFind(character);
    if (found == t.constEnd())
        return std::nullopt;
    return *found;
}

// A new accented capital needs an entry here and one in table(): without this one it is drawn as
// its bare letter, without the other it is not drawn at all.
std::optional<QString> accent(char32_t character)
{
    switch (character) {
    case U'À':
        return QStringLiteral(".#...");
    case U'É':
        return QStringLiteral("...#.");
    default:
        return std::nullopt;
    }
}

QList<char32_t> characters(const QString &text)
{
    QList<char32_t> result;
    // Upper-casing comes first because it can lengthen the text; toUcs4() then joins surrogate
    // pairs, so a character outside the basic plane takes one place and not two.
    for (const char32_t c : text.toUpper().toUcs4())
        result << c;
    return result;
}

} // namespace DotMatrixGlyphs

namespace DotMatrixLayout {

// Distance between the left edges of neighbouring dots, which leaves a gap of 0.45 dot between
// them.
qreal pitch(qreal dot)
{
    return 1.45 * dot;
}

QSizeF size(qsizetype characters, qreal dot)
{
    const qreal p = pitch(dot);
    const qreal height = p * 7 + dot;
    // The width formula would go negative for no characters: −2 pitches plus one dot.
    if (characters <= 0)
        return {0, height};
    // The last column has index 6(n − 1) + 4 = 6n − 2, and its dot adds its own width. With dot
    // 2.6 the pitch is 3.77, so two characters are 3.77 × 10 + 2.6 = 40.3 wide.
    return {p * qreal(6 * characters - 2) + dot, height};
}

QList<Dot> dots(const QString &text, qreal dot)
{
    const qreal p = pitch(dot);
    QList<Dot> result;
    const QList<char32_t> characters = DotMatrixGlyphs::characters(text);
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const auto glyph = DotMatrixGlyphs::glyph(characters.at(i));
        // Skipping leaves `i` counting, so the following characters keep their places.
        if (!glyph)
            continue;
        if (const std::optional<QString> above = DotMatrixGlyphs::accent(characters.at(i))) {
            for (int c = 0; c < 5; ++c) {
                if (above->at(c) == u'#')
                    result.append({QPointF(p * qreal(6 * i + c), 0), true});
            }
        }
        // Row 0 belongs to the accents, hence r + 1. For the second character (i = 1), cell c = 2
        // of row r = 3 lands at x = 8 pitches, y = 4 pitches.
        for (int r = 0; r < 7; ++r) {
            for (int c = 0; c < 5; ++c)
                result.append({QPointF(p * qreal(6 * i + c), p * (r + 1)), glyph->at(r).at(c) == u'#'});
        }
    }
    return result;
}

} // namespace DotMatrixLayout

DotMatrixPainter::DotMatrixPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    relayout();
}

void DotMatrixPainter::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    // The layout is refreshed before the signal, so its handlers already see the new implicit
    // size.
    relayout();
    Q_EMIT textChanged();
}

void DotMatrixPainter::setDot(qreal dot)
{
    // The tolerance is relative, so rounding noise in a computed dot size causes no new layout.
    if (qFuzzyCompare(m_dot, dot))
        return;
    m_dot = dot;
    relayout();
    Q_EMIT dotChanged();
}

void DotMatrixPainter::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void DotMatrixPainter::relayout()
{
    // Counts the characters drawn, not the length of the text: "ß" takes two places.
    const QSizeF size = DotMatrixLayout::size(DotMatrixGlyphs::characters(m_text).size(), m_dot);
    setImplicitSize(size.width(), size.height());
    // Needed even when the size stays the same: another text of equal length changes no implicit
    // size but must be repainted.
    update();
}

void DotMatrixPainter::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // Centred in the space given, like the lettering's own frame.
    const QSizeF natural = DotMatrixLayout::size(DotMatrixGlyphs::characters(m_text).size(), m_dot);
    // The offset is negative when the item is smaller than the lettering, which then overflows
    // equally on both sides.
    painter->translate((width() - natural.width()) / 2, (height() - natural.height()) / 2);
    QColor unlit = m_color;
    // Scales the colour's own opacity instead of replacing it: a colour at 0.5 gives unlit dots at
    // 0.05.
    unlit.setAlphaF(m_color.alphaF() * float(DotMatrixLayout::unlitOpacity));
    for (const DotMatrixLayout::Dot &d : DotMatrixLayout::dots(m_text, m_dot)) {
        painter->setBrush(d.lit ? m_color : unlit);
        painter->drawEllipse(QRectF(d.topLeft, QSizeF(m_dot, m_dot)));
    }
}

} // namespace Tessary
