#include "shell/Spark.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace Tessary {

namespace Spark {

namespace {
constexpr qreal menuBarInset = 2.16;
constexpr qreal menuBarLineWidth = 2.16;
} // namespace

QImage menuBarImage(qreal side, qreal devicePixelRatio)
{
    const int pixels = qRound(side * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(0, 0, side, side).adjusted(menuBarInset, menuBarInset, -menuBarInset, -menuBarInset);
    const QPainterPath outline = SparkShape{0.3}.path(box);
    painter.fillPath(outline, Qt::black);
    painter.strokePath(outline, QPen(Qt::black, menuBarLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    return image;
}

QIcon trayIcon(const QColor &color)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QImage image = menuBarImage(18, ratio);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, 18, 18), color);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    icon.setIsMask(true);
    return icon;
}

} // namespace Spark
} // namespace Tessary
