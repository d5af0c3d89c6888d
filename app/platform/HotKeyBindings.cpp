/*
 * Holds one hot key per role behind an owning pointer, so grabbing means creating a HotKey and
 * releasing means resetting the pointer.
 */
#include "platform/HotKeyBindings.h"

#include "preferences/PreferencesConstants.h"

namespace Tessary {

HotKeyBindings::HotKeyBindings(HotKey::Edges dictation, std::function<void()> cancel)
    : m_edges(std::move(dictation)), m_cancel(std::move(cancel))
{
}

bool HotKeyBindings::registerDictation(const std::optional<Shortcut> &shortcut)
{
    // Must precede create(), which refuses a combination that a live HotKey of this process still
    // holds.
    m_dictation.reset();
    if (!shortcut)
        return true;
    m_dictation = HotKey::create(shortcut->keyCode, shortcut->modifiers, m_edges);
    return m_dictation != nullptr;
}

void HotKeyBindings::setEscapeActive(bool active)
{
    if (!active) {
        m_escape.reset();
        return;
    }
    if (!m_escape)
        m_escape = HotKey::create(PreferencesConstants::KeyCode::escape, 0,
                                  HotKey::Edges{[this](std::uint32_t) { m_cancel(); }, {}, true});
}

} // namespace Tessary
