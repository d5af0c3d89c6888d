#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Tessary {

// A rounded rectangle with continuous corners (continuousRoundedRect), filled
// with `color` or, when both gradient ends are set, a vertical gradient from
// `gradientTop` to `gradientBottom`, with an optional border drawn inside the
// outline. Painted at the window's pixel density.
class ContinuousRectangle : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(QColor gradientTop READ gradientTop WRITE setGradientTop NOTIFY changed)
    Q_PROPERTY(QColor gradientBottom READ gradientBottom WRITE setGradientBottom NOTIFY changed)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY changed)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY changed)
public:
    explicit ContinuousRectangle(QQuickItem *parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor gradientTop() const { return m_gradientTop; }
    void setGradientTop(const QColor &color);
    QColor gradientBottom() const { return m_gradientBottom; }
    void setGradientBottom(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    template <typename T> void set(T &member, const T &value);

    qreal m_radius = 0;
    QColor m_color = Qt::white;
    QColor m_gradientTop;
    QColor m_gradientBottom;
    QColor m_borderColor = Qt::transparent;
    qreal m_borderWidth = 0;
};

// The soft shadow of a continuous-corner rectangle: `shape` (in this item's
// points, corner radius `radius`) filled in `color` and blurred by `blur`
// (the design's blur radius, in points). The item leaves room around the
// shape for the blur to fade; draw the rectangle itself above it.
class ContinuousShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QRectF shape READ shape WRITE setShape NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
public:
    explicit ContinuousShadow(QQuickItem *parent = nullptr);

    QRectF shape() const { return m_shape; }
    void setShape(const QRectF &shape);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    template <typename T> void set(T &member, const T &value);

    QRectF m_shape;
    qreal m_radius = 0;
    qreal m_blur = 0;
    QColor m_color = Qt::black;
};

} // namespace Tessary
