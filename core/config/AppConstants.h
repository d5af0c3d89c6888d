#pragma once

#include <QUrl>

namespace Tessary::AppConstants {

// http://localhost:3000, built once on first use.
const QUrl &defaultBackendURL();

} // namespace Tessary::AppConstants
