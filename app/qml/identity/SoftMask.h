#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace Tessary {

// Soft shapes for painted items, drawn on the CPU so that no view needs a
// shader compiled at run time: an alpha mask of a path, blurred by a Gaussian,
// and laid on a picture in a colour. Pictures are premultiplied ARGB in device
// pixels.
namespace SoftMask {

// The deviations, in points, of the blurs that the design's blur radii
// (in points) stand for, as its GPU effects drew them: a Gaussian of
// deviation (radius + 1) / 3.3333 weighed over ±radius. A blur or a drop
// shadow takes at most 16 samples a side: past a radius of 16 they stand
// further apart and the kernel flattens, as wide as a Gaussian of the
// deviation returned. An inner shadow's kernel keeps its Gaussian, cut at
// ±radius.
qreal deviation(qreal radius);
qreal innerShadowDeviation(qreal radius);

// How many pixels a point spans on what `painter` draws on: a painted item's
// painter draws at its window's pixel density.
qreal pixelsPerPoint(const QPainter &painter);

// How far past its shape a blur of `deviation` still shows: three deviations.
constexpr qreal reach(qreal deviation) { return 3 * deviation; }

// An alpha mask (Format_Alpha8) and where its top left corner lies on the
// picture, in pixels.
struct Mask {
    QImage alpha;
    QPoint at;
};

// `path` mapped by `transform`, filled (antialiased) into a mask that covers
// its bounds grown by `margin` pixels (room for a blur), within `canvas`.
Mask of(const QPainterPath &path, const QTransform &transform, const QRect &canvas, qreal margin);

// Blurs `mask` in place by a Gaussian of `deviation` pixels, nothing but
// transparency around it: three box blurs across and three down, whose
// widths add up to that deviation (a few levels of 255 off a true Gaussian).
void blur(Mask &mask, qreal deviation);

// 1 − each value of `mask`: what lies outside the shape.
void invert(Mask &mask);

// `color` with each pixel's opacity scaled by `mask`, drawn where the mask
// lies on `painter` in `mode` (source-atop tints only what is already
// there).
void lay(QPainter &painter, const Mask &mask, const QColor &color,
         QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);

} // namespace SoftMask

} // namespace Tessary
