#pragma once

// Rendering harness: draws a QML view tree offscreen, on the OpenGL path with
// everything a view holds (painted items, Quick Shapes, layers), into a
// QImage at a chosen scale, and writes PNG files. It serves `--icon`,
// `--snapshot` and the rendering tests.
//
// Linking: target_link_libraries(x PRIVATE TessarySnapshots). TessarySnapshots
// links TessaryQml, which links every QML module of the application
// (Tessary.Identity, and the views' modules as they are added) and imports
// their static plugins; a new module adds one Q_IMPORT_QML_PLUGIN line to
// app/qml/QmlModules.cpp and its plugin target to TessaryQml.
//
// Use (a QGuiApplication/QApplication must exist, under an X server;
// Mesa llvmpipe serves when there is no GPU):
//
//     RenderHarness harness;                    // GL context + offscreen window
//     if (!harness.isValid()) …                 // no OpenGL: nothing renders
//     QImage icon = harness.render(u"Tessary.Identity"_s, u"AppIcon"_s, {}, 1.0);
//     QImage caps = harness.render(u"Tessary.Identity"_s, u"ShortcutKeycaps"_s,
//                                  {{"keycaps", shortcut.keycaps()}, {"title", shortcut.title()}}, 2.0);
//     RenderHarness::writePng(caps, dir.filePath("caps.png"));  // silent, replaces
//
// A view is "registered for rendering" by being a QML type of a linked module:
// render(module, type, initialProperties, scale) creates it with
// QQmlComponent::createWithInitialProperties (so C++ objects such as
// controllers go in as QObject* or gadget values), or renderQml() takes
// inline QML (a composition such as a view framed on a background), or
// render(item, scale) takes an item built on engine(). The picture is the
// root item's width × height (its implicit size when it sets none) times
// `scale`, transparent wherever the view draws nothing; items keep their
// device-independent geometry and are drawn at `scale` pixels per point
// (text, painted items and effect layers are rasterised at that density).
// Animations do not advance: the picture is the views' first frame.
// Every failure gives a null image, and writing a null image writes nothing.

#include <QByteArray>
#include <QImage>
#include <QSGRendererInterface>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QQmlEngine;
class QQuickItem;

namespace Tessary {

class RenderHarness {
public:
    RenderHarness();
    ~RenderHarness();
    RenderHarness(const RenderHarness &) = delete;
    RenderHarness &operator=(const RenderHarness &) = delete;

    // True once the OpenGL context and the offscreen Qt Quick window exist.
    bool isValid() const;
    // The scene graph's graphics API (OpenGL when valid).
    QSGRendererInterface::GraphicsApi graphicsApi() const;
    // The OpenGL renderer's name (for example "llvmpipe (LLVM 15.0.6, 256 bits)").
    QString rendererName() const;

    // The engine every view is created on, with the application's modules importable.
    QQmlEngine &engine();

    // Creates `type` from QML module `module` with `properties`, renders it.
    QImage render(const QString &module, const QString &type, const QVariantMap &properties = {},
                  qreal scale = 2.0);
    // Renders the root object of the QML document `qml` (imports included).
    QImage renderQml(const QByteArray &qml, const QVariantMap &properties = {}, qreal scale = 2.0);
    // Renders `item` (made on engine(); the harness borrows it and gives it
    // back without a parent item).
    QImage render(QQuickItem *item, qreal scale = 2.0);

    // Writes `image` as PNG at `path`, replacing any file there; nothing is
    // written, and false returned, when the image is null or a step fails.
    static bool writePng(const QImage &image, const QString &path);
    // writePng for a picture of a series: one that could not be made (its
    // view did not load, as when a QML module is missing, or the file could
    // not be written) is written to the application log with the reason and
    // kept in unwrittenPictures() by its file name.
    bool writePicture(const QImage &image, const QString &path);
    QStringList unwrittenPictures() const;

    // Errors of the last QML creation (for tests and bench diagnostics).
    QString lastError() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace Tessary
