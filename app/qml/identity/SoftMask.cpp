/*
 * Turns a path into a soft tint: `of` rasterises its coverage into a mask, `blur` softens it,
 * `invert` flips it where the outside is wanted, and `lay` colours and draws it. Blur before
 * inverting, because the blur counts everything beyond the mask as zero. Deviations from radii are
 * in points; callers scale them to pixels before blurring.
 */
#include "SoftMask.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace Tessary::SoftMask {

namespace {

// The widths of three successive box blurs whose result is closest to a
// Gaussian of `deviation`: the odd width below the ideal one for the first
// passes, two more for the rest, so that the variances add up to deviation².
std::array<int, 3> boxWidths(qreal deviation)
{
    constexpr int passes = 3;
    const qreal variance = deviation * deviation;
    // A box of width w has variance (w² − 1) / 12. Widths stay odd so that `width / 2` is an exact
    // half-width around a centre pixel. Deviation 3 gives √37, floored to 6 and lowered to 5;
    // `lowerPasses` rounds 1.5 to 2, so 5, 5, 7 reach a variance of 8 against 9.
    int lower = int(std::floor(std::sqrt(12 * variance / passes + 1)));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const int lowerPasses = int(std::round((12 * variance - passes * lower * lower - 4 * passes * lower - 3 * passes)
                                           / (-4 * lower - 4)));
    std::array<int, 3> widths{};
    for (int i = 0; i < passes; ++i)
        widths[size_t(i)] = i < lowerPasses ? lower : upper;
    return widths;
}

// A box blur of half-width `r` along each row of `values` (`width` a row).
void boxRows(std::vector<float> &values, int width, int r, std::vector<float> &line)
{
    const float scale = 1.0f / float(2 * r + 1);
    line.resize(size_t(width));
    for (size_t start = 0; start < values.size(); start += size_t(width)) {
        float *row = values.data() + start;
        // Values leaving the window must be the unblurred ones, which the loop overwrites in
        // `row`. With r = 1, the row 0, 255, 0 becomes 85, 85, 85.
        std::copy(row, row + width, line.begin());
        float sum = 0;
        for (int i = 0; i <= std::min(r, width - 1); ++i)
            sum += line[size_t(i)];
        for (int i = 0; i < width; ++i) {
            row[i] = sum * scale;
            if (i + r + 1 < width)
                sum += line[size_t(i + r + 1)];
            if (i - r >= 0)
                sum -= line[size_t(i - r)];
        }
    }
}

// The same down each column, a whole row at a time.
void boxColumns(std::vector<float> &values, int width, int r, std::vector<float> &copy)
{
    const float scale = 1.0f / float(2 * r + 1);
    const int height = int(values.size() / size_t(width));
    // Rows leaving the sums have already been overwritten in `values`, so both ends of the window
    // read this copy.
    copy = values;
    std::vector<float> sums(size_t(width), 0.0f);
    const auto add = [&](int y, float sign) {
        const float *row = copy.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            sums[size_t(x)] += sign * row[x];
    };
    for (int y = 0; y <= std::min(r, height - 1); ++y)
        add(y, 1);
    for (int y = 0; y < height; ++y) {
        float *row = values.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            row[x] = sums[size_t(x)] * scale;
        if (y + r + 1 < height)
            add(y + r + 1, 1);
        if (y - r >= 0)
            add(y - r, -1);
    }
}

// The deviation of a normal law of `deviation` cut at ±`cut`.
qreal cutDeviation(qreal deviation, qreal cut)
{
    if (deviation <= 0 || cut <= 0)
        return 0;
    const qreal a = cut / deviation;
    // The erf below is the share of the law inside the cut. Cutting at one deviation (a = 1)
    // leaves about 0.54 of it.
    const qreal density = std::exp(-a * a / 2) / std::sqrt(2 * M_PI);
    return deviation * std::sqrt(1 - 2 * a * density / std::erf(a / M_SQRT2));
}

} // namespace

qreal deviation(qreal radius)
{
    if (radius <= 0)
        return 0;
    // At radius 32 the 16 samples stand 2 apart, so 9.9 doubles to 19.8 before the cut.
    const qreal perSide = std::min(16.0, std::ceil(radius));
    return cutDeviation((radius + 1) / 3.3333 * radius / perSide, radius);
}

qreal innerShadowDeviation(qreal radius)
{
    return cutDeviation((radius + 1) / 3.3333, radius);
}

qreal pixelsPerPoint(const QPainter &painter)
{
    const QTransform device = painter.deviceTransform();
    // The length of the mapped horizontal unit vector, so a rotation does not change the result.
    return std::hypot(device.m11(), device.m12());
}

Mask of(const QPainterPath &path, const QTransform &transform, const QRect &canvas, qreal margin)
{
    const QRectF bounds = transform.map(path).boundingRect().adjusted(-margin, -margin, margin, margin);
    const QRect area = bounds.toAlignedRect() & canvas;
    // A shape off the canvas leaves an empty area; one pixel at least keeps the image valid to
    // paint on.
    Mask mask{QImage(area.size().expandedTo(QSize(1, 1)), QImage::Format_Alpha8), area.topLeft()};
    mask.alpha.fill(0);
    QPainter painter(&mask.alpha);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shift comes after `transform`, so it is in pixels.
    painter.setTransform(transform * QTransform::fromTranslate(-area.left(), -area.top()));
    painter.fillPath(path, Qt::black);
    return mask;
}

void blur(Mask &mask, qreal deviation)
{
    QImage &alpha = mask.alpha;
    if (deviation < 0.5 || alpha.isNull())
        return;
    const int w = alpha.width(), h = alpha.height();
    // Floats carry fractions through all six passes; rounding to bytes happens once, at the end.
    std::vector<float> values(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *row = alpha.constScanLine(y);
        std::transform(row, row + w, values.begin() + y * w, [](uchar v) { return float(v); });
    }
    std::vector<float> spare;
    for (const int width : boxWidths(deviation)) {
        boxRows(values, w, width / 2, spare);
        boxColumns(values, w, width / 2, spare);
    }
    for (int y = 0; y < h; ++y) {
        uchar *row = alpha.scanLine(y);
        std::transform(values.begin() + y * w, values.begin() + (y + 1) * w, row,
                       [](float v) { return uchar(std::clamp(std::lround(v), 0L, 255L)); });
    }
}

void invert(Mask &mask)
{
    for (int y = 0; y < mask.alpha.height(); ++y) {
        uchar *row = mask.alpha.scanLine(y);
        std::transform(row, row + mask.alpha.width(), row, [](uchar v) { return uchar(255 - v); });
    }
}

void lay(QPainter &painter, const Mask &mask, const QColor &color, QPainter::CompositionMode mode)
{
    const QImage &alpha = mask.alpha;
    QImage tinted(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb full = color.rgba();
    const int a = qAlpha(full);
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar *in = alpha.constScanLine(y);
        auto *out = reinterpret_cast<QRgb *>(tinted.scanLine(y));
        // Adding 127 rounds to nearest: opacity 77 under a mask value of 128 gives 39, where plain
        // division gives 38.
        for (int x = 0; x < alpha.width(); ++x)
            out[x] = qPremultiply(qRgba(qRed(full), qGreen(full), qBlue(full), (a * in[x] + 127) / 255));
    }
    painter.save();
    // `mask.at` is already in pixels, so the caller's transform must not apply again.
    painter.resetTransform();
    painter.setCompositionMode(mode);
    painter.drawImage(mask.at, tinted);
    painter.restore();
}

} // namespace Tessary::SoftMask
