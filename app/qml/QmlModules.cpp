#include "QmlModules.h"

#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

// One line per static QML module linked into TessaryQml.
Q_IMPORT_QML_PLUGIN(Tessary_CorePlugin)
Q_IMPORT_QML_PLUGIN(Tessary_IdentityPlugin)
Q_IMPORT_QML_PLUGIN(Tessary_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Tessary_WindowsPlugin)

namespace Tessary::QmlModules {

void prepare(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace Tessary::QmlModules
