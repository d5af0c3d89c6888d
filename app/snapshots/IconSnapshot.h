#pragma once

#include <QString>

namespace Tessary::IconSnapshot {

// `tessary --icon FILE`: the application icon (AppIcon) at scale 1, 1024 ×
// 1024, written as PNG to `path`. Every failure is silent: no picture, no file.
void write(const QString &path);

// Whether this process can reach a display server (DISPLAY or
// WAYLAND_DISPLAY); the rendering modes need one.
bool hasDisplay();

} // namespace Tessary::IconSnapshot
