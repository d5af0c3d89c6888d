#include "IconSnapshot.h"

#include "RenderHarness.h"

namespace Tessary::IconSnapshot {

void write(const QString &path)
{
    RenderHarness harness;
    RenderHarness::writePng(harness.render(QStringLiteral("Tessary.Identity"), QStringLiteral("AppIcon"), {}, 1.0),
                            path);
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace Tessary::IconSnapshot
