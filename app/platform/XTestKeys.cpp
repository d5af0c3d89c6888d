#include "platform/XTestKeys.h"

#include "platform/KeyTranslation.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <vector>

namespace Tessary::XTestKeys {

namespace {

// The key that types `keysym` without a modifier (its first column), else
// any key that carries it; 0 when the map has none.
xcb_keycode_t keycodeOf(xcb_key_symbols_t *symbols, xcb_keysym_t keysym)
{
    // The library allocates this list with malloc and ends it with XCB_NO_SYMBOL, hence the loop's
    // end test and the free below.
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (!codes)
        return 0;
    xcb_keycode_t found = 0;
    for (xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code) {
        if (xcb_key_symbols_get_keysym(symbols, *code, 0) == keysym) {
            found = *code;
            break;
        }
        // Remembers the first key as a fallback while the search goes on for one that gives the
        // symbol in column 0, without a modifier.
        if (!found)
            found = *code;
    }
    std::free(codes);
    return found;
}

bool hasXTest(xcb_connection_t *c)
{
    // The reply belongs to the connection's extension cache and must not be freed.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_test_id);
    return extension && extension->present;
}

} // namespace

bool available()
{
    const auto keyboard = KeyTranslation::XKeyboard::open();
    return keyboard && hasXTest(keyboard->connection());
}

bool modifiersHeld()
{
    // False also stands for "could not tell": no keyboard, or no reply from the server.
    const auto keyboard = KeyTranslation::XKeyboard::open();
    if (!keyboard)
        return false;
    xcb_connection_t *c = keyboard->connection();
    const xcb_window_t root = keyboard->roots().value(0);
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    if (!reply)
        return false;
    const KeyTranslation::XModifierMasks &masks = keyboard->masks();
    const std::uint16_t held = reply->mask & 0xff; // the eight modifier bits, not the buttons
    std::free(reply);
    // Caps Lock and Num Lock may stay on without counting as held. With lock 0x02 and numLock
    // 0x10, a state of 0x12 gives 0, while 0x16 (Ctrl as well) leaves 0x04.
    return (held & ~(masks.lock | masks.numLock)) != 0;
}

KeysSent send(PasteKeys keys, const std::function<bool()> &stillTargeted)
{
    const auto keyboard = KeyTranslation::XKeyboard::open();
    if (!keyboard || !hasXTest(keyboard->connection()))
        return KeysSent::failed;
    xcb_connection_t *c = keyboard->connection();
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    if (!symbols)
        return KeysSent::failed;
    std::vector<xcb_keysym_t> combination;
    switch (keys) {
    case PasteKeys::controlV: combination = {XKB_KEY_Control_L, XKB_KEY_v}; break;
    case PasteKeys::controlShiftV: combination = {XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_v}; break;
    case PasteKeys::shiftInsert: combination = {XKB_KEY_Shift_L, XKB_KEY_Insert}; break;
    }
    std::vector<xcb_keycode_t> codes;
    for (xcb_keysym_t keysym : combination)
        codes.push_back(keycodeOf(symbols, keysym));
    xcb_key_symbols_free(symbols);
    for (xcb_keycode_t code : codes) {
        if (code == 0)
            return KeysSent::failed;
    }

    // While the server is grabbed it serves this connection alone: the focus
    // read now is where the events go. The server turns fake input into
    // events before it reads the next request, so once the round trip after
    // them returns they have been delivered, and the grab can go.
    // Checked: the grab is in force before anything is read under it.
    if (xcb_generic_error_t *error = xcb_request_check(c, xcb_grab_server_checked(c))) {
        std::free(error);
        return KeysSent::failed;
    }
    if (!stillTargeted()) {
        xcb_ungrab_server(c);
        xcb_flush(c);
        return KeysSent::focusMoved;
    }
    // Pressed in order, released in reverse: one press of the combination.
    for (xcb_keycode_t code : codes)
        xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_ungrab_server(c);
    xcb_flush(c);
    return KeysSent::sent;
}

} // namespace Tessary::XTestKeys
