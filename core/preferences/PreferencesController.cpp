#include "preferences/PreferencesController.h"

namespace Tessary {

namespace {
const QString soundsEnabledKey = QStringLiteral("soundsEnabled");
const QString pasteIntoActiveWindowKey = QStringLiteral("pasteIntoActiveWindow");
}

PreferencesController::PreferencesController(UserDefaults defaults, RegisterFunction registerShortcut,
                                             KeyFunction hasKey, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_shortcuts(defaults), m_register(std::move(registerShortcut))
{
    m_shortcut = m_shortcuts.load(hasKey);
    m_soundsEnabled = m_defaults.boolValue(soundsEnabledKey).value_or(true);
    m_pasteIntoActiveWindow = m_defaults.boolValue(pasteIntoActiveWindowKey).value_or(false);
}

void PreferencesController::setSoundsEnabled(bool enabled)
{
    const bool changed = enabled != m_soundsEnabled;
    m_soundsEnabled = enabled;
    m_defaults.setBool(soundsEnabledKey, enabled);
    if (changed)
        Q_EMIT soundsEnabledChanged();
}

void PreferencesController::setPasteIntoActiveWindow(bool enabled)
{
    const bool changed = enabled != m_pasteIntoActiveWindow;
    m_pasteIntoActiveWindow = enabled;
    m_defaults.setBool(pasteIntoActiveWindowKey, enabled);
    if (changed)
        Q_EMIT pasteIntoActiveWindowChanged();
}

bool PreferencesController::changeShortcut(const Shortcut &candidate)
{
    // Registration comes first: a refused combination never reaches the
    // state or the defaults, and registering the old one restores it.
    if (candidate.isUsable() && m_register(candidate)) {
        const bool changed = candidate != m_shortcut;
        m_shortcut = candidate;
        m_shortcuts.save(candidate);
        if (changed)
            Q_EMIT shortcutChanged();
        return true;
    }
    m_register(m_shortcut);
    return false;
}

void PreferencesController::suspendShortcut()
{
    m_register(std::nullopt);
}

bool PreferencesController::resumeShortcut()
{
    return m_register(m_shortcut);
}

} // namespace Tessary
