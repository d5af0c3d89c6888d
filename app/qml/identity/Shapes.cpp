#include "Shapes.h"

#include "SparkGeometry.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace Tessary {

ContinuousRectangle::ContinuousRectangle(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &ContinuousRectangle::changed, this, [this] { update(); });
}

template <typename T> void ContinuousRectangle::set(T &member, const T &value)
{
    if (member == value)
        return;
    member = value;
    emit changed();
}

void ContinuousRectangle::setRadius(qreal radius) { set(m_radius, radius); }
void ContinuousRectangle::setColor(const QColor &color) { set(m_color, color); }
void ContinuousRectangle::setGradientTop(const QColor &color) { set(m_gradientTop, color); }
void ContinuousRectangle::setGradientBottom(const QColor &color) { set(m_gradientBottom, color); }
void ContinuousRectangle::setBorderColor(const QColor &color) { set(m_borderColor, color); }
void ContinuousRectangle::setBorderWidth(qreal width) { set(m_borderWidth, width); }

void ContinuousRectangle::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), height());
    const QPainterPath outline = continuousRoundedRect(box, m_radius);
    if (m_gradientTop.isValid() && m_gradientBottom.isValid()) {
        QLinearGradient gradient(box.topLeft(), box.bottomLeft());
        gradient.setColorAt(0, m_gradientTop);
        gradient.setColorAt(1, m_gradientBottom);
        painter->fillPath(outline, gradient);
    } else {
        painter->fillPath(outline, m_color);
    }
    if (m_borderWidth > 0 && m_borderColor.alpha() > 0) {
        // Inside the outline: the same shape inset by half the line width.
        const qreal half = m_borderWidth / 2;
        const QPainterPath inner = continuousRoundedRect(box.adjusted(half, half, -half, -half), m_radius - half);
        painter->strokePath(inner, QPen(m_borderColor, m_borderWidth));
    }
}

SparkBodyShape::SparkBodyShape(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &SparkBodyShape::changed, this, [this] { update(); });
}

void SparkBodyShape::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit changed();
}

void SparkBodyShape::setGlossy(bool glossy)
{
    if (m_glossy == glossy)
        return;
    m_glossy = glossy;
    emit changed();
}

void SparkBodyShape::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), height());
    const QPainterPath body = SparkBody{}.path(box);
    if (!m_glossy) {
        painter->fillPath(body, m_color);
        return;
    }
    const qreal side = std::min(box.width(), box.height());
    QRadialGradient sheen(QPointF(0.38 * box.width(), 0.3 * box.height()), 0.6 * side);
    sheen.setColorAt(0, QColor(255, 255, 255, qRound(0.34 * 255)));
    sheen.setColorAt(0.45, QColor(255, 255, 255, qRound(0.08 * 255)));
    sheen.setColorAt(1, QColor(0, 0, 0, qRound(0.22 * 255)));
    painter->fillPath(body, sheen);
}

} // namespace Tessary
