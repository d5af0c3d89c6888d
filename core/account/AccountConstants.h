#pragma once

#include <QString>

namespace Tessary::AccountConstants {

namespace Browser {
// Scheme of the browser's callback where no build configuration is read.
inline const QString callbackScheme = QStringLiteral("tessary");
} // namespace Browser

namespace Keychain {
inline const QString service = QStringLiteral("ai.zarvik.tessary");
// Account name of the secret store item holding the device token.
inline const QString account = QStringLiteral("api-token");
} // namespace Keychain

} // namespace Tessary::AccountConstants
