#pragma once

#include "Zarvik.h"

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QScreen;

namespace Tessary {

// The island's outline: a top edge spanning the whole rectangle, flaring
// through two shoulders into a body 2 × shoulder narrower whose bottom
// corners are rounded. Shoulder and radius are never scaled with the rectangle.
struct NotchShape {
    qreal shoulder = Zarvik::units().islandShoulder;
    qreal radius = Zarvik::units().islandRadius;

    // In view coordinates (y grows downwards).
    QPainterPath path(const QRectF &rect) const;
};

// How an island looks at a point of its opening: progress 0 is collapsed,
// 1 open (the spring may overshoot 1 a little).
struct IslandLook {
    qreal scaleX = 1;
    qreal scaleY = 1;
    qreal contentOpacity = 1;
    qreal opacity = 1;

    bool operator==(const IslandLook &) const = default;
};

namespace Notch {

// The top of a screen as the notch rule reads it: the widths of the areas
// left and right of a camera housing (absent when there is none), the top
// inset it leaves, and the height of the top panel.
struct ScreenTop {
    qreal width = 0;
    std::optional<qreal> leftArea;
    std::optional<qreal> rightArea;
    qreal topInset = 0;
    qreal panelHeight = 0;
};

// The housing's size when the screen has one on both sides and a top inset,
// otherwise the standard width × the top panel's height.
QSizeF measure(const ScreenTop &top);
// A Linux screen has no camera housing: its top panel (the top of the
// available geometry below the top of the screen; 0 without one).
ScreenTop screenTop(const QScreen &screen);

// The look of the island at `progress`: scaled towards the notch's width and
// 12 % of its height when collapsed, or with reduce motion only faded.
IslandLook look(qreal progress, const QSizeF &notch, bool reduceMotion);

// Step response of the opening spring (angular frequency 2π ÷ response,
// damping ratio = damping fraction, under-damped), `seconds` after it started
// from rest at `from`; settles at 1.
double spring(double seconds, double from = 0);
// How long the spring takes to settle (within OverlayConstants::Motion::springSettle).
double springDuration();
// The closing curve, 0 → 1 over its duration: slow start, full speed at the end.
double easeIn(double fraction);

} // namespace Notch
} // namespace Tessary
