/*
 * Joins a path to a base URL: "/app" and "//connect" give "/app/connect".
 */
#include "account/UrlPath.h"

namespace Tessary {

QUrl appendingPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    // The encoded form keeps an escaped slash (%2F) distinct from a separator.
    QString joined = base.path(QUrl::FullyEncoded);
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    url.setPath(joined + tail, QUrl::TolerantMode);
    return url;
}

} // namespace Tessary
