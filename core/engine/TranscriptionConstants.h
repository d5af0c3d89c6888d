#pragma once

#include <QString>

namespace Tessary::TranscriptionConstants {

// Base address of the engine used until the engine process reports its port.
inline const QString defaultServerURL = QStringLiteral("http://127.0.0.1:8765");

} // namespace Tessary::TranscriptionConstants
