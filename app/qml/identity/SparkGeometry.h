#pragma once

#include <QPainterPath>
#include <QRectF>

namespace Tessary {

// The mascot's four-pointed star outline. `pinch` places the control point of
// each side between the centre (0, sharp concave star) and the bounding box's
// corner (1, a rounded square).
struct SparkShape {
    qreal pinch = 0.3;

    QPainterPath path(const QRectF &rect) const;
};

// The outline the mascot is filled with: SparkShape(0.3) inset by w / 2 and
// grown again by its own stroke of width w = 0.14 × the shorter side (round
// joins), so the star keeps its size but its tips are rounded and touch the
// middles of `rect`'s edges.
struct SparkBody {
    static qreal strokeWidth(const QRectF &rect);
    QPainterPath path(const QRectF &rect) const;
};

// A rounded rectangle with continuous corners: each corner eases from the
// straight edge into the curve (no sudden change of curvature where a circular
// arc would start), reaching 1.528 × radius along each edge, clamped so that
// opposite corners never overlap. A radius of half the shorter side gives a
// capsule.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);

} // namespace Tessary
