/*
 * Fills the notch outline over the item's whole bounds, which it stretches to while corners keep
 * their size, and schedules a repaint only when the colour really changes.
 */
#include "overlay/NotchShapeItem.h"

#include "overlay/NotchGeometry.h"

#include <QPainter>

namespace Tessary {

NotchShapeItem::NotchShapeItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void NotchShapeItem::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void NotchShapeItem::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(NotchShape().path(QRectF(0, 0, width(), height())), m_color);
}

} // namespace Tessary
