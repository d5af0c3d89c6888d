/*
 * Draws Qt Quick items into an OpenGL texture with no visible window, then reads the pixels back
 * as an image. The constructor builds the context, offscreen surface, render control and window in
 * dependency order, and a failure on the way leaves the harness invalid. Both QML entry points end
 * in the item overload, which lends the item to the window, draws it and hands it back. Load
 * errors and the names of unwritten pictures stay in the shared state, where writePicture uses
 * them to log a reason.
 */
#include "RenderHarness.h"
#include "QmlModules.h"
#include "support/ApplicationLog.h"

#include <QFileInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickGraphicsDevice>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QSaveFile>
#include <QUrl>

#include <cmath>

namespace Tessary {

struct RenderHarness::State {
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QQuickRenderControl> control;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQmlEngine> engine;
    bool valid = false;
    QString rendererName;
    QString lastError;
    QStringList unwritten;
};

RenderHarness::RenderHarness() : d(std::make_unique<State>())
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Pictures get scaled and shown on any screen: text in greyscale, never
    // with sub-pixel colour fringes (Qt Quick's default for its text on a
    // desktop). Read when the first scene graph starts, hence set here.
    if (!qEnvironmentVariableIsSet("QSG_DISTANCEFIELD_ANTIALIASING"))
        qputenv("QSG_DISTANCEFIELD_ANTIALIASING", "gray");
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    d->context = std::make_unique<QOpenGLContext>();
    d->context->setFormat(format);
    d->surface = std::make_unique<QOffscreenSurface>();
    d->engine = std::make_unique<QQmlEngine>();
    QmlModules::prepare(*d->engine);
    // From here on a failure leaves `valid` false and the window null, but the engine already
    // exists, so engine() can still be dereferenced.
    if (!d->context->create())
        return;
    // The surface takes the format the context really obtained, known only after create(), because
    // the two must be compatible for makeCurrent.
    d->surface->setFormat(d->context->format());
    d->surface->create();
    if (!d->surface->isValid() || !d->context->makeCurrent(d->surface.get()))
        return;
    const auto *name = d->context->functions()->glGetString(GL_RENDERER);
    d->rendererName = name ? QString::fromLatin1(reinterpret_cast<const char *>(name)) : QString();

    d->control = std::make_unique<QQuickRenderControl>();
    d->window = std::make_unique<QQuickWindow>(d->control.get());
    d->window->setColor(Qt::transparent);
    // The window adopts the harness's own context, so the texture made in render() is usable by
    // the scene graph; this has to precede initialize().
    d->window->setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(d->context.get()));
    d->valid = d->control->initialize();
}

RenderHarness::~RenderHarness()
{
    // Scene graph resources are freed with their context current; the checks cover a constructor
    // that returned early.
    if (d->context && d->surface && d->surface->isValid())
        d->context->makeCurrent(d->surface.get());
    d->window.reset();
    d->control.reset();
    if (d->context)
        d->context->doneCurrent();
}

bool RenderHarness::isValid() const
{
    return d->valid;
}

QSGRendererInterface::GraphicsApi RenderHarness::graphicsApi() const
{
    if (!d->window || !d->window->rendererInterface())
        return QSGRendererInterface::Unknown;
    return d->window->rendererInterface()->graphicsApi();
}

QString RenderHarness::rendererName() const
{
    return d->rendererName;
}

QQmlEngine &RenderHarness::engine()
{
    return *d->engine;
}

QString RenderHarness::lastError() const
{
    return d->lastError;
}

QImage RenderHarness::render(const QString &module, const QString &type, const QVariantMap &properties, qreal scale)
{
    // For example, Tessary.Identity and AppIcon give "import Tessary.Identity", a line break, then
    // "AppIcon {}".
    const QByteArray qml = "import " + module.toUtf8() + "\n" + type.toUtf8() + " {}\n";
    return renderQml(qml, properties, scale);
}

QImage RenderHarness::renderQml(const QByteArray &qml, const QVariantMap &properties, qreal scale)
{
    // Only QML creation touches lastError: a draw that fails after a successful load leaves it
    // empty, and writePicture then gives its general reason.
    d->lastError.clear();
    QQmlComponent component(d->engine.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/tessary/render/View.qml")));
    if (!component.isReady()) {
        d->lastError = component.errorString();
        return {};
    }
    // Owns the root object until after the draw; a null result or a root that is not a QQuickItem
    // ends in the branch below.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    auto *item = qobject_cast<QQuickItem *>(object.get());
    if (!item) {
        d->lastError = component.errorString();
        return {};
    }
    return render(item, scale);
}

QImage RenderHarness::render(QQuickItem *item, qreal scale)
{
    if (!d->valid || !item || scale <= 0)
        return {};
    // In the window first, so positioners and layouts settle the size.
    QQuickItem *previousParent = item->parentItem();
    item->setParentItem(d->window->contentItem());
    d->control->polishItems();
    QSizeF size(item->width(), item->height());
    if (size.width() <= 0)
        size.setWidth(item->implicitWidth());
    if (size.height() <= 0)
        size.setHeight(item->implicitHeight());
    // Both sizes round up from the unrounded size: a width of 100.5 at scale 2 gives 101 points
    // but 201 pixels, not 202.
    const QSize logical(int(std::ceil(size.width())), int(std::ceil(size.height())));
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    // Raw OpenGL calls follow, so the context must be current; an empty size stops here too, with
    // the item's parent restored.
    if (pixels.isEmpty() || !d->context->makeCurrent(d->surface.get())) {
        item->setParentItem(previousParent);
        return {};
    }

    QOpenGLFunctions *gl = d->context->functions();
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width(), pixels.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);

    QQuickRenderTarget target = QQuickRenderTarget::fromOpenGLTexture(texture, pixels);
    // Lets the scene keep its geometry in points while it fills a texture measured in pixels.
    target.setDevicePixelRatio(scale);
    d->window->setRenderTarget(target);
    d->window->setGeometry(QRect(QPoint(0, 0), logical));
    d->window->contentItem()->setSize(QSizeF(logical));

    // An item lacking a width or height gets the implicit one; a dimension it did set is kept,
    // since `size` started from it.
    if (item->width() <= 0 || item->height() <= 0)
        item->setSize(size);

    // Two frames: the first settles layouts, text metrics and effect sources.
    for (int frame = 0; frame < 2; ++frame) {
        // The order is fixed: polishing settles the items, sync() carries their state to the scene
        // graph, and render() draws it between beginFrame() and endFrame().
        d->control->polishItems();
        d->control->beginFrame();
        d->control->sync();
        d->control->render();
        d->control->endFrame();
    }

    // Four bytes per pixel in RGBA order, matching the glReadPixels call, so rows need no padding
    // between them.
    QImage image(pixels, QImage::Format_RGBA8888_Premultiplied);
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Kept in a flag rather than returned on at once, so the framebuffer, parent and texture are
    // cleaned up either way.
    const bool complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete)
        gl->glReadPixels(0, 0, pixels.width(), pixels.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    gl->glBindFramebuffer(GL_FRAMEBUFFER, d->context->defaultFramebufferObject());
    gl->glDeleteFramebuffers(1, &framebuffer);

    item->setParentItem(previousParent);
    // The window lets go of the texture before it is deleted.
    d->window->setRenderTarget(QQuickRenderTarget());
    gl->glDeleteTextures(1, &texture);
    if (!complete)
        return {};
    // OpenGL rows run bottom-up.
    image = image.mirrored(false, true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    return image;
}

bool RenderHarness::writePng(const QImage &image, const QString &path)
{
    if (image.isNull())
        return false;
    // QSaveFile replaces the destination only on commit(), so a failed encoding leaves an existing
    // file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "PNG"))
        return false;
    return file.commit();
}

bool RenderHarness::writePicture(const QImage &image, const QString &path)
{
    if (writePng(image, path))
        return true;
    const QString name = QFileInfo(path).fileName();
    d->unwritten << name;
    // A non-null image means that writing failed; otherwise the QML error is preferred when there
    // is one.
    const QString why = !image.isNull()      ? QStringLiteral("le fichier ne peut pas être écrit")
                        : !d->lastError.isEmpty() ? d->lastError
                                                  : QStringLiteral("la vue n’a rien dessiné");
    ApplicationLog::record(ApplicationLog::viewsArea, QStringLiteral("%1 non dessinée : %2").arg(name, why));
    return false;
}

QStringList RenderHarness::unwrittenPictures() const
{
    return d->unwritten;
}

} // namespace Tessary
