// Another X client for the hot-key tests: grabs one key on the root window
// with each of the given modifier sets, prints "grabbed" (all granted) or
// "refused" (any refused), and holds what it got until its standard input
// closes; it ends once the server has let go of them.
//
//   tessary-test-grabber <keysym name> <modifiers>…    modifiers: none, or
//   names joined by '+': shift lock control mod1 mod2 mod3 mod4 mod5

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

static int parseModifiers(const std::string &text)
{
    static const char *const names[] = {"shift", "lock", "control", "mod1", "mod2", "mod3", "mod4", "mod5"};
    int mask = 0;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('+', start);
        const std::string name = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool known = name == "none";
        for (int bit = 0; bit < 8; ++bit) {
            if (name == names[bit]) {
                mask |= 1 << bit;
                known = true;
            }
        }
        if (!known)
            return -1;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return mask;
}

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s keysym modifiers...\n", argv[0]);
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X server\n");
        return 2;
    }
    const xcb_keysym_t keysym = xkb_keysym_from_name(argv[1], XKB_KEYSYM_NO_FLAGS);
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (!codes || *codes == XCB_NO_SYMBOL) {
        std::fprintf(stderr, "no key for %s\n", argv[1]);
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::vector<uint16_t> modifierSets;
    std::vector<xcb_void_cookie_t> cookies;
    for (int i = 2; i < argc; ++i) {
        const int modifiers = parseModifiers(argv[i]);
        if (modifiers < 0) {
            std::fprintf(stderr, "bad modifiers %s\n", argv[i]);
            return 2;
        }
        modifierSets.push_back(uint16_t(modifiers));
        cookies.push_back(xcb_grab_key_checked(connection, 1, root, uint16_t(modifiers), codes[0],
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    std::printf(refused ? "refused\n" : "grabbed\n");
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    // Let go, and end once the server has done it: the grabs of a closed
    // connection go only when the server gets to the closing, which may be
    // after the next client's request for the same keys.
    for (const uint16_t modifiers : modifierSets)
        xcb_ungrab_key(connection, codes[0], root, modifiers);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::free(codes);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
    return 0;
}
