#pragma once

#include <QString>

namespace Tessary::DesktopPortal {

// The freedesktop desktop portal's bus name and object, and the interface of
// the Request objects through which it answers a call.
inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace Tessary::DesktopPortal
