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

// How backend failures are described in the application log.
namespace LogReasons {
inline const QString status = QStringLiteral("le serveur a répondu le statut HTTP %1");
inline const QString unreachable = QStringLiteral("serveur injoignable : %1");
inline const QString unauthenticated = QStringLiteral("jeton de l’appareil refusé (HTTP 401)");
inline const QString invalidCode = QStringLiteral("code de connexion refusé par le serveur");
} // namespace LogReasons

} // namespace Tessary::AccountConstants
