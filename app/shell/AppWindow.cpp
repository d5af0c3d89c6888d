/*
 * Gives a fixed-size Qt Quick window its place, size and keyboard focus. present() fits and
 * centres the window the first time, shows it, then asks an X11 window manager for activation, at
 * once if it was already visible and otherwise from event() when the window is exposed. Closing
 * goes through event() too, which hides the window so that present() can show it again.
 */
#include "shell/AppWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstring>

namespace Tessary {

namespace {

// EWMH: a _NET_ACTIVE_WINDOW request whose source is the user (2, "pager"),
// which window managers grant even when they hold back windows that raise
// themselves.
void requestUserActivation(WId window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window);
    message.type = atom->atom;
    message.data.data32[0] = 2; // requested by the user
    message.data.data32[1] = XCB_CURRENT_TIME;
    free(atom);
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    // xcb buffers requests, so without the flush the message could stay unsent.
    xcb_flush(connection);
}

// The frame assumed before the window manager has drawn one: a title bar and
// thin borders, a little larger than most.
constexpr QMargins assumedFrame{4, 40, 4, 4};

} // namespace

QRect fittedWindowGeometry(QSize content, QRect area, QMargins frame)
{
    // With an area of 1280 × 720 at the origin and the assumed frame, room is 1272 × 676, so
    // content of 900 × 700 becomes 900 × 676. Centring gives (189, 21); the top is then moved down
    // to 40 to leave space for the title bar.
    const QSize room = area.size().shrunkBy(frame);
    // An area smaller than the frame would leave no room; the size then stops at 1 × 1.
    const QSize size = content.boundedTo(room).expandedTo(QSize(1, 1));
    QPoint position = area.center() - QPoint(size.width() / 2, size.height() / 2);
    position.setX(qMax(position.x(), area.left() + frame.left()));
    position.setY(qMax(position.y(), area.top() + frame.top()));
    return {position, size};
}

AppWindow::AppWindow(QQmlEngine *engine, QSize contentSize) : QQuickView(engine, nullptr), m_contentSize(contentSize)
{
    setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setResizeMode(QQuickView::SizeRootObjectToView);
    resize(contentSize);
    setMinimumSize(contentSize);
    setMaximumSize(contentSize);
    setTitle(QString());
}

void AppWindow::present()
{
    if (!m_placed) {
        m_placed = true;
        place();
    }
    // Read before show(), which would make it true.
    const bool wasVisible = isVisible();
    show();
    raise();
    requestActivate();
    if (wasVisible)
        askForActivation();
    else
        m_activationPending = true; // once the window manager has it on screen
}

void AppWindow::place()
{
    QScreen *display = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!display)
        return;
    // The margins are null while the window has no frame yet, as before its first display.
    const QMargins frame = frameMargins().isNull() ? assumedFrame : frameMargins();
    const QRect geometry = fittedWindowGeometry(m_contentSize, display->availableGeometry(), frame);
    // The minimum is lowered first, so that it does not exceed the maximum in between.
    setMinimumSize(geometry.size());
    setMaximumSize(geometry.size());
    resize(geometry.size());
    setPosition(geometry.topLeft());
}

void AppWindow::askForActivation()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        requestUserActivation(winId());
}

bool AppWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        // Kept for the next time: hidden, not destroyed.
        event->accept();
        hide();
        Q_EMIT closed();
        return true;
    case QEvent::Expose:
        if (m_activationPending && isExposed()) {
            // Cleared first, so later expose events do not take the focus again.
            m_activationPending = false;
            askForActivation();
        }
        break;
    default:
        break;
    }
    return QQuickView::event(event);
}

} // namespace Tessary
