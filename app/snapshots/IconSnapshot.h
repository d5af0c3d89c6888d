#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace Tessary::IconSnapshot {

// `tessary --icon FILE`: the application icon (AppIcon) at scale 1, 1024 ×
// 1024, written as PNG to `path`. Every failure is silent: no picture, no file.
void write(const QString &path);

// The icon as drawn for `write` (null when nothing could be drawn).
QImage image();

// The sizes of the desktop's icon theme copies (hicolor), in pixels.
inline constexpr int themeSizes[] = {48, 64, 128, 256, 512};
// The windows' icon: the theme copies built into the executable.
QIcon windowIcon();
// `icon` scaled to `side` × `side` with area averaging.
QImage scaled(const QImage &icon, int side);

// Whether this process can reach a display server (DISPLAY or
// WAYLAND_DISPLAY); the rendering modes need one.
bool hasDisplay();

} // namespace Tessary::IconSnapshot
