/*
 * Turns key edges into toggle calls: a press toggles at once, and its release toggles again only
 * after a long hold that began a session still listening.
 */
#include "dictation/PushToTalk.h"

namespace Tessary {

PushToTalk::PushToTalk(std::function<bool()> isListening, std::function<void()> toggle)
    : m_isListening(std::move(isListening)), m_toggle(std::move(toggle))
{
}

void PushToTalk::press(std::uint64_t timestamp)
{
    const bool repeat = m_down && timestamp >= m_lastPress
        && timestamp - m_lastPress < std::uint64_t(lostRelease.count());
    // Repeats count too, so a key held for long stays one press while they keep coming.
    m_lastPress = timestamp;
    if (repeat)
        return;
    m_down = true;
    m_pressedAt = timestamp;
    // Read before m_toggle(), which may change the answer.
    m_started = !m_isListening();
    m_toggle();
}

void PushToTalk::release(std::uint64_t timestamp)
{
    if (!m_down)
        return;
    m_down = false;
    const bool held = timestamp > m_pressedAt && timestamp - m_pressedAt > std::uint64_t(holdThreshold.count());
    // Escape, the overlay or an error may have ended the session meanwhile.
    if (held && m_started && m_isListening())
        m_toggle();
    m_started = false;
}

} // namespace Tessary
