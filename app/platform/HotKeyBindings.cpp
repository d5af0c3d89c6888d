#include "platform/HotKeyBindings.h"

#include "preferences/PreferencesConstants.h"

namespace Tessary {

HotKeyBindings::HotKeyBindings(std::function<void()> toggle, std::function<void()> cancel)
    : m_toggle(std::move(toggle)), m_cancel(std::move(cancel))
{
}

bool HotKeyBindings::registerDictation(const std::optional<Shortcut> &shortcut)
{
    m_dictation.reset();
    if (!shortcut)
        return true;
    m_dictation = HotKey::create(shortcut->keyCode, shortcut->modifiers, [this] { m_toggle(); });
    return m_dictation != nullptr;
}

void HotKeyBindings::setEscapeActive(bool active)
{
    if (!active) {
        m_escape.reset();
        return;
    }
    if (!m_escape)
        m_escape = HotKey::create(PreferencesConstants::KeyCode::escape, 0, [this] { m_cancel(); });
}

} // namespace Tessary
