/*
 * Queries and changes windows over the xcb connection Qt already holds, and picks the screen a
 * panel opens on. Each X function fetches the connection first and, without one, does nothing or
 * returns false, zero or an empty value, so callers need no platform check of their own. Queries
 * block for the server's reply, and a null reply is treated as an absence, since another client's
 * window can vanish between two requests. The screen choice at the end makes no X call: it works
 * from points such as those the queries return.
 */
#include "shell/X11Desktop.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace Tessary::X11Desktop {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they must go through free()
// and not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t *connection()
{
    // The native interface is null on any platform other than X11, and qGuiApp is null before the
    // application object exists.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t root(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    // The iterator starts on the first screen and is not advanced, so this is the root of screen
    // 0.
    return xcb_setup_roots_iterator(setup).data->root;
}

xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name)
{
    // The 0 is only_if_exists: a name the server does not know yet is created. XCB_ATOM_NONE
    // therefore means that the request failed, not that nobody uses the name. Nothing is cached,
    // so each call is a round trip.
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<xcb_rectangle_t> toX(const QList<QRect> &rects)
{
    std::vector<xcb_rectangle_t> out;
    out.reserve(size_t(rects.size()));
    // X rectangles are 16 bits wide: positions must lie in -32768 to 32767 and sizes in 0 to
    // 65535, or the casts change them.
    for (const QRect &r : rects)
        out.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    return out;
}

xcb_window_t activeWindowProperty(xcb_connection_t *c)
{
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root(c), active, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // The request asks for one 32-bit item of type WINDOW. A missing property, or one of another
    // type, comes back without a value and fails this length test.
    if (!property || xcb_get_property_value_length(property.get()) < int(sizeof(xcb_window_t)))
        return XCB_WINDOW_NONE;
    return *static_cast<xcb_window_t *>(xcb_get_property_value(property.get()));
}

bool hasProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    // A length of 0 fetches no value, as the type is enough: X answers None for a property the
    // window does not have. A window that is gone gives a null reply, so false.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

// The client top-level of `window`: itself or the nearest ancestor with
// WM_STATE; a child of the root without it stands for itself.
xcb_window_t topLevelOf(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_window_t rootWindow = root(c);
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    // Climbs from the inside out. With focus in a child C of client W, inside a window manager's
    // frame F, C has no WM_STATE, its parent W has it, and W is returned before F is reached. If
    // none had it, the climb would end at F, whose parent is the root.
    for (xcb_window_t w = window; w != XCB_WINDOW_NONE && w != rootWindow;) {
        if (wmState != XCB_ATOM_NONE && hasProperty(c, w, wmState))
            return w;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        if (tree->parent == rootWindow)
            return w;
        w = tree->parent;
    }
    // Reached when the walk starts from no window or from the root itself.
    return XCB_WINDOW_NONE;
}

} // namespace

bool available()
{
    return connection() != nullptr;
}

std::optional<QPoint> activeWindowCentre()
{
    xcb_connection_t *c = connection();
    if (!c)
        return std::nullopt;
    const xcb_window_t rootWindow = root(c);
    const xcb_window_t window = activeWindowProperty(c);
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry)
        return std::nullopt;
    // The geometry's own position is relative to the parent, often a window manager's frame, so
    // the window's corner is translated to root coordinates instead.
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, rootWindow, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    // A corner at (100, 50) and a size of 801 by 600 give (500, 350); the halves are rounded down.
    return QPoint(origin->dst_x + geometry->width / 2, origin->dst_y + geometry->height / 2);
}

std::optional<QPoint> pointer()
{
    xcb_connection_t *c = connection();
    if (!c)
        return std::nullopt;
    Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, root(c)), nullptr));
    // When the pointer is on another X screen, its coordinates are relative to that screen's root
    // and would mislead here.
    if (!reply || !reply->same_screen)
        return std::nullopt;
    return QPoint(reply->root_x, reply->root_y);
}

quint32 inputFocus()
{
    xcb_connection_t *c = connection();
    if (!c)
        return 0;
    Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // No focus is already 0 in X; only PointerRoot, which is 1, has to be turned into 0.
    if (!reply || reply->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return 0;
    return reply->focus;
}

void setInputFocus(quint32 window)
{
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return;
    // A window that went away meanwhile only makes the request fail.
    xcb_void_cookie_t cookie =
        xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Waits for the server's answer, so that an error is collected here and does not turn up in
    // Qt's event queue. Success gives null, which free() accepts.
    free(xcb_request_check(c, cookie));
}

quint32 activeTopLevel()
{
    xcb_connection_t *c = connection();
    if (!c)
        return 0;
    const xcb_window_t active = activeWindowProperty(c);
    if (active != XCB_WINDOW_NONE)
        return active;
    return focusedTopLevel();
}

quint32 focusedTopLevel()
{
    xcb_connection_t *c = connection();
    if (!c)
        return 0;
    const quint32 focus = inputFocus();
    return focus ? topLevelOf(c, focus) : 0;
}

void activate(quint32 window)
{
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return;
    const xcb_window_t rootWindow = root(c);
    const xcb_atom_t supported = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    // Since atom() creates missing names, the property on the root is what tells whether an EWMH
    // window manager is there. Without one, nobody would act on the message.
    if (supported == XCB_ATOM_NONE || active == XCB_ATOM_NONE || !hasProperty(c, rootWindow, supported)) {
        setInputFocus(window);
        return;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = active;
    event.data.data32[0] = 2; // source indication: a pager, acting for the user
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_WINDOW_NONE;
    // Sent to the root and not to the window itself: the window manager is the client that selects
    // substructure redirection there, so it receives the message.
    xcb_send_event(c, 0, rootWindow, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    // No reply is awaited, so the request could otherwise stay in the buffer. The window may not
    // be active yet on return: that is up to the window manager.
    xcb_flush(c);
}

std::pair<QString, QString> windowClass(quint32 window)
{
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return {};
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply)
        return {};
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    // WM_CLASS holds two strings, each ended by a null byte: "xterm\0XTerm\0" splits into "xterm",
    // "XTerm" and an empty rest. value() gives an empty array for a part that is missing.
    const QList<QByteArray> parts = value.split('\0');
    return {parts.value(0).isEmpty() ? QString() : QString::fromLocal8Bit(parts.value(0)),
            parts.value(1).isEmpty() ? QString() : QString::fromLocal8Bit(parts.value(1))};
}

void setPasteMark(quint32 window, quint32 mark)
{
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return;
    const xcb_atom_t property = atom(c, "_TESSARY_PASTE");
    if (property == XCB_ATOM_NONE)
        return;
    // Replaces any earlier mark. A mark of 0 would read back just like no mark at all.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32, 1, &mark);
    xcb_flush(c);
}

quint32 pasteMark(quint32 window)
{
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return 0;
    const xcb_atom_t property = atom(c, "_TESSARY_PASTE");
    if (property == XCB_ATOM_NONE)
        return 0;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A property stored with another type comes back without a value and counts as no mark.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < int(sizeof(quint32)))
        return 0;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
}

void releaseInputFocus()
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    xcb_flush(c);
}

void setShape(const QWindow &window, const QList<QRect> &rects, bool bounding)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const std::vector<xcb_rectangle_t> xrects = toX(rects);
    const auto apply = [&](xcb_shape_kind_t kind) {
        // SET replaces the whole earlier region, and UNSORTED means that the rectangles may come
        // in any order. The zero offsets keep them relative to the window's corner.
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, xcb_window_t(window.winId()), 0,
                             0, uint32_t(xrects.size()), xrects.data());
    };
    apply(XCB_SHAPE_SK_INPUT);
    // Without `bounding`, an outline set by an earlier call stays as it was; it is not reset.
    if (bounding)
        apply(XCB_SHAPE_SK_BOUNDING);
    xcb_flush(c);
}

bool compositing()
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    // The application's windows live on the X screen 0 (one root, Xinerama/RandR outputs).
    const xcb_atom_t selection = atom(c, QByteArrayLiteral("_NET_WM_CM_S0"));
    if (selection == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace Tessary::X11Desktop

namespace Tessary {

QScreen *chooseScreen(const QList<QScreen *> &screens, QScreen *primary, std::optional<QPoint> activeCentre,
                      std::optional<QPoint> pointer)
{
    // Screens sit at their native origin; only their size is scaled.
    const auto holding = [&screens](const std::optional<QPoint> &point) -> QScreen * {
        if (!point)
            return nullptr;
        for (QScreen *screen : screens) {
            // A screen at (1920, 0) of 1280 by 720 with a ratio of 1.5 covers 1920 by 1080 native
            // pixels, so x = 3500 is on it, though the unscaled geometry would end at 3199.
            const QRect native(screen->geometry().topLeft(), screen->geometry().size() * screen->devicePixelRatio());
            if (native.contains(*point))
                return screen;
        }
        return nullptr;
    };
    // A centre that lies on none of the screens, as when a window is mostly pushed off the edge,
    // falls through to the pointer.
    if (QScreen *screen = holding(activeCentre))
        return screen;
    if (QScreen *screen = holding(pointer))
        return screen;
    // Null is returned only when there is no primary screen and the list is empty.
    return primary ? primary : (screens.isEmpty() ? nullptr : screens.first());
}

} // namespace Tessary
