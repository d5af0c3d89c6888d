/*
 * Holds the backend address used when the build information gives none.
 */
#include "config/AppConstants.h"

namespace Tessary::AppConstants {

const QUrl &defaultBackendURL()
{
    static const QUrl url(QStringLiteral("http://localhost:3000"));
    return url;
}

} // namespace Tessary::AppConstants
