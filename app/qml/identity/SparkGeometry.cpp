#include "SparkGeometry.h"

#include <QPainterPathStroker>

#include <algorithm>

namespace Tessary {

namespace {
// How far along each edge a continuous corner of radius 1 reaches.
constexpr qreal continuousExtent = 1.52866483;
} // namespace

QPainterPath SparkShape::path(const QRectF &rect) const
{
    const QPointF c = rect.center();
    const auto control = [&](const QPointF &corner) { return c + pinch * (corner - c); };
    QPainterPath p;
    p.moveTo(c.x(), rect.top());
    p.quadTo(control(rect.topRight()), QPointF(rect.right(), c.y()));
    p.quadTo(control(rect.bottomRight()), QPointF(c.x(), rect.bottom()));
    p.quadTo(control(rect.bottomLeft()), QPointF(rect.left(), c.y()));
    p.quadTo(control(rect.topLeft()), QPointF(c.x(), rect.top()));
    p.closeSubpath();
    return p;
}

qreal SparkBody::strokeWidth(const QRectF &rect)
{
    return 0.14 * std::min(rect.width(), rect.height());
}

QPainterPath SparkBody::path(const QRectF &rect) const
{
    const qreal w = strokeWidth(rect);
    const QPainterPath outline = SparkShape{0.3}.path(rect.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    QPainterPathStroker stroker;
    stroker.setWidth(w);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    QPainterPath body = outline.united(stroker.createStroke(outline));
    body.setFillRule(Qt::WindingFill);
    return body;
}

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath p;
    if (rect.isEmpty())
        return p;
    const qreal shortest = std::min(rect.width(), rect.height());
    const qreal r = std::clamp(radius, 0.0, shortest / 2);
    if (r <= 0) {
        p.addRect(rect);
        return p;
    }
    if (continuousExtent * r > shortest / 2) {
        // No room for the eased corner (capsules, tiny boxes): circular arcs.
        p.addRoundedRect(rect, r, r);
        return p;
    }
    // One corner at `o`: `u` points back along the edge that arrives, `v`
    // along the edge that leaves; three cubic segments from 1.528 r on the
    // first edge to 1.528 r on the second.
    const auto corner = [&](QPointF o, QPointF u, QPointF v) {
        const auto at = [&](qreal a, qreal b) { return o + u * (a * r) + v * (b * r); };
        p.lineTo(at(continuousExtent, 0));
        p.cubicTo(at(1.08849323, 0), at(0.86840689, 0), at(0.63149399, 0.07491100));
        p.cubicTo(at(0.37282392, 0.16905899), at(0.16905899, 0.37282392), at(0.07491100, 0.63149399));
        p.cubicTo(at(0, 0.86840689), at(0, 1.08849323), at(0, continuousExtent));
    };
    const qreal l = rect.left(), t = rect.top(), rt = rect.right(), b = rect.bottom();
    p.moveTo(l + continuousExtent * r, t);
    corner({rt, t}, {-1, 0}, {0, 1});
    corner({rt, b}, {0, -1}, {-1, 0});
    corner({l, b}, {1, 0}, {0, -1});
    corner({l, t}, {0, 1}, {1, 0});
    p.closeSubpath();
    return p;
}

} // namespace Tessary
