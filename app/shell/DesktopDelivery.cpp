/*
 * Binds active-window pasting to the real desktop: it fills a Desktop with functions for the
 * clipboard, the paste mark, the focus and the keys, and works out which window a delivery should
 * go to. Keys go through the portal when one is passed in and through XTest otherwise. A target
 * with window 0 that is not marked as Tessary's own stands for a window X11 cannot name, and
 * hasFocus() and target() must agree on that meaning.
 */
#include "shell/DesktopDelivery.h"

#include "platform/RemoteDesktopPortal.h"
#include "platform/XTestKeys.h"
#include "shell/OverlayPanel.h"
#include "shell/X11Desktop.h"
#include "support/ApplicationLog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace Tessary::DesktopDelivery {

namespace {

// Whether `target` holds the keyboard now.
bool hasFocus(const DeliveryTarget &target)
{
    const quint32 focus = X11Desktop::focusedTopLevel();
    // A window XWayland cannot name has the keyboard once ours do not.
    if (target.window == 0)
        return !OverlayPanel::isOwnWindow(focus);
    return focus == target.window;
}

QCoro::Task<KeysSent> sendThroughXTest(PasteKeys keys, DeliveryTarget target)
{
    // The focus test is handed over as a function, so that XTestKeys can run it when it sends.
    co_return XTestKeys::send(keys, [target] { return hasFocus(target); });
}

QCoro::Task<bool> openPortal(QPointer<RemoteDesktopPortal> portal)
{
    if (!portal)
        co_return false;
    co_return co_await portal->open();
}

// The portal sends where the desktop has put the keyboard, which this side
// cannot see; only Tessary's own windows are ruled out, just before.
QCoro::Task<KeysSent> sendThroughPortal(QPointer<RemoteDesktopPortal> portal, PasteKeys keys, DeliveryTarget target)
{
    if (!portal)
        co_return KeysSent::failed;
    if (!hasFocus(target))
        co_return KeysSent::focusMoved;
    co_return co_await portal->send(keys) ? KeysSent::sent : KeysSent::failed;
}

bool owns(const QString &text, bool primary)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Ownership alone is not enough: this application may since have copied another text. The
    // selection counts only when primary is set.
    if (!clipboard->ownsClipboard() || clipboard->text(QClipboard::Clipboard) != text)
        return false;
    return !primary || (clipboard->ownsSelection() && clipboard->text(QClipboard::Selection) == text);
}

} // namespace

bool waylandSession()
{
    // Either sign is enough, as a session may set only one of them.
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

ActiveWindowDelivery::Desktop desktop(std::function<bool()> enabled, SleepFunction sleep, RemoteDesktopPortal *portal)
{
    ActiveWindowDelivery::Desktop desktop;
    desktop.enabled = std::move(enabled);
    desktop.ownsClipboard = &owns;
    desktop.setPrimary = [](const QString &text) { QGuiApplication::clipboard()->setText(text, QClipboard::Selection); };
    desktop.copy = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    desktop.markPasted = [](const DeliveryTarget &target, quint32 mark) {
        X11Desktop::setPasteMark(quint32(target.window), mark);
    };
    desktop.pasteMark = [](const DeliveryTarget &target) { return X11Desktop::pasteMark(quint32(target.window)); };
    desktop.hasFocus = &hasFocus;
    desktop.modifiersHeld = [] { return XTestKeys::modifiersHeld(); };
    if (portal) {
        // The functions may outlive the portal; the guarded pointer then turns null, and canSend
        // answers false instead of using a deleted object.
        QPointer<RemoteDesktopPortal> guarded(portal);
        desktop.canSend = [guarded] { return guarded && guarded->available(); };
        // Only the portal has something to open; with XTest, prepare keeps its default.
        desktop.prepare = [guarded] { return openPortal(guarded); };
        desktop.send = [guarded](PasteKeys keys, DeliveryTarget target) {
            return sendThroughPortal(guarded, keys, target);
        };
    } else {
        desktop.canSend = [] { return XTestKeys::available(); };
        desktop.send = &sendThroughXTest;
    }
    desktop.log = [](const QString &reason) { ApplicationLog::record(ApplicationLog::activeWindowArea, reason); };
    desktop.sleep = std::move(sleep);
    return desktop;
}

std::optional<DeliveryTarget> target(quint32 window, bool ownWindow, bool wayland)
{
    // Tested first, so a window of Tessary's own is marked as such and its identifier dropped.
    if (ownWindow)
        return DeliveryTarget{0, {}, {}, true};
    // Under Wayland a native window has no X11 identifier, so 0 still means a possible target;
    // under X11 it means no active window and nothing to deliver to.
    if (window == 0)
        return wayland ? std::optional(DeliveryTarget{}) : std::nullopt;
    const auto [instance, windowClass] = X11Desktop::windowClass(window);
    return DeliveryTarget{window, instance, windowClass, false};
}

std::optional<DeliveryTarget> activeTarget()
{
    // Read once, so both arguments describe the same window even if the focus moves.
    const quint32 window = X11Desktop::activeTopLevel();
    return target(window, OverlayPanel::isOwnWindow(window), waylandSession());
}

} // namespace Tessary::DesktopDelivery
