#pragma once

#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Tessary {

// One system-wide hot key, grabbed on the X server's root windows: from
// creation to destruction a press of the combination, whatever the focused
// application, runs `onPress` (or the `pressed` edge) on the main thread
// (queued, never inside the X event handling); its release runs `released`.
// Auto-repeat never counts: the connection asks the server for detectable
// auto-repeat (a held key repeats as presses only), and where the server
// still sends a release and a press with one time stamp, both are dropped.
// Releasing a modifier of the combination while the key is down is the
// release, so either order of letting go ends a press once. Key codes and modifiers are a Shortcut's: virtual key
// codes and hot-key masks, translated at this edge (KeyTranslation).
//
// create() answers absent when the combination cannot be had: another X
// client holds it (any of its lock-key variants), another live HotKey of this
// process holds it, the key does not exist on the keyboard, or the
// application has no X11 connection at all (a Wayland session: desktops
// without X bind `tessary --toggle` in their own shortcut settings instead).
// A refusal leaves nothing grabbed. Main thread only.
class HotKey {
public:
    using Action = std::function<void()>;
    // The two edges of a press, with the X server's time stamp (ms).
    struct Edges {
        std::function<void(std::uint32_t time)> pressed;
        std::function<void(std::uint32_t time)> released; // may be empty
        // Also a press with other modifiers held: these only reach this
        // process while one of its own grabs holds the keyboard (Escape
        // while the dictation keys are held down).
        bool extraModifiers = false;
    };

    static std::unique_ptr<HotKey> create(std::uint32_t keyCode, std::uint32_t modifiers, Action onPress);
    static std::unique_ptr<HotKey> create(std::uint32_t keyCode, std::uint32_t modifiers, Edges edges);
    ~HotKey(); // releases the grabs at once
    HotKey(const HotKey &) = delete;
    HotKey &operator=(const HotKey &) = delete;

    // 1, 2, 3, … in creation order (refused attempts use up theirs too),
    // never reused within the process.
    std::uint32_t identifier() const { return m_identifier; }

    // Whether global hot keys can work at all: the application talks to an X server.
    static bool isSupported();

private:
    class Filter;
    struct Grab {
        std::uint32_t root;
        std::uint8_t keycode;
        std::uint16_t modifiers;
        bool operator==(const Grab &) const = default;
    };

    HotKey(std::uint32_t identifier, Edges edges);
    void handlePress(std::uint32_t time);
    void handleRelease(std::uint32_t time);

    std::uint32_t m_identifier;
    Edges m_edges;
    QList<Grab> m_grabs;
    QList<std::uint32_t> m_roots;
    QList<std::uint8_t> m_keycodes;
    QList<std::uint8_t> m_modifierKeycodes; // the keys of the combination's modifiers
    std::uint16_t m_modifiers = 0;
    std::uint16_t m_ignoredModifiers = 0;
    std::unique_ptr<Filter> m_filter;
    // Presses queued to the main thread die with the instance.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Auto-repeat: a held combination fires once.
    bool m_down = false;
    std::uint32_t m_lastPress = 0;
    std::uint32_t m_lastRelease = 0;
    // The time stamp of a queued release that a press with the same stamp
    // took back (auto-repeat without detectable auto-repeat).
    std::optional<std::uint32_t> m_takenBack;
};

} // namespace Tessary
