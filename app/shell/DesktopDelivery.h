#pragma once

#include "async/Sleep.h"
#include "delivery/ActiveWindowDelivery.h"

#include <functional>
#include <optional>

namespace Tessary {
class RemoteDesktopPortal;
}

// The desktop side of ActiveWindowDelivery: the Qt clipboard and PRIMARY
// selection (owned by this process), the focus read back from the X server,
// and the paste keys, sent through XTest on an X11 session and through the
// RemoteDesktop portal on a Wayland one (where the application itself runs
// on XWayland, whose XTest reaches X clients only). Main thread only.
namespace Tessary::DesktopDelivery {

// A Wayland session: XDG_SESSION_TYPE says so, or WAYLAND_DISPLAY is set.
bool waylandSession();

// `enabled` reads the preference at each delivery. With a `portal` (a
// Wayland session) the keys go through it; without, through XTest.
ActiveWindowDelivery::Desktop desktop(std::function<bool()> enabled, SleepFunction sleep,
                                      RemoteDesktopPortal *portal = nullptr);

// A remembered top-level as a delivery target, with its WM_CLASS.
// `ownWindow`: the user was typing in one of Tessary's windows. Without a
// window, absent on X11; on Wayland, where XWayland does not see native
// windows, the window that the compositor gives the keyboard back to.
std::optional<DeliveryTarget> target(quint32 window, bool ownWindow, bool wayland = false);
// The window the user is typing in now (_NET_ACTIVE_WINDOW), as a target:
// for a paste that no overlay session precedes (a tray menu's entry).
std::optional<DeliveryTarget> activeTarget();

} // namespace Tessary::DesktopDelivery
