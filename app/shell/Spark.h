#pragma once

#include "SparkGeometry.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

namespace Tessary {

namespace Spark {

// The flat star for the tray: a `side` × `side` image (in device-independent
// pixels, drawn at `devicePixelRatio`) holding the star outline filled and
// stroked in opaque black, 1.08 clear of every edge at side 18. Only the alpha
// channel carries the shape, so the image works as a mask.
QImage menuBarImage(qreal side, qreal devicePixelRatio = 1.0);

// The tray icon: menuBarImage(18) tinted with `color` at 1× and 2×, flagged as
// a mask so desktops that tint monochrome icons may do so.
QIcon trayIcon(const QColor &color);

} // namespace Spark
} // namespace Tessary
