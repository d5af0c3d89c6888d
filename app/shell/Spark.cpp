/*
 * Draws the tray's star with QPainter and offers the result as an image, an icon or a set of PNG
 * files. trayImage() makes the pixels for all three: the icon engine calls it afresh for the size
 * it is asked for, and writeTrayPictures() goes through trayIcon(), so the files show what the
 * engine yields. The busy flag is the only state the engine keeps.
 */
#include "shell/Spark.h"

#include "Zarvik.h"

#include <QDir>
#include <QIconEngine>
#include <QPainter>
#include <QPen>
#include <QPixmap>

#include <algorithm>

namespace Tessary {

namespace Spark {

namespace {

// The pictures of trayIcon(), with its theme name.
class TrayIconEngine final : public QIconEngine {
public:
    explicit TrayIconEngine(bool busy) : m_busy(busy) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        painter->drawImage(rect, trayImage(std::min(rect.width(), rect.height()), m_busy));
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return QPixmap::fromImage(trayImage(std::min(size.width(), size.height()), m_busy));
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // A picture is square on the shorter side: a request for 24 × 16 gives 16 × 16.
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : traySizes)
            sizes << QSize(side, side);
        return sizes;
    }
    QString iconName() override { return QLatin1String(m_busy ? busyTrayIconName : trayIconName); }
    QString key() const override { return QStringLiteral("TessaryTray"); }
    QIconEngine *clone() const override { return new TrayIconEngine(m_busy); }

private:
    bool m_busy;
};

const QColor recordingRed(214, 48, 49);

// Draws `shape` as the tray draws everything: an ink edge, a white rim inside
// it, then `fill`.
void drawRimmed(QPainter &painter, const QPainterPath &shape, const QColor &fill, qreal rim)
{
    // Strokes are centred on the outline, so half of each lies outside it. With rim 1 the ink pen
    // is 2.9 wide and reaches 1.45 out, the white one reaches 1.0, and 0.45 of ink stays visible.
    // The fill must come last, to cover the inner halves.
    QColor edge = Zarvik::encre();
    edge.setAlphaF(0.85);
    painter.strokePath(shape, QPen(edge, rim * 2 + rim * 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.strokePath(shape, QPen(Qt::white, rim * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(shape, fill);
}

} // namespace

QImage trayImage(int side, bool busy)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rim grows with the picture but never under a pixel.
    const qreal rim = std::max<qreal>(1.0, side / 16.0);
    // Slightly more than the 1.45 rims the ink reaches beyond the outline, so the edge is not
    // clipped: at side 48, rim is 3, the inset 4.5 and the ink 4.35.
    const qreal inset = rim * 1.5;
    const QRectF box = QRectF(0, 0, side, side).adjusted(inset, inset, -inset, -inset);
    drawRimmed(painter, SparkBody{}.path(box), Zarvik::bleu(), rim);
    if (busy) {
        const qreal diameter = side * 0.42;
        // At side 32, rim is 2 and the diameter 13.44, so the dot runs from 15.56 to 29, leaving 3
        // pixels for its rim.
        const QRectF dot(side - diameter - rim * 1.5, side - diameter - rim * 1.5, diameter, diameter);
        QPainterPath circle;
        circle.addEllipse(dot);
        drawRimmed(painter, circle, recordingRed, rim);
    }
    return image;
}

QIcon trayIcon(bool busy)
{
    // QIcon takes ownership of the engine.
    return QIcon(new TrayIconEngine(busy));
}

void writeTrayPictures(const QString &folder)
{
    const QDir directory(folder);
    if (!directory.mkpath(QStringLiteral(".")))
        return;
    for (const bool busy : {false, true}) {
        const QIcon icon = trayIcon(busy);
        for (const int side : traySizes) {
            const QString name = QStringLiteral("tray-%1%2.png").arg(busy ? QStringLiteral("busy-") : QString()).arg(side);
            // A device pixel ratio of 1.0 keeps the file at exactly `side` pixels, whatever the
            // screen's scaling.
            icon.pixmap(QSize(side, side), 1.0).save(directory.filePath(name), "PNG");
        }
    }
}

} // namespace Spark
} // namespace Tessary
