/*
 * Draws the application icon through a short-lived RenderHarness for image() and write(), while
 * the windows' icon comes from pictures built into the executable and needs no rendering.
 */
#include "IconSnapshot.h"

#include "RenderHarness.h"

namespace Tessary::IconSnapshot {

QImage image()
{
    RenderHarness harness;
    return harness.render(QStringLiteral("Tessary.Identity"), QStringLiteral("AppIcon"), {}, 1.0);
}

void write(const QString &path)
{
    RenderHarness::writePng(image(), path);
}

QIcon windowIcon()
{
    QIcon icon;
    for (const int side : themeSizes)
        icon.addFile(QStringLiteral(":/tessary/icons/tessary-%1.png").arg(side), QSize(side, side));
    return icon;
}

QImage scaled(const QImage &icon, int side)
{
    if (icon.isNull())
        return {};
    // Keeps the proportions, so a picture that is not square comes out shorter on one side.
    return icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace Tessary::IconSnapshot
