#include "SparkPicture.h"

#include "SoftMask.h"
#include "SparkGeometry.h"
#include "Zarvik.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace Tessary {

namespace {

// A shadow: its colour, blur radius and offset, lengths in fractions of the
// mascot's side.
struct Shade {
    QColor color;
    qreal radius;
    qreal dx;
    qreal dy;
};

// The body's dark edge (lower right), its lit rim (upper left), and the ink
// shadow it casts.
const Shade bodyDarkEdge{QColor::fromRgbF(0, 0, 0, 0.5), 3 * 0.07, -0.035, -0.06};
const Shade bodyLitRim{QColor::fromRgbF(1, 1, 1, 0.5), 3 * 0.022, 0.012, 0.026};
constexpr qreal bodyShadowRadius = 3 * 0.06;
constexpr qreal bodyShadowDrop = 0.045;
constexpr qreal bodyShadowOpacity = 0.3;

// A white capsule of the sheen, w × h, turned −38°, blurred by `blur`, its
// centre moved by (dx, dy) from the mascot's centre, at `alpha`.
struct Sheen {
    qreal w, h, blur, dx, dy, alpha;
};
constexpr Sheen sheens[] = {
    {0.3, 0.13, 0.04, -0.1, -0.15, 0.5},     // highlight
    {0.11, 0.04, 0.008, -0.115, -0.175, 0.85}, // glint
    {0.26, 0.07, 0.03, 0.13, 0.2, 0.16},     // reflection
};
constexpr qreal sheenTilt = -38;

// The eyes: capsules 0.085 × 0.17, 0.12 apart, their pair centred 0.02 above
// the mascot's centre on whole points; white to grey 0.86 from top to
// bottom, a small inner shadow at the bottom and a drop shadow below.
constexpr qreal eyeWidth = 0.085;
constexpr qreal eyeHeight = 0.17;
constexpr qreal eyeGap = 0.12;
constexpr qreal eyesRaised = 0.02;
const Shade eyeInnerShadow{QColor::fromRgbF(0, 0, 0, 0.25), 3 * 0.01, 0, -0.008};
const Shade eyeDropShadow{QColor::fromRgbF(0, 0, 0, 0.3), 3 * 0.012, 0, 0.01};

QTransform shifted(const QTransform &toPixels, const Shade &shade, qreal side)
{
    return QTransform::fromTranslate(shade.dx * side, shade.dy * side) * toPixels;
}

// Darkens or lights `layer` where `shape`, moved by the shade's offset and
// blurred, leaves it uncovered: the shade inside the shape's edges. The
// layer there goes towards the shade's colour times its opacity, by its
// opacity: a white shade at 0.5 turns the edge half-way towards mid-grey.
void innerShadow(QImage &layer, const QPainterPath &shape, const QTransform &toPixels, qreal ratio,
                 const Shade &shade, qreal side)
{
    const qreal deviation = ratio * SoftMask::innerShadowDeviation(shade.radius * side);
    // Room for the blur and for the shape where it was before its move.
    const qreal margin = SoftMask::reach(deviation) + ratio * side * std::max(std::abs(shade.dx), std::abs(shade.dy));
    SoftMask::Mask outside = SoftMask::of(shape, shifted(toPixels, shade, side), layer.rect(), margin);
    SoftMask::blur(outside, deviation);
    SoftMask::invert(outside);
    const QColor &c = shade.color;
    const qreal a = c.alphaF();
    QPainter painter(&layer);
    SoftMask::lay(painter, outside, QColor::fromRgbF(c.redF() * a, c.greenF() * a, c.blueF() * a, a),
                  QPainter::CompositionMode_SourceAtop);
}

// The blurred shape, moved by the shade's offset, under what comes next.
void dropShadow(QPainter &painter, const QPainterPath &shape, const QTransform &toPixels, qreal ratio,
                const Shade &shade, qreal side, const QRect &canvas)
{
    const qreal deviation = ratio * SoftMask::deviation(shade.radius * side);
    SoftMask::Mask cast = SoftMask::of(shape, shifted(toPixels, shade, side), canvas, SoftMask::reach(deviation));
    SoftMask::blur(cast, deviation);
    SoftMask::lay(painter, cast, shade.color);
}

QImage blank(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage body(qreal s, const QColor &color, const QTransform &toPixels, qreal ratio, const QSize &size)
{
    const QRectF square(0, 0, s, s);
    const QPainterPath outline = SparkBody{}.path(square);
    QImage figure = blank(size);
    {
        QPainter painter(&figure);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(toPixels);
        painter.fillPath(outline, color);
    }
    innerShadow(figure, outline, toPixels, ratio, bodyDarkEdge, s);
    innerShadow(figure, outline, toPixels, ratio, bodyLitRim, s);

    QPainter painter(&figure);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(toPixels);
    // The radial sheen: white 0.34 at (0.38, 0.3), white 0.08 at 0.45, black
    // 0.22 at a radius of 0.6.
    QRadialGradient sheen(QPointF(0.38 * s, 0.3 * s), 0.6 * s);
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.34));
    sheen.setColorAt(0.45, QColor::fromRgbF(1, 1, 1, 0.08));
    sheen.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.22));
    painter.fillPath(outline, sheen);

    for (const Sheen &glow : sheens) {
        QPainterPath capsule;
        const QSizeF extent(glow.w * s, glow.h * s);
        capsule.addRoundedRect(QRectF(QPointF(-extent.width() / 2, -extent.height() / 2), extent),
                               extent.height() / 2, extent.height() / 2);
        const QTransform placed
            = QTransform().translate((0.5 + glow.dx) * s, (0.5 + glow.dy) * s).rotate(sheenTilt) * toPixels;
        const qreal deviation = ratio * SoftMask::deviation(3 * glow.blur * s);
        SoftMask::Mask mask = SoftMask::of(capsule, placed, figure.rect(), SoftMask::reach(deviation));
        SoftMask::blur(mask, deviation);
        SoftMask::lay(painter, mask, QColor::fromRgbF(1, 1, 1, glow.alpha));
    }
    // Everything clipped to the body.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillPath(outline, Qt::black);
    return figure;
}

void eye(QPainter &picture, const QRectF &box, qreal s, const QTransform &toPixels, qreal ratio, const QSize &size)
{
    const QPainterPath capsule = continuousRoundedRect(box, box.width() / 2);
    QImage shaded = blank(size);
    {
        QPainter painter(&shaded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(toPixels);
        QLinearGradient fill(box.topLeft(), box.bottomLeft());
        fill.setColorAt(0, Qt::white);
        fill.setColorAt(1, QColor::fromRgbF(0.86, 0.86, 0.86));
        painter.fillPath(capsule, fill);
    }
    innerShadow(shaded, capsule, toPixels, ratio, eyeInnerShadow, s);
    dropShadow(picture, capsule, toPixels, ratio, eyeDropShadow, s, QRect(QPoint(), size));
    picture.drawImage(0, 0, shaded);
}

} // namespace

SparkPicture::SparkPicture(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(m_size + 2 * bleed(), m_size + 2 * bleed());
}

void SparkPicture::setSize(qreal size)
{
    size = std::max(size, 0.0);
    if (m_size == size)
        return;
    m_size = size;
    setImplicitSize(m_size + 2 * bleed(), m_size + 2 * bleed());
    Q_EMIT sizeChanged();
    update();
}

void SparkPicture::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

qreal SparkPicture::bleedFor(qreal size)
{
    const qreal shadow = SoftMask::reach(SoftMask::deviation(bodyShadowRadius * size));
    return std::ceil(bodyShadowDrop * size + shadow);
}

QImage SparkPicture::draw(qreal size, const QColor &color, qreal ratio)
{
    if (size <= 0 || ratio <= 0)
        return {};
    const qreal bleed = bleedFor(size);
    const int pixels = int(std::ceil((size + 2 * bleed) * ratio));
    const QSize extent(pixels, pixels);
    // Points of the star's square to pixels of the picture.
    const QTransform toPixels = QTransform().scale(ratio, ratio).translate(bleed, bleed);
    const qreal s = size;

    QImage picture = blank(extent);
    QPainter painter(&picture);
    const QColor ink = Zarvik::encre();
    dropShadow(painter, SparkBody{}.path(QRectF(0, 0, s, s)), toPixels, ratio,
               Shade{QColor::fromRgbF(ink.redF(), ink.greenF(), ink.blueF(), bodyShadowOpacity), bodyShadowRadius,
                     0, bodyShadowDrop},
               s, picture.rect());
    painter.drawImage(0, 0, body(s, color, toPixels, ratio, extent));

    const qreal pairWidth = 2 * eyeWidth + eyeGap;
    // The pair sits on whole points, as a centred row of items does.
    const QPointF first(std::round((0.5 - pairWidth / 2) * s), std::round((0.5 - eyesRaised - eyeHeight / 2) * s));
    const QSizeF eyeSize(eyeWidth * s, eyeHeight * s);
    eye(painter, QRectF(first, eyeSize), s, toPixels, ratio, extent);
    eye(painter, QRectF(first + QPointF((eyeWidth + eyeGap) * s, 0), eyeSize), s, toPixels, ratio, extent);
    return picture;
}

void SparkPicture::paint(QPainter *painter)
{
    const qreal ratio = SoftMask::pixelsPerPoint(*painter);
    if (m_picture.isNull() || m_pictureRatio != ratio || m_pictureSize != m_size || m_pictureColor != m_color) {
        m_picture = draw(m_size, m_color, ratio);
        m_pictureRatio = ratio;
        m_pictureSize = m_size;
        m_pictureColor = m_color;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), m_picture);
}

} // namespace Tessary
