/*
 * Keeps the preferences in memory, filled once from the settings file by the constructor; setters
 * update the member, write the store and signal a changed value. Start at login has no member: it
 * is read from the autostart entry at each call. Shortcut calls go through m_register first, and
 * its answer decides what becomes the shortcut in force and whether it counts as registered. Of
 * these calls, changeShortcut() alone also saves.
 */
#include "preferences/PreferencesController.h"

#include "history/HistoryConstants.h"
#include "support/ApplicationLog.h"

namespace Tessary {

namespace {
const QString soundsEnabledKey = QStringLiteral("soundsEnabled");
const QString pasteIntoActiveWindowKey = QStringLiteral("pasteIntoActiveWindow");
const QString microphoneKey = QStringLiteral("microphone");
}

PreferencesController::PreferencesController(SettingsFile defaults, RegisterFunction registerShortcut,
                                             ShortcutStore::Keyboard keyboard, std::optional<AutostartEntry> autostart,
                                             QObject *parent)
    : QObject(parent), m_defaults(defaults), m_shortcuts(defaults), m_register(std::move(registerShortcut)),
      m_autostart(std::move(autostart))
{
    // Read here rather than in the initialiser list: members are built in declaration order, and
    // these values are declared before m_defaults and m_shortcuts, which would not exist yet.
    m_shortcut = m_shortcuts.load(keyboard);
    m_soundsEnabled = m_defaults.boolValue(soundsEnabledKey).value_or(true);
    m_keepHistory = m_defaults.boolValue(HistoryConstants::keepHistoryKey.toString()).value_or(true);
    m_pasteIntoActiveWindow = m_defaults.boolValue(pasteIntoActiveWindowKey).value_or(false);
    m_microphone = m_defaults.string(microphoneKey).value_or(QString());
}

void PreferencesController::setMicrophone(const QString &source)
{
    if (source == m_microphone)
        return;
    m_microphone = source;
    // Empty removes the entry instead of storing empty text; the constructor reads a missing entry
    // as empty, so both runs agree.
    if (source.isEmpty())
        m_defaults.remove(microphoneKey);
    else
        m_defaults.setValue(microphoneKey, source);
    Q_EMIT microphoneChanged();
}

void PreferencesController::setKeepHistory(bool keep)
{
    // Compared before the assignment, which would hide the difference. With nothing stored,
    // setKeepHistory(true) still writes the entry but signals nothing, since true was already in
    // force.
    const bool changed = keep != m_keepHistory;
    m_keepHistory = keep;
    m_defaults.setBool(HistoryConstants::keepHistoryKey.toString(), keep);
    if (changed)
        Q_EMIT keepHistoryChanged();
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

bool PreferencesController::launchAtLogin() const
{
    return m_autostart && m_autostart->isEnabled();
}

void PreferencesController::setLaunchAtLogin(bool enabled)
{
    // The comparison reads the file again, so a change made elsewhere counts as the current state.
    if (!m_autostart || enabled == launchAtLogin())
        return;
    if (!m_autostart->setEnabled(enabled)) {
        ApplicationLog::record(ApplicationLog::settingsArea,
                               (enabled ? QStringLiteral("le lancement à l’ouverture de session n’a pas pu être activé : ")
                                        : QStringLiteral("le lancement à l’ouverture de session n’a pas pu être désactivé : "))
                                   + m_autostart->path());
        return;
    }
    Q_EMIT launchAtLoginChanged();
}

PreferencesController::Launch PreferencesController::registerAtLaunch()
{
    if (resumeShortcut())
        return Launch::registered;
    // The refused combination must be noted before the fallback replaces m_shortcut. If the
    // fallback is refused too, m_shortcut stays the stored one and resumeShortcut() has already
    // set the registered flag to false.
    setRefused(m_shortcut);
    const Shortcut fallback = Shortcut::ctrlAltSpace();
    if (m_shortcut != fallback && m_register(fallback)) {
        // Not saved, so the next launch tries the stored combination again.
        setShortcut(fallback);
        setRegistered(true);
        return Launch::fellBack;
    }
    return Launch::taken;
}

bool PreferencesController::changeShortcut(const Shortcut &candidate)
{
    // Registration comes first: a refused combination never reaches the
    // state or the defaults, and registering the old one restores it.
    if (candidate.isUsable() && m_register(candidate)) {
        setRefused(std::nullopt);
        setShortcut(candidate);
        m_shortcuts.save(candidate);
        setRegistered(true);
        return true;
    }
    // Runs for an unusable candidate too, which also ends a pause begun by suspendShortcut(). The
    // old combination can itself be refused, hence the flag follows the answer.
    setRegistered(m_register(m_shortcut));
    return false;
}

// m_registered keeps its value during the pause; resumeShortcut() or changeShortcut() brings it up
// to date.
void PreferencesController::suspendShortcut()
{
    // A pause while the settings window records: the shortcut stays shown.
    m_register(std::nullopt);
}

bool PreferencesController::resumeShortcut()
{
    const bool registered = m_register(m_shortcut);
    setRegistered(registered);
    return registered;
}

// Neither registers nor saves. Without a trigger the last combination stays in m_shortcut, marked
// as unregistered.
void PreferencesController::setDesktopShortcut(const std::optional<Shortcut> &trigger)
{
    if (trigger)
        setShortcut(*trigger);
    setRegistered(trigger.has_value());
}

void PreferencesController::setShortcut(const Shortcut &shortcut)
{
    if (shortcut == m_shortcut)
        return;
    m_shortcut = shortcut;
    Q_EMIT shortcutChanged();
}

void PreferencesController::setRefused(const std::optional<Shortcut> &refused)
{
    // Two empty optionals are equal, so clearing an absent refusal signals nothing.
    if (refused == m_refused)
        return;
    m_refused = refused;
    Q_EMIT refusedShortcutChanged();
}

void PreferencesController::setRegistered(bool registered)
{
    if (registered == m_registered)
        return;
    m_registered = registered;
    Q_EMIT shortcutRegisteredChanged();
}

} // namespace Tessary
