#pragma once

#include "SparkGeometry.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace Tessary {

namespace Spark {

// The sizes, in pixels, the tray icon is drawn at (panels of 16 to 48 px).
inline constexpr int traySizes[] = {16, 22, 24, 32, 48};

// The icon's names in the desktop's icon theme (hicolor/symbolic/apps, which
// desktops recolour for their panel), at rest and while a dictation is under way.
inline constexpr const char *trayIconName = "tessary-symbolic";
inline constexpr const char *busyTrayIconName = "tessary-busy-symbolic";

// The tray's picture at `side` × `side` pixels on a transparent background:
// the star in the brand blue inside a white rim edged with the ink colour,
// so it reads on light and dark panels alike; `busy` adds a red recording
// dot, rimmed the same way, at the lower right.
QImage trayImage(int side, bool busy);

// The tray icon handed to QSystemTrayIcon: trayImage() at every traySizes,
// named trayIconName (or busyTrayIconName), so a StatusNotifierItem host can
// take the themed symbolic icon by name and an XEmbed tray the pictures.
QIcon trayIcon(bool busy);

// `tessary --tray-icon DIR`: the pictures trayIcon() hands to the tray, as
// PNG files in `folder` (made when missing): tray-<side>.png and
// tray-busy-<side>.png for every traySizes. Failures are silent.
void writeTrayPictures(const QString &folder);

} // namespace Spark
} // namespace Tessary
