#pragma once

class QQmlEngine;

namespace Tessary::QmlModules {

// Makes the application's QML modules (Tessary.Identity and the views'
// modules, all linked statically) importable by `engine`. Every engine that
// loads the application's QML calls this once.
void prepare(QQmlEngine &engine);

} // namespace Tessary::QmlModules
