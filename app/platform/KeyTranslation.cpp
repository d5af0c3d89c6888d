/*
 * Translates between virtual key codes with hot-key masks and X keycodes, keysyms and modifier
 * bits. Two constant tables drive both directions: one pairs key codes with keysyms, the other
 * with physical positions. The free functions above XKeyboard work on values passed in, without a
 * connection. XKeyboard adds what only the server knows, its keysym table, modifier map and
 * screens, and feeds that to the same functions. The last three functions open an XKeyboard for a
 * single call and each settle on their own answer when there is none.
 */
#include "platform/KeyTranslation.h"

#include "preferences/PreferencesConstants.h"

#include <QGuiApplication>

#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>

namespace Tessary::KeyTranslation {

namespace {

namespace Modifier = PreferencesConstants::Modifier;

// Searched both ways by linear scan, so a key code and a keysym may each appear once only;
// otherwise the first entry hides the later one.
struct FixedKey {
    std::uint32_t keyCode;
    std::uint32_t keysym;
};

// Keys that mean the same on every layout.
constexpr std::array<FixedKey, 21> fixedKeys{{
    {36, XKB_KEY_Return},    {48, XKB_KEY_Tab},     {49, XKB_KEY_space}, {51, XKB_KEY_BackSpace},
    {53, XKB_KEY_Escape},    {123, XKB_KEY_Left},   {124, XKB_KEY_Right}, {125, XKB_KEY_Down},
    {126, XKB_KEY_Up},       {122, XKB_KEY_F1},     {120, XKB_KEY_F2},   {99, XKB_KEY_F3},
    {118, XKB_KEY_F4},       {96, XKB_KEY_F5},      {97, XKB_KEY_F6},    {98, XKB_KEY_F7},
    {100, XKB_KEY_F8},       {101, XKB_KEY_F9},     {109, XKB_KEY_F10},  {103, XKB_KEY_F11},
    {111, XKB_KEY_F12},
}};

struct CharacterKey {
    std::uint32_t keyCode;
    std::uint8_t linuxKey; // the kernel's KEY_* code of the same position
};

// The character keys of an ANSI/ISO/JIS keyboard, by position.
constexpr std::array<CharacterKey, 50> characterKeys{{
    // Letters
    {0, 30},  {11, 48}, {8, 46},  {2, 32},  {14, 18}, {3, 33},  {5, 34},  {4, 35},  {34, 23},
    {38, 36}, {40, 37}, {37, 38}, {46, 50}, {45, 49}, {31, 24}, {35, 25}, {12, 16}, {15, 19},
    {1, 31},  {17, 20}, {32, 22}, {9, 47},  {13, 17}, {7, 45},  {16, 21}, {6, 44},
    // Digits 1 … 0
    {18, 2}, {19, 3}, {20, 4}, {21, 5}, {23, 6}, {22, 7}, {26, 8}, {28, 9}, {25, 10}, {29, 11},
    // Punctuation: - = [ ] ; ' ` \ , . /
    {27, 12}, {24, 13}, {33, 26}, {30, 27}, {41, 39}, {39, 40}, {50, 41}, {42, 43}, {43, 51}, {47, 52},
    {44, 53},
    // The ISO key beside the left Shift (< > on most European layouts), JIS ¥ and ろ
    {10, 86}, {93, 124}, {94, 89},
}};

// Added to a kernel code to get the X keycode: kernel key 30 is X keycode 38. The largest table
// value, 124, gives 132, which still fits the eight bits of a keycode.
constexpr std::uint8_t evdevOffset = 8;

} // namespace

std::optional<XKeyLookup> lookup(std::uint32_t keyCode)
{
    // Exactly one member of the result is non-zero, and XKeyboard::keycodes() relies on that to
    // choose between keysym and position. Key code 36 gives {XKB_KEY_Return, 0}, while key code 0
    // is a real key and gives {0, 38}.
    for (const FixedKey &key : fixedKeys) {
        if (key.keyCode == keyCode)
            return XKeyLookup{key.keysym, 0};
    }
    for (const CharacterKey &key : characterKeys) {
        if (key.keyCode == keyCode)
            return XKeyLookup{0, std::uint8_t(key.linuxKey + evdevOffset)};
    }
    return std::nullopt;
}

std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym)
{
    for (const FixedKey &key : fixedKeys) {
        if (key.keysym == keysym)
            return key.keyCode;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> keyCodeForPosition(std::uint8_t xKeycode)
{
    for (const CharacterKey &key : characterKeys) {
        // The sum is computed as int, so it cannot wrap around and match a low keycode by
        // accident.
        if (key.linuxKey + evdevOffset == xKeycode)
            return key.keyCode;
    }
    return std::nullopt;
}

std::uint16_t xModifiers(std::uint32_t modifiers, const XModifierMasks &masks)
{
    std::uint16_t state = 0;
    if (modifiers & Modifier::shift)
        state |= masks.shift;
    if (modifiers & Modifier::control)
        state |= masks.control;
    if (modifiers & Modifier::option)
        state |= masks.alt;
    if (modifiers & Modifier::command)
        state |= masks.super;
    return state;
}

std::uint32_t modifiers(std::uint16_t xState, const XModifierMasks &masks)
{
    // Lock and NumLock are not tested here, so the same keys give the same mask whether or not a
    // lock is on.
    std::uint32_t result = 0;
    if (xState & masks.shift)
        result |= Modifier::shift;
    if (xState & masks.control)
        result |= Modifier::control;
    if (xState & masks.alt)
        result |= Modifier::option;
    if (xState & masks.super)
        result |= Modifier::command;
    return result;
}

std::optional<QString> characters(std::uint32_t keysym)
{
    char buffer[16] = {};
    // The return value counts the terminating zero: "a" gives 2 and "é" gives 3, while 0 means no
    // text and a negative value a buffer that is too small. Anything up to 1 therefore carries no
    // character.
    if (keysym == 0 || xkb_keysym_to_utf8(keysym, buffer, sizeof buffer) <= 1)
        return std::nullopt;
    return QString::fromUtf8(buffer);
}

KeyPress keyPress(std::uint8_t xKeycode, std::uint16_t xState, std::uint32_t unmodifiedKeysym,
                  const XModifierMasks &masks)
{
    KeyPress press;
    // The keysym is tried before the position, so a key remapped to Escape reports Escape's code
    // even when it sits where a character key normally is.
    press.keyCode = keyCodeForKeysym(unmodifiedKeysym);
    if (!press.keyCode)
        press.keyCode = keyCodeForPosition(xKeycode);
    press.modifiers = modifiers(xState, masks);
    // Taken from the unmodified keysym, so Shift with the A key gives "a" here and the Shift shows
    // only in the modifiers.
    press.characters = characters(unmodifiedKeysym);
    return press;
}

// ---- XKeyboard

std::unique_ptr<XKeyboard> XKeyboard::open()
{
    // nativeInterface() gives null when Qt runs on another platform plugin, which is how a Wayland
    // session ends up without a keyboard.
    auto *application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = application ? application->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    return std::unique_ptr<XKeyboard>(new XKeyboard(connection));
}

XKeyboard::XKeyboard(xcb_connection_t *connection)
    : m_connection(connection), m_symbols(xcb_key_symbols_alloc(connection))
{
    // Alt, Super and NumLock sit on whichever ModN the keyboard map says;
    // the defaults are those of every common map.
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    // On failure the default masks stay in force, and m_symbols may be null for the object's whole
    // life, so every use of it has to check first.
    if (!reply || !m_symbols) {
        std::free(reply);
        return;
    }
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    bool foundAlt = false, foundSuper = false, foundNumLock = false;
    // Rows 0 to 2 are Shift, Lock and Control, whose bits are fixed. The row number is also the
    // bit number: Mod4 is row 6, and 1 << 6 is XCB_MOD_MASK_4.
    for (int modifier = 3; modifier < 8; ++modifier) { // Mod1 … Mod5
        const auto mask = std::uint16_t(1 << modifier);
        for (int i = 0; i < perModifier; ++i) {
            // The map is a flat array of eight rows, each perModifier long. With 4 per row, Mod4
            // occupies entries 24 to 27, and unused slots hold 0.
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0)
                continue;
            // Looks beyond the unshifted column because a layout may put the wanted keysym on
            // another level of the key.
            for (int column = 0; column < 4; ++column) {
                const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(m_symbols, code, column);
                // The first match wins, so a modifier found on two rows keeps the lower ModN.
                if (!foundAlt && (keysym == XKB_KEY_Alt_L || keysym == XKB_KEY_Alt_R)) {
                    m_masks.alt = mask;
                    foundAlt = true;
                } else if (!foundSuper && (keysym == XKB_KEY_Super_L || keysym == XKB_KEY_Super_R)) {
                    m_masks.super = mask;
                    foundSuper = true;
                } else if (!foundNumLock && keysym == XKB_KEY_Num_Lock) {
                    m_masks.numLock = mask;
                    foundNumLock = true;
                }
            }
        }
    }
    std::free(reply);
}

XKeyboard::~XKeyboard()
{
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
}

QList<xcb_window_t> XKeyboard::roots() const
{
    QList<xcb_window_t> windows;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem; xcb_screen_next(&it))
        windows << it.data->root;
    return windows;
}

QList<std::uint8_t> XKeyboard::keycodes(std::uint32_t keyCode) const
{
    const std::optional<XKeyLookup> where = lookup(keyCode);
    if (!where || !m_symbols)
        return {};
    QList<std::uint8_t> codes;
    if (where->keysym != 0) {
        // The list is allocated for the caller, ends with XCB_NO_SYMBOL and is null when no key
        // has the keysym. Several keys may carry the same one, and all of them are returned.
        xcb_keycode_t *found = xcb_key_symbols_get_keycode(m_symbols, where->keysym);
        for (xcb_keycode_t *code = found; code && *code != XCB_NO_SYMBOL; ++code) {
            if (!codes.contains(*code))
                codes << *code;
        }
        std::free(found);
        return codes;
    }
    // A position the keyboard does not have (no key there) cannot be grabbed.
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    if (where->keycode >= setup->min_keycode && where->keycode <= setup->max_keycode &&
        unmodifiedKeysym(where->keycode) != XCB_NO_SYMBOL)
        codes << where->keycode;
    return codes;
}

QList<std::uint8_t> XKeyboard::modifierKeycodes(std::uint16_t xMask) const
{
    QList<std::uint8_t> result;
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (!reply)
        return result;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // Covers all eight rows, Shift, Lock and Control included, unlike the scan in the constructor.
    // A mask of 4 selects row 2, Control.
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (!(xMask & (1 << modifier)))
            continue;
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code != 0 && !result.contains(code))
                result << code;
        }
    }
    std::free(reply);
    return result;
}

std::optional<std::uint32_t> XKeyboard::characterKeyCode(const QString &label) const
{
    for (const CharacterKey &key : characterKeys) {
        const std::uint8_t xKeycode = key.linuxKey + evdevOffset;
        const std::optional<QString> typed = characters(unmodifiedKeysym(xKeycode));
        // Only the typed text is upper-cased, so a lower-case label never matches a letter. If two
        // keys type the same character, the earlier entry in characterKeys wins.
        if (typed && typed->toUpper() == label)
            return key.keyCode;
    }
    return std::nullopt;
}

std::uint32_t XKeyboard::unmodifiedKeysym(std::uint8_t xKeycode) const
{
    // Column 0 is the first group without Shift. The 0 returned without a symbol table equals
    // XCB_NO_SYMBOL, so callers treat it as a key that types nothing.
    return m_symbols ? xcb_key_symbols_get_keysym(m_symbols, xKeycode, 0) : 0;
}

KeyPress XKeyboard::keyPress(std::uint8_t xKeycode, std::uint16_t xState) const
{
    return KeyTranslation::keyPress(xKeycode, xState, unmodifiedKeysym(xKeycode), m_masks);
}

KeyPress keyPress(std::uint8_t xKeycode, std::uint16_t xState)
{
    const std::unique_ptr<XKeyboard> keyboard = XKeyboard::open();
    if (!keyboard)
        return {};
    return keyboard->keyPress(xKeycode, xState);
}

std::optional<std::uint32_t> characterKeyCode(const QString &label)
{
    const std::unique_ptr<XKeyboard> keyboard = XKeyboard::open();
    return keyboard ? keyboard->characterKeyCode(label) : std::nullopt;
}

bool hasKey(std::uint32_t keyCode)
{
    if (!lookup(keyCode))
        return false;
    const std::unique_ptr<XKeyboard> keyboard = XKeyboard::open();
    // Without an X keyboard there is nothing to check against, so a code found in the tables
    // counts as present.
    return !keyboard || !keyboard->keycodes(keyCode).isEmpty();
}

} // namespace Tessary::KeyTranslation
