#include "platform/HotKey.h"

#include "platform/KeyTranslation.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>
// The XKB header names a member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace Tessary {

namespace {

std::uint32_t nextIdentifier = 1;

// Every combination grabbed by a live instance of this process: the X
// server lets a client grab a combination twice, and the second ungrab
// would silently drop the first instance's grab.
QList<std::pair<const void *, std::tuple<std::uint32_t, std::uint8_t, std::uint16_t>>> &processGrabs()
{
    static QList<std::pair<const void *, std::tuple<std::uint32_t, std::uint8_t, std::uint16_t>>> grabs;
    return grabs;
}

constexpr std::uint16_t everyModifier = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                        XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                        XCB_MOD_MASK_5;

xcb_connection_t *currentConnection()
{
    auto *application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = application ? application->connection() : nullptr;
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

// A held key repeats as presses only, without a release between them.
void askForDetectableAutoRepeat(xcb_connection_t *connection)
{
    static xcb_connection_t *asked = nullptr;
    if (asked == connection)
        return;
    asked = connection;
    std::free(xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0), nullptr));
    std::free(xcb_xkb_per_client_flags_reply(
        connection,
        xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
}

} // namespace

class HotKey::Filter : public QAbstractNativeEventFilter {
public:
    explicit Filter(HotKey *owner) : m_owner(owner) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        // Press and release share one layout.
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        if (!m_owner->m_keycodes.contains(key->detail)) {
            // A modifier of the combination let go first: the press ends here.
            if (type == XCB_KEY_RELEASE && m_owner->m_down && m_owner->m_modifierKeycodes.contains(key->detail))
                m_owner->handleRelease(key->time);
            return false;
        }
        if (type == XCB_KEY_RELEASE) {
            // Every instance on this key must see it: never swallowed.
            m_owner->handleRelease(key->time);
            return false;
        }
        if (!m_owner->m_roots.contains(key->event))
            return false;
        const std::uint16_t held = key->state & everyModifier & ~m_owner->m_ignoredModifiers;
        const bool matches = m_owner->m_edges.extraModifiers ? (held & m_owner->m_modifiers) == m_owner->m_modifiers
                                                             : held == m_owner->m_modifiers;
        if (!matches)
            return false; // another instance's combination on the same key
        m_owner->handlePress(key->time);
        return true;
    }

private:
    HotKey *m_owner;
};

bool HotKey::isSupported()
{
    return currentConnection() != nullptr;
}

HotKey::HotKey(std::uint32_t identifier, Edges edges) : m_identifier(identifier), m_edges(std::move(edges)) {}

std::unique_ptr<HotKey> HotKey::create(std::uint32_t keyCode, std::uint32_t modifiers, Action onPress)
{
    return create(keyCode, modifiers, Edges{[onPress = std::move(onPress)](std::uint32_t) { onPress(); }, {}});
}

std::unique_ptr<HotKey> HotKey::create(std::uint32_t keyCode, std::uint32_t modifiers, Edges edges)
{
    std::unique_ptr<HotKey> hotKey(new HotKey(nextIdentifier++, std::move(edges)));
    const std::unique_ptr<KeyTranslation::XKeyboard> keyboard = KeyTranslation::XKeyboard::open();
    if (!keyboard)
        return nullptr;
    const KeyTranslation::XModifierMasks &masks = keyboard->masks();
    hotKey->m_keycodes = keyboard->keycodes(keyCode);
    hotKey->m_modifiers = KeyTranslation::xModifiers(modifiers, masks);
    hotKey->m_ignoredModifiers = masks.lock | masks.numLock;
    hotKey->m_modifierKeycodes = keyboard->modifierKeycodes(hotKey->m_modifiers);
    for (const xcb_window_t root : keyboard->roots())
        hotKey->m_roots << root;
    if (hotKey->m_keycodes.isEmpty() || (hotKey->m_modifiers & hotKey->m_ignoredModifiers))
        return nullptr;

    // The combination, with CapsLock and NumLock in every state.
    QList<Grab> wanted;
    const std::uint16_t variants[] = {0, masks.lock, masks.numLock, std::uint16_t(masks.lock | masks.numLock)};
    for (const std::uint32_t root : hotKey->m_roots) {
        for (const std::uint8_t keycode : hotKey->m_keycodes) {
            for (const std::uint16_t variant : variants) {
                const Grab grab{root, keycode, std::uint16_t(hotKey->m_modifiers | variant)};
                if (!wanted.contains(grab))
                    wanted << grab;
            }
        }
    }
    for (const auto &[owner, held] : processGrabs()) {
        for (const Grab &grab : wanted) {
            if (held == std::tuple(grab.root, grab.keycode, grab.modifiers))
                return nullptr;
        }
    }

    xcb_connection_t *connection = keyboard->connection();
    QList<xcb_void_cookie_t> cookies;
    for (const Grab &grab : wanted) {
        // Not owner_events: the press goes to the root window even when one
        // of this application's windows has the focus.
        cookies << xcb_grab_key_checked(connection, 0, grab.root, grab.modifiers, grab.keycode,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    bool refused = false;
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        // BadAccess: another client holds this variant.
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookies[i])) {
            refused = true;
            std::free(error);
        } else {
            hotKey->m_grabs << wanted[i];
        }
    }
    if (refused)
        return nullptr; // the destructor releases the variants that were granted

    for (const Grab &grab : hotKey->m_grabs)
        processGrabs().append({hotKey.get(), std::tuple(grab.root, grab.keycode, grab.modifiers)});
    askForDetectableAutoRepeat(connection);
    hotKey->m_filter = std::make_unique<Filter>(hotKey.get());
    QCoreApplication::instance()->installNativeEventFilter(hotKey->m_filter.get());
    return hotKey;
}

HotKey::~HotKey()
{
    if (m_filter && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
    processGrabs().removeIf([this](const auto &entry) { return entry.first == this; });
    if (m_grabs.isEmpty())
        return;
    if (xcb_connection_t *connection = currentConnection()) {
        for (const Grab &grab : m_grabs)
            xcb_ungrab_key(connection, grab.keycode, grab.root, grab.modifiers);
        // A round trip: the combination is free for others once we return.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
}

void HotKey::handlePress(std::uint32_t time)
{
    // Held down, the server repeats the press: with detectable auto-repeat
    // as presses with no release between them, without it as a release and
    // a press with the same time stamp (the release, still queued, is taken
    // back). A press more than a second after the previous one is a new
    // press even if its release was never seen.
    const bool fakeRelease = m_lastRelease != 0 && time == m_lastRelease;
    if (fakeRelease)
        m_takenBack = time;
    const bool repeat = (m_down && time - m_lastPress < 1000) || fakeRelease;
    m_down = true;
    m_lastPress = time;
    if (repeat)
        return;
    // The queued call holds its own copy of the action, so an action may
    // destroy this very instance.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive = std::weak_ptr<bool>(m_alive), action = m_edges.pressed, time] {
            if (alive.lock())
                action(time);
        },
        Qt::QueuedConnection);
}

void HotKey::handleRelease(std::uint32_t time)
{
    const bool wasDown = m_down;
    m_down = false;
    m_lastRelease = time;
    if (!wasDown || !m_edges.released)
        return;
    // Queued like presses, so a press with the same stamp, filtered before
    // this runs, can take it back.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive = std::weak_ptr<bool>(m_alive), action = m_edges.released, time] {
            if (!alive.lock())
                return;
            if (m_takenBack == time) {
                m_takenBack.reset();
                return;
            }
            action(time);
        },
        Qt::QueuedConnection);
}

} // namespace Tessary
