#pragma once

#include <QString>
#include <QVariantMap>

namespace Tessary::BuildInfo {

// The installed resources folder, found from the running executable:
// <bin>/../share/tessary (the relative step is fixed at build time), so an
// installation works wherever its prefix was moved.
QString installedResources();

// Where Info.json is read from: next to the executable (build tree), else in
// installedResources(). Empty when neither exists.
QString location();

// True when the executable runs from an installation (its Info.json is the
// installed one), false in a build tree.
bool isInstalled();

// The parsed Info.json with its JSON types kept (string, number, bool, …);
// an empty map when there is none or it is not a JSON object. The engine's
// paths (TessaryEngineExecutable, TessaryEngineConfiguration) may be written relative
// to the file's folder: they are returned absolute.
QVariantMap load();
QVariantMap load(const QString &path);

} // namespace Tessary::BuildInfo
