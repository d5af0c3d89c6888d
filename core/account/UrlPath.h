#pragma once

#include <QString>
#include <QUrl>

namespace Tessary {

// `base` with `path` appended to its path, with exactly one "/" between the
// two ("/" inside `path` is kept). Scheme, host, port and query are unchanged.
QUrl appendingPath(const QUrl &base, const QString &path);

} // namespace Tessary
