#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Tessary {

// The mascot, painted on the CPU into one picture: a glossy four-pointed star
// (SparkBody) of side `size` in `color` with two inner shadows, a radial sheen,
// a highlight, a glint and a reflection, all clipped to the body, a soft ink
// drop shadow, and two eyes with their own inner and drop shadows. The
// shadows spill past the star's square, so the item is `bleed` larger on each
// side (its implicit size); centre it on the square. Painted again only when
// the size, the colour or the pixel density changes: scaling the item (the
// breathing) scales the picture.
class SparkPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal bleed READ bleed NOTIFY sizeChanged)
public:
    explicit SparkPicture(QQuickItem *parent = nullptr);

    qreal size() const { return m_size; }
    void setSize(qreal size);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // Points past the star's square on each side, whole so that centring
    // keeps the star on its square.
    qreal bleed() const { return bleedFor(m_size); }
    static qreal bleedFor(qreal size);

    // The picture of a mascot of side `size` points at `ratio` pixels per
    // point: (size + 2 × bleed) × ratio pixels square, premultiplied.
    static QImage draw(qreal size, const QColor &color, qreal ratio);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sizeChanged();
    void colorChanged();

private:
    qreal m_size = 120;
    QColor m_color = Qt::black;
    QImage m_picture; // the last one drawn
    qreal m_pictureRatio = 0;
    qreal m_pictureSize = 0;
    QColor m_pictureColor;
};

} // namespace Tessary
