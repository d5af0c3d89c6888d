/*
 * Paints a rounded rectangle, filled and optionally bordered, and a blurred shadow of such a
 * shape. Both items build their outline with continuousRoundedRect, so equal boxes and radii give
 * matching edges. Their setters go through set(), which emits changed() only for a new value; the
 * constructor ties that signal to update(), so it both notifies and schedules the repaint.
 */
#include "Shapes.h"

#include "SoftMask.h"
#include "SparkGeometry.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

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
    Q_EMIT changed();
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
    // A single valid end is not enough for a gradient: the flat colour is used instead.
    if (m_gradientTop.isValid() && m_gradientBottom.isValid()) {
        QLinearGradient gradient(box.topLeft(), box.bottomLeft());
        gradient.setColorAt(0, m_gradientTop);
        gradient.setColorAt(1, m_gradientBottom);
        painter->fillPath(outline, gradient);
    } else {
        painter->fillPath(outline, m_color);
    }
    // The width test matters because Qt draws a pen of width 0 as a one-pixel line, not as
    // nothing.
    if (m_borderWidth > 0 && m_borderColor.alpha() > 0) {
        // Inside the outline: the same shape inset by half the line width.
        const qreal half = m_borderWidth / 2;
        // A stroke is centred on its path. With width 2 and radius 12, the path is inset by 1 with
        // radius 11, and the line's outer edge falls back on the box.
        const QPainterPath inner = continuousRoundedRect(box.adjusted(half, half, -half, -half), m_radius - half);
        painter->strokePath(inner, QPen(m_borderColor, m_borderWidth));
    }
}

ContinuousShadow::ContinuousShadow(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &ContinuousShadow::changed, this, [this] { update(); });
}

template <typename T> void ContinuousShadow::set(T &member, const T &value)
{
    if (member == value)
        return;
    member = value;
    Q_EMIT changed();
}

void ContinuousShadow::setShape(const QRectF &shape) { set(m_shape, shape); }
void ContinuousShadow::setRadius(qreal radius) { set(m_radius, radius); }
void ContinuousShadow::setBlur(qreal blur) { set(m_blur, blur); }
void ContinuousShadow::setColor(const QColor &color) { set(m_color, color); }

// The image covers the item's own area only, so the item must extend beyond `m_shape` for the blur
// to fade out uncut.
void ContinuousShadow::paint(QPainter *painter)
{
    const qreal ratio = SoftMask::pixelsPerPoint(*painter);
    // Rounded up so that a fractional last pixel is kept: 100.5 points at ratio 1.5 are 150.75
    // pixels, hence 151.
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    // The mask is measured in device pixels, so the deviation is scaled to match.
    const qreal deviation = ratio * SoftMask::deviation(m_blur);
    SoftMask::Mask mask = SoftMask::of(continuousRoundedRect(m_shape, m_radius), QTransform::fromScale(ratio, ratio),
                                       QRect(QPoint(), pixels), SoftMask::reach(deviation));
    SoftMask::blur(mask, deviation);
    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it must be cleared before anything is blended
    // onto it.
    shadow.fill(Qt::transparent);
    QPainter onShadow(&shadow);
    SoftMask::lay(onShadow, mask, m_color);
    onShadow.end();
    painter->drawImage(QRectF(0, 0, width(), height()), shadow);
}

} // namespace Tessary
