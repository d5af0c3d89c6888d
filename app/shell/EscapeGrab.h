#pragma once

#include "dictation/Phase.h"
#include "platform/HotKeyBindings.h"

namespace Tessary {

// Escape taken from every other application while a session runs, so that
// it cancels the session wherever the user types: grabbed at the first phase
// that is not idle (a refusal is silent and the next phase tries again),
// released at idle. Where keys cannot be grabbed (Wayland) nothing is taken
// and the overlay's own cancel stays. Main thread only.
class EscapeGrab {
public:
    EscapeGrab(HotKeyBindings &hotKeys, bool grabKeys) : m_hotKeys(hotKeys), m_grabKeys(grabKeys) {}

    void follow(const Phase &phase)
    {
        const bool session = !phase.is(Phase::Kind::idle);
        if (m_grabKeys || !session)
            m_hotKeys.setEscapeActive(session);
    }
    bool isHeld() const { return m_hotKeys.escapeHotKey() != nullptr; }

private:
    HotKeyBindings &m_hotKeys;
    const bool m_grabKeys;
};

} // namespace Tessary
