#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace Tessary {

// The dictation key both as a toggle and as push-to-talk. Every press acts at
// once, like a toggle (starts a session, or ends the one under way); a press
// that started a session and is held longer than `holdThreshold` ends that
// session on its release, exactly as a second press would. A quick press (a
// tap) leaves the session running until the next press.
//
// Fed by the platform edges (the X key grab, the desktop's global-shortcut
// service) with the time stamps of the key events, in milliseconds of any
// clock that both edges of one key share; durations are measured between
// those stamps, never on the wall clock. Presses while the key is down are
// auto-repeat and ignored; a release without a press (the modifier and the
// key both released, in either order) is ignored. Main thread only.
class PushToTalk {
public:
    using Milliseconds = std::chrono::milliseconds;
    // Released within this much of its press: a tap.
    static constexpr Milliseconds holdThreshold{400};
    // A press this long after the previous one, repeats included, is a new
    // press even though the release in between was never seen.
    static constexpr Milliseconds lostRelease{1000};

    // `isListening`: whether a session is recording now; `toggle`: what a
    // press of the shortcut does (start, or end and go on to the result).
    PushToTalk(std::function<bool()> isListening, std::function<void()> toggle);

    void press(std::uint64_t timestamp);
    void release(std::uint64_t timestamp);
    bool isDown() const { return m_down; }

private:
    std::function<bool()> m_isListening;
    std::function<void()> m_toggle;
    bool m_down = false;
    bool m_started = false; // this press started the session under way
    std::uint64_t m_pressedAt = 0;
    std::uint64_t m_lastPress = 0;
};

} // namespace Tessary
