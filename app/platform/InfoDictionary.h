#pragma once

#include <QString>
#include <QVariantMap>

namespace Tessary::InfoDictionary {

// Where Info.json is read from: next to the executable (build tree), else
// <prefix>/share/tessary (installed). Empty when neither exists.
QString location();

// The parsed Info.json with its JSON types kept (string, number, bool, …);
// an empty map when there is none or it is not a JSON object.
QVariantMap load();
QVariantMap load(const QString &path);

} // namespace Tessary::InfoDictionary
