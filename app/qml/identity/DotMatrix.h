#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessary {

// The 5 × 7 dot-matrix lettering: 42 glyphs (A–Z, À, É, 0–9, colon, full
// stop, apostrophe, hyphen-minus), each 7 rows of 5 cells, "#" lit and "."
// unlit. An accented capital is its letter's glyph, as tall as the other
// capitals, with its accent in a line of its own above the letters: « É »
// reads as an upper-case É, never as a small « é » squeezed under its accent.
namespace DotMatrixGlyphs {

using Glyph = QStringList; // 7 rows, top to bottom

const QHash<char32_t, Glyph> &table();
std::optional<Glyph> glyph(char32_t character);
// The row of 5 cells drawn above `character`'s glyph, for an accented capital.
std::optional<QString> accent(char32_t character);
// The characters drawn for `text`: full Unicode upper-casing, one entry per
// code point ("é" → "É", "ß" → "SS").
QList<char32_t> characters(const QString &text);

} // namespace DotMatrixGlyphs

// Where the dots go: pitch p = 1.45 × dot, 6 columns per character (5 dots and
// a gap), the accents' line (lit dots only) then the glyphs' 7 rows. Width
// p × (6n − 2) + dot, height p × 7 + dot, whatever the text, so words with
// and without accents line up; an empty text is zero wide and keeps that
// height.
namespace DotMatrixLayout {

qreal pitch(qreal dot);
QSizeF size(qsizetype characters, qreal dot);

struct Dot {
    QPointF topLeft; // of the dot's bounding square, side `dot`
    bool lit = false;
};
QList<Dot> dots(const QString &text, qreal dot);

inline constexpr qreal unlitOpacity = 0.1;

} // namespace DotMatrixLayout

// Paints DotMatrixLayout::dots in one pass (the QML type DotMatrixText wraps
// it and gives it its accessibility name). Its implicit size is the layout's.
class DotMatrixPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal dot READ dot WRITE setDot NOTIFY dotChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit DotMatrixPainter(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    qreal dot() const { return m_dot; }
    void setDot(qreal dot);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();
    void dotChanged();
    void colorChanged();

private:
    void relayout();

    QString m_text;
    qreal m_dot = 2.6;
    QColor m_color = Qt::black;
};

} // namespace Tessary
