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

signals:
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

// The mascot's body outline (SparkBody) filling the item, either flat in
// `color` or, when `glossy`, with the body's radial sheen: white 0.34 at the
// unit point (0.38, 0.3), white 0.08 at 0.45, black 0.22 at a radius of 0.6 ×
// the item's shorter side.
class SparkBodyShape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(bool glossy READ glossy WRITE setGlossy NOTIFY changed)
public:
    explicit SparkBodyShape(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool glossy() const { return m_glossy; }
    void setGlossy(bool glossy);

    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QColor m_color = Qt::black;
    bool m_glossy = false;
};

} // namespace Tessary
