#pragma once

#include <QList>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>

struct _XCBKeySymbols;

namespace Tessary::KeyTranslation {

// Shortcuts keep virtual key codes (the positions of an ANSI keyboard) and
// hot-key modifier masks whatever the platform; this is where they meet the X
// keyboard. Keys whose meaning does not depend on the layout (Space, Return,
// Tab, Backspace, Escape, the arrows, F1 … F12) are found by their keysym;
// character keys (letters, digits, punctuation) by their position, as an X
// server with evdev keycodes numbers it (Linux key code + 8), so that a
// layout's own characters (AZERTY's é, QWERTZ's ü) are reachable and
// round-trip to the same key.

// The X modifier bits of the keyboard in use.
struct XModifierMasks {
    std::uint16_t shift = XCB_MOD_MASK_SHIFT;
    std::uint16_t lock = XCB_MOD_MASK_LOCK;
    std::uint16_t control = XCB_MOD_MASK_CONTROL;
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t super = XCB_MOD_MASK_4;
    std::uint16_t numLock = XCB_MOD_MASK_2;
};

// How a virtual key code is found: by keysym, or at a keycode. Absent for
// codes outside the table.
struct XKeyLookup {
    std::uint32_t keysym = 0;
    std::uint8_t keycode = 0;
};
std::optional<XKeyLookup> lookup(std::uint32_t keyCode);

// Reverse of lookup(): the virtual key code of a layout-independent keysym,
// and of the key at an X keycode.
std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym);
std::optional<std::uint32_t> keyCodeForPosition(std::uint8_t xKeycode);

// Hot-key modifier mask ↔ X modifier state (option = Alt, command = Super).
// Bits without an X counterpart are dropped either way; Lock and NumLock
// never reach a hot-key mask.
std::uint16_t xModifiers(std::uint32_t modifiers, const XModifierMasks &masks);
std::uint32_t modifiers(std::uint16_t xState, const XModifierMasks &masks);

// The text a keysym types; absent for keysyms that type nothing (Home, F1,
// dead keys).
std::optional<QString> characters(std::uint32_t keysym);

// A key press as the settings window needs it: virtual key code (absent when
// the key has none), hot-key modifier mask, and the characters of the key
// without modifiers.
struct KeyPress {
    std::optional<std::uint32_t> keyCode;
    std::uint32_t modifiers = 0;
    std::optional<QString> characters;
    bool operator==(const KeyPress &) const = default;
};
KeyPress keyPress(std::uint8_t xKeycode, std::uint16_t xState, std::uint32_t unmodifiedKeysym,
                  const XModifierMasks &masks);

// The application's X keyboard as it is now: the connection Qt opened, its
// keysym table and modifier bits. Open one per operation (a layout change
// is picked up by the next one).
class XKeyboard {
public:
    // Absent when the application has no X11 connection (a Wayland session,
    // the offscreen platform, no QGuiApplication).
    static std::unique_ptr<XKeyboard> open();
    ~XKeyboard();
    XKeyboard(const XKeyboard &) = delete;
    XKeyboard &operator=(const XKeyboard &) = delete;

    xcb_connection_t *connection() const { return m_connection; }
    // The root window of every screen of the display.
    QList<xcb_window_t> roots() const;
    const XModifierMasks &masks() const { return m_masks; }

    // The X keycodes that carry a virtual key code on this keyboard; empty
    // when it has none.
    QList<std::uint8_t> keycodes(std::uint32_t keyCode) const;
    // The X keycodes of the modifier keys behind the bits of `xMask`
    // (Control_L and Control_R for Control, …).
    QList<std::uint8_t> modifierKeycodes(std::uint16_t xMask) const;
    // The virtual key code of the character key that types `label` (an
    // upper-cased character, as a shortcut's label) without modifiers.
    std::optional<std::uint32_t> characterKeyCode(const QString &label) const;
    // The keysym of a key pressed without modifiers.
    std::uint32_t unmodifiedKeysym(std::uint8_t xKeycode) const;
    // The translation of a key event of this display (for example the native
    // scan code and modifiers of a QKeyEvent).
    KeyPress keyPress(std::uint8_t xKeycode, std::uint16_t xState) const;

private:
    explicit XKeyboard(xcb_connection_t *connection);
    xcb_connection_t *m_connection;
    _XCBKeySymbols *m_symbols;
    XModifierMasks m_masks;
};

// The translation of an X key event of the application's display; keyCode
// absent when there is no X11 connection.
KeyPress keyPress(std::uint8_t xKeycode, std::uint16_t xState);

// The virtual key code of the key that types `label` on the application's
// keyboard; absent without an X keyboard or when no character key types it.
std::optional<std::uint32_t> characterKeyCode(const QString &label);

// Whether a shortcut on this virtual key code can exist on this computer: the
// code is a known key and, when the application has an X keyboard, that
// keyboard has it.
bool hasKey(std::uint32_t keyCode);

} // namespace Tessary::KeyTranslation
