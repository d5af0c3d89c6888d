/*
 * Builds the engine log's path on first use and returns that same string afterwards.
 */
#include "platform/SidecarConstants.h"

#include "support/Paths.h"

namespace Tessary::SidecarConstants {

const QString &logFile()
{
    static const QString path = Paths::stateDirectory() + QStringLiteral("/moteur.log");
    return path;
}

} // namespace Tessary::SidecarConstants
