#include "shell/OverlayPanel.h"
#include "support/Trace.h"

#include "Motion.h"
#include "QmlModules.h"
#include "Zarvik.h"
#include "overlay/OverlayConstants.h"
#include "shell/UnloadableView.h"
#include "shell/X11Desktop.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>
#include <QSurfaceFormat>
#include <QTransform>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace Tessary {

using namespace OverlayConstants;

// The panel's window: Escape that no control of the island took cancels.
class OverlayWindow : public QQuickWindow {
public:
    explicit OverlayWindow(std::function<void()> onCancel)
        : m_onCancel(std::move(onCancel))
    {
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The items get the key first, so a control that uses Escape itself keeps it. Escape with
        // a modifier, such as Shift, does not cancel.
        QQuickWindow::keyPressEvent(event);
        if (!event->isAccepted() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            event->accept();
            if (m_onCancel)
                m_onCancel();
        }
    }

private:
    std::function<void()> m_onCancel;
};

namespace {

constexpr ZarvikUnits units = Zarvik::units();

// A keyboard handed back is read back every 10 ms, for 200 ms per attempt.
constexpr std::chrono::milliseconds giveBackPoll{10};
constexpr std::chrono::milliseconds giveBackCheck{200};

QObject *create(QQmlEngine &engine, const QString &module, const QString &type, const QVariantMap &properties)
{
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import %1\n%2 {}\n").arg(module, type).toUtf8(), QUrl());
    // A component that is not ready must not be created (Qt 6.4 crashes).
    QObject *object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    if (!object) {
        // Nothing dictates without the overlay: the user reads why, then the application ends.
        UnloadableView::reportAndWait(type, component.errorString());
        std::exit(EXIT_FAILURE);
    }
    return object;
}

} // namespace

OverlayPanel::OverlayPanel(std::function<void()> onCancel, Content content, QObject *parent)
    : QObject(parent)
    , m_onCancel(std::move(onCancel))
{
    QmlModules::prepare(m_engine);
    m_state.setReduceMotion(Tessary::Motion::readReduced());
    m_content = qobject_cast<QQuickItem *>(create(m_engine, content.module, content.type, content.properties));
    m_island = qobject_cast<QQuickItem *>(create(m_engine, QStringLiteral("Tessary.Overlay"),
                                                 QStringLiteral("NotchIsland"),
                                                 {{"state", QVariant::fromValue<QObject *>(&m_state)},
                                                  {"content", QVariant::fromValue<QObject *>(m_content.data())}}));
    QQmlEngine::setObjectOwnership(m_content, QQmlEngine::CppOwnership);
    // A content that follows the island (to pause its animations while
    // hidden) declares `property NotchState notch`.
    if (m_content->metaObject()->indexOfProperty("notch") >= 0)
        m_content->setProperty("notch", QVariant::fromValue<QObject *>(&m_state));

    m_window = std::make_unique<OverlayWindow>([this] {
        if (m_onCancel)
            m_onCancel();
    });
    m_window->setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
                       | Qt::Tool);
    QSurfaceFormat format = m_window->format();
    format.setAlphaBufferSize(8);
    m_window->setFormat(format);
    m_window->setColor(Qt::transparent);
    m_window->resize(units.panelSide, units.panelSide);
    m_island->setParentItem(m_window->contentItem());
    m_content->setParent(m_island);

    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(Motion::hideDelay);
    connect(&m_hideTimer, &QTimer::timeout, this, &OverlayPanel::hide);
    m_giveBackTimer.setInterval(giveBackPoll);
    connect(&m_giveBackTimer, &QTimer::timeout, this, &OverlayPanel::checkKeyboardBack);
    connect(&m_state, &NotchState::lookChanged, this, &OverlayPanel::updateShape);
    connect(&m_state, &NotchState::islandHeightChanged, this, &OverlayPanel::updateShape);
}

OverlayPanel::~OverlayPanel()
{
    // The items go before the window they are drawn in.
    delete m_island;
    m_window.reset();
}

QQuickWindow *OverlayPanel::window() const
{
    return m_window.get();
}

bool OverlayPanel::isVisible() const
{
    return m_window->isVisible();
}

// Zero stands for no window. handle() is tested first because winId() would create a native window
// for one that has none yet.
bool OverlayPanel::isOwnWindow(quint32 window)
{
    if (window == 0)
        return false;
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [window](const QWindow *own) {
        return own->handle() && quint32(own->winId()) == window;
    });
}

void OverlayPanel::present(bool keyboard)
{
    m_hideTimer.stop();
    if (!m_window->isVisible()) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        QScreen *screen = chooseScreen(screens, QGuiApplication::primaryScreen(), X11Desktop::activeWindowCentre(),
                                       X11Desktop::pointer());
        if (!screen)
            return; // nowhere to show it
        m_state.setNotch(Notch::measure(Notch::screenTop(*screen)));
        place(screen);
        // The window the user was typing in, never one of ours.
        const quint32 active = X11Desktop::activeTopLevel();
        m_openedOverOwnWindow = isOwnWindow(active);
        m_previousWindow = m_openedOverOwnWindow ? 0 : active;
        m_returnWindow = active;
        qCDebug(Trace::overlay) << "shown over window" << Qt::hex << active << (m_openedOverOwnWindow ? "(ours)" : "");
        m_holdsKeyboard = false;
        m_compositing = X11Desktop::compositing();
        m_state.setExpanded(false);
        m_state.setShown(true);
        m_window->show();
        m_window->raise();
        updateShape();
    }
    if (keyboard) {
        m_giveBackTimer.stop();
        m_holdsKeyboard = true;
        m_window->requestActivate();
    } else {
        giveKeyboardBack();
    }
    // Seen collapsed first, then opened.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_window->isVisible())
                m_state.open();
        },
        Qt::QueuedConnection);
    Q_EMIT presented();
}

void OverlayPanel::dismiss()
{
    if (!m_window->isVisible())
        return;
    m_state.close();
    m_hideTimer.start();
    // Done at once, without waiting for the hide delay, so the user can type while the island
    // closes.
    giveKeyboardBack();
}

// Does nothing unless the panel holds the keyboard, so repeated calls ask once. The early exits
// emit no keyboardReturned(); that signal comes from checkKeyboardBack().
void OverlayPanel::giveKeyboardBack()
{
    if (!m_holdsKeyboard)
        return;
    m_holdsKeyboard = false;
    if (!X11Desktop::available())
        return;
    // Only a keyboard still ours (or nobody's) goes back: a user who clicked
    // into another window meanwhile keeps that one.
    const quint32 focus = X11Desktop::focusedTopLevel();
    if (focus != 0 && !isOwnWindow(focus))
        return;
    if (!m_previousWindow) {
        // No window to go back to (or a native Wayland one that XWayland
        // cannot name): the panel only lets go.
        if (!m_openedOverOwnWindow)
            X11Desktop::releaseInputFocus();
        return;
    }
    m_giveBackAttempt = 1;
    X11Desktop::activate(m_previousWindow);
    m_giveBackClock.start();
    m_giveBackTimer.start();
}

void OverlayPanel::checkKeyboardBack()
{
    if (X11Desktop::focusedTopLevel() == m_previousWindow) {
        m_giveBackTimer.stop();
        qCDebug(Trace::overlay) << "keyboard back to window" << Qt::hex << m_previousWindow << "at attempt"
                                << m_giveBackAttempt;
        Q_EMIT keyboardReturned(true);
        return;
    }
    if (m_giveBackClock.elapsed() < giveBackCheck.count())
        return;
    if (m_giveBackAttempt == 1) {
        // Once more, and straight to the window if the manager ignores us.
        m_giveBackAttempt = 2;
        X11Desktop::activate(m_previousWindow);
        X11Desktop::setInputFocus(m_previousWindow);
        m_giveBackClock.start();
        return;
    }
    m_giveBackTimer.stop();
    qCDebug(Trace::overlay) << "keyboard not taken back by window" << Qt::hex << m_previousWindow;
    Q_EMIT keyboardReturned(false);
}

void OverlayPanel::place(QScreen *screen)
{
    const QRect frame = screen->geometry();
    m_window->setScreen(screen);
    m_window->setGeometry(frame.center().x() + 1 - units.panelSide / 2, frame.top(), units.panelSide, units.panelSide);
}

void OverlayPanel::hide()
{
    if (m_state.expanded() || !m_window->isVisible())
        return;
    // Unmapped with the keyboard, the panel would leave it to the X server,
    // which gives it to the root, and the window manager would then choose a
    // window of its own accord when it gets to it: maybe after the panel was
    // presented again and took the keyboard, which that choice takes away.
    // So the keyboard still held goes to the window it came from, before the
    // panel leaves the screen.
    if (X11Desktop::available() && X11Desktop::inputFocus() == quint32(m_window->winId()))
        X11Desktop::setInputFocus(m_returnWindow);
    m_window->hide();
    m_state.setShown(false);
    Q_EMIT hidden();
}

void OverlayPanel::updateShape()
{
    if (!m_window->isVisible() || !X11Desktop::available())
        return;
    const IslandLook look = m_state.look();
    QList<QRect> rects;
    if (look.opacity > 0 && m_state.islandHeight() > 0) {
        const qreal centre = units.panelSide / 2.0;
        const QRectF island(centre - units.islandWidth / 2, 0, units.islandWidth, m_state.islandHeight());
        // The island is scaled about its top centre.
        const QTransform scale =
            QTransform::fromTranslate(-centre, 0) * QTransform::fromScale(look.scaleX, look.scaleY)
            * QTransform::fromTranslate(centre, 0) * QTransform::fromScale(m_window->devicePixelRatio(),
                                                                               m_window->devicePixelRatio());
        const QPolygonF outline = NotchShape().path(island).toFillPolygon(scale);
        const QRegion region(outline.toPolygon());
        for (const QRect &rect : region)
            rects << rect;
    }
    X11Desktop::setShape(*m_window, rects, !m_compositing);
}

} // namespace Tessary
