/*
 * Computes the island's outline, its size and scale, and the two curves that move it. measure()
 * chooses the notch size, look() turns an opening progress into scales and opacities relative to
 * that notch, and spring() and easeIn() give the values from which such a progress is made.
 * Results depend on the arguments and the overlay's constants, with no order of calls to keep.
 */
#include "overlay/NotchGeometry.h"

#include "overlay/OverlayConstants.h"

#include <QEasingCurve>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tessary {

QPainterPath NotchShape::path(const QRectF &rect) const
{
    const qreal s = shoulder;
    const qreal r = radius;
    const qreal minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    QPainterPath path;
    path.moveTo(minX, minY);
    // The control point sits at the corner, so the curve leaves the top edge horizontally and
    // joins the side vertically, without a kink.
    path.quadTo(minX + s, minY, minX + s, minY + s);
    path.lineTo(minX + s, maxY - r);
    path.quadTo(minX + s, maxY, minX + s + r, maxY);
    path.lineTo(maxX - s - r, maxY);
    path.quadTo(maxX - s, maxY, maxX - s, maxY - r);
    path.lineTo(maxX - s, minY + s);
    path.quadTo(maxX - s, minY, maxX, minY);
    path.closeSubpath();
    return path;
}

namespace Notch {

using namespace OverlayConstants;

QSizeF measure(const ScreenTop &top)
{
    const qreal left = top.leftArea.value_or(0);
    const qreal right = top.rightArea.value_or(0);
    // An absent area reads as 0 and selects the standard size. For example, width 1500 with areas
    // of 650 and 650 and an inset of 32 gives 200 × 32.
    if (top.topInset > 0 && left > 0 && right > 0)
        return {top.width - left - right, top.topInset};
    return {Zarvik::units().notchWidth, top.panelHeight};
}

ScreenTop screenTop(const QScreen &screen)
{
    ScreenTop top;
    top.width = screen.geometry().width();
    // Both tops are in desktop coordinates, so a screen placed at y = 1080 whose available area
    // starts at 1110 has a 30 high panel.
    top.panelHeight = std::max(0, screen.availableGeometry().top() - screen.geometry().top());
    return top;
}

IslandLook look(qreal progress, const QSizeF &notch, bool reduceMotion)
{
    const auto between = [progress](qreal collapsed, qreal open) { return collapsed + (open - collapsed) * progress; };
    IslandLook look;
    // Only the opacity is clamped: the scales below follow the spring's overshoot past 1.
    look.contentOpacity = std::clamp(progress, 0.0, 1.0);
    if (reduceMotion) {
        look.opacity = look.contentOpacity;
        return look;
    }
    look.scaleX = between(notch.width() / Zarvik::units().islandWidth, 1);
    look.scaleY = between(Motion::collapsedHeightScale, 1);
    return look;
}

namespace {

struct Spring {
    double omega = 2 * std::numbers::pi / Motion::springResponse;
    double zeta = Motion::dampingFraction;
    // Needs a damping fraction below 1, as spring() divides by this value; 0.8 gives 0.6 × omega.
    double omegaD = omega * std::sqrt(1 - zeta * zeta);
};

} // namespace

double spring(double seconds, double from)
{
    const Spring k;
    if (seconds <= 0)
        return from;
    const double decay = std::exp(-k.zeta * k.omega * seconds);
    // The sine term cancels the decay's initial slope, so the motion starts at zero speed.
    const double shape = std::cos(k.omegaD * seconds) + k.zeta * k.omega / k.omegaD * std::sin(k.omegaD * seconds);
    return 1 - (1 - from) * decay * shape;
}

double springDuration()
{
    // The response never strays further than its envelope, (1 + ζω/ωd)·e^(−ζωt).
    const Spring k;
    const double amplitude = 1 + k.zeta * k.omega / k.omegaD;
    // Solves envelope = springSettle for t: with 0.42 and 0.8 the amplitude is about 2.33 and the
    // result about 0.648 s.
    return std::log(amplitude / Motion::springSettle) / (k.zeta * k.omega);
}

double easeIn(double fraction)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(fraction, 0.0, 1.0));
}

} // namespace Notch
} // namespace Tessary
