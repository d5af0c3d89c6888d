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

// One box blur of half-width `r` along `count` values `stride` apart.
void boxPass(float *values, int count, int stride, int r, std::vector<float> &line)
{
    line.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        line[size_t(i)] = values[i * stride];
    const float scale = 1.0f / float(2 * r + 1);
    float sum = 0;
    for (int i = 0; i <= std::min(r, count - 1); ++i)
        sum += line[size_t(i)];
    for (int i = 0; i < count; ++i) {
        values[i * stride] = sum * scale;
        if (i + r + 1 < count)
            sum += line[size_t(i + r + 1)];
        if (i - r >= 0)
            sum -= line[size_t(i - r)];
    }
}

// The deviation of a normal law of `deviation` cut at ±`cut`.
qreal cutDeviation(qreal deviation, qreal cut)
{
    if (deviation <= 0 || cut <= 0)
        return 0;
    const qreal a = cut / deviation;
    const qreal density = std::exp(-a * a / 2) / std::sqrt(2 * M_PI);
    return deviation * std::sqrt(1 - 2 * a * density / std::erf(a / M_SQRT2));
}

} // namespace

qreal deviation(qreal radius)
{
    if (radius <= 0)
        return 0;
    const qreal perSide = std::min(16.0, std::ceil(radius));
    return cutDeviation((radius + 1) / 3.3333 * radius / perSide, radius);
}

qreal innerShadowDeviation(qreal radius)
{
    return cutDeviation((radius + 1) / 3.3333, radius);
}

QImage of(const QPainterPath &path, const QTransform &transform, const QSize &size)
{
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(transform);
    painter.fillPath(path, Qt::black);
    return mask;
}

void blur(QImage &mask, qreal deviation)
{
    Q_ASSERT(mask.format() == QImage::Format_Alpha8);
    if (deviation < 0.5 || mask.isNull())
        return;
    const int w = mask.width(), h = mask.height();
    std::vector<float> values(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *row = mask.constScanLine(y);
        std::transform(row, row + w, values.begin() + y * w, [](uchar v) { return float(v); });
    }
    std::vector<float> line;
    for (const int width : boxWidths(deviation)) {
        const int r = width / 2;
        for (int y = 0; y < h; ++y)
            boxPass(values.data() + y * w, w, 1, r, line);
        for (int x = 0; x < w; ++x)
            boxPass(values.data() + x, h, w, r, line);
    }
    for (int y = 0; y < h; ++y) {
        uchar *row = mask.scanLine(y);
        std::transform(values.begin() + y * w, values.begin() + (y + 1) * w, row,
                       [](float v) { return uchar(std::clamp(std::lround(v), 0L, 255L)); });
    }
}

void invert(QImage &mask)
{
    for (int y = 0; y < mask.height(); ++y) {
        uchar *row = mask.scanLine(y);
        std::transform(row, row + mask.width(), row, [](uchar v) { return uchar(255 - v); });
    }
}

void lay(QPainter &painter, const QImage &mask, const QColor &color, QPainter::CompositionMode mode)
{
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb full = color.rgba();
    const int a = qAlpha(full);
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *in = mask.constScanLine(y);
        auto *out = reinterpret_cast<QRgb *>(tinted.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            out[x] = qPremultiply(qRgba(qRed(full), qGreen(full), qBlue(full), (a * in[x] + 127) / 255));
    }
    painter.save();
    painter.resetTransform();
    painter.setCompositionMode(mode);
    painter.drawImage(0, 0, tinted);
    painter.restore();
}

} // namespace Tessary::SoftMask
