#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWindow>

#include <optional>
#include <utility>

class QScreen;

namespace Tessary::X11Desktop {

// True when the application talks to an X server (the xcb platform).
bool available();

// The centre of the EWMH active window (_NET_ACTIVE_WINDOW on the root), in
// root coordinates; absent without a window manager that sets it.
std::optional<QPoint> activeWindowCentre();
// Where the pointer is, in root coordinates.
std::optional<QPoint> pointer();

// The window holding the keyboard focus (0 for none or PointerRoot).
quint32 inputFocus();
// Gives the focus to `window`, when it still exists.
void setInputFocus(quint32 window);
// Lets go of the focus: the keyboard follows the pointer (PointerRoot).
void releaseInputFocus();

// The top-level window the user is typing in: _NET_ACTIVE_WINDOW on the
// root, else the top-level of the focus window; 0 for none.
quint32 activeTopLevel();
// The top-level holding the keyboard now: the client window (the one with
// WM_STATE) that is, or contains, the focus window; a window of the root
// without WM_STATE (an override-redirect panel, the window manager's own)
// stands for itself; 0 for none.
quint32 focusedTopLevel();
// Asks the window manager to activate `window` (an EWMH _NET_ACTIVE_WINDOW
// message, source indication 2: a pager acting for the user); without an
// EWMH window manager the focus is set directly.
void activate(quint32 window);
// Both parts of WM_CLASS (instance, class); empty when absent.
std::pair<QString, QString> windowClass(quint32 window);
// A number of ours on another client's top-level, in a property of its own
// (`_TESSARY_PASTE`): it goes with the window, so a later window given the
// same number by the X server does not carry it. 0 when absent.
void setPasteMark(quint32 window, quint32 mark);
quint32 pasteMark(quint32 window);

// Sets the input region of `window` to `rects` (device pixels, window
// coordinates) and, when `bounding`, its visible outline too; an empty list
// gives an empty region.
void setShape(const QWindow &window, const QList<QRect> &rects, bool bounding);
// A compositing manager owns the _NET_WM_CM_S<screen> selection: without
// one, transparent pixels of an ARGB window are drawn black.
bool compositing();

} // namespace Tessary::X11Desktop

namespace Tessary {

// The screen a panel opens on: the one holding the active window's centre,
// else the one under the pointer, else the primary one.
QScreen *chooseScreen(const QList<QScreen *> &screens, QScreen *primary, std::optional<QPoint> activeCentre,
                      std::optional<QPoint> pointer);

} // namespace Tessary
