#pragma once

#include "preferences/Shortcut.h"
#include "preferences/ShortcutStore.h"
#include "support/UserDefaults.h"

#include <QObject>

#include <functional>
#include <optional>

namespace Tessary {

// Owner of the user's two preferences: the dictation shortcut and whether the
// dictation sounds play. Changing the shortcut is a transaction with the
// system: `registerShortcut` makes a shortcut the active global hot key (or,
// given none, removes it) and answers whether the system accepted it; only an
// accepted shortcut is kept and stored. Main thread only.
class PreferencesController : public QObject {
    Q_OBJECT
    Q_PROPERTY(Tessary::Shortcut shortcut READ shortcut NOTIFY shortcutChanged)
    Q_PROPERTY(bool soundsEnabled READ soundsEnabled WRITE setSoundsEnabled NOTIFY soundsEnabledChanged)
    Q_PROPERTY(bool pasteIntoActiveWindow READ pasteIntoActiveWindow WRITE setPasteIntoActiveWindow NOTIFY
                   pasteIntoActiveWindowChanged)
public:
    using RegisterFunction = std::function<bool(const std::optional<Shortcut> &)>;
    // Whether this computer's keyboard has the key of a virtual key code.
    using KeyFunction = std::function<bool(quint32 keyCode)>;

    // Loads both preferences; registers nothing (the application calls
    // resumeShortcut() once at launch). A stored shortcut whose key `hasKey`
    // does not find reads as unusable (the default applies).
    PreferencesController(UserDefaults defaults, RegisterFunction registerShortcut, KeyFunction hasKey = {},
                          QObject *parent = nullptr);

    Shortcut shortcut() const { return m_shortcut; }
    bool soundsEnabled() const { return m_soundsEnabled; }
    // Stored in every case; observers hear only of a different value.
    void setSoundsEnabled(bool enabled);
    // A dictated text is also pasted into the window the user was typing in
    // (off unless the user turns it on); stored like the sounds.
    bool pasteIntoActiveWindow() const { return m_pasteIntoActiveWindow; }
    void setPasteIntoActiveWindow(bool enabled);

    // True when `candidate` is now the active and stored shortcut. Otherwise
    // (unusable, never offered to the system, or refused) the current
    // shortcut is registered again and nothing changes.
    Q_INVOKABLE bool changeShortcut(const Tessary::Shortcut &candidate);
    // Removes the active hot key while a new combination is being recorded.
    Q_INVOKABLE void suspendShortcut();
    // Registers the current shortcut again; whether the system accepted it.
    Q_INVOKABLE bool resumeShortcut();

Q_SIGNALS:
    void shortcutChanged();
    void soundsEnabledChanged();
    void pasteIntoActiveWindowChanged();

private:
    Shortcut m_shortcut;
    bool m_soundsEnabled = true;
    bool m_pasteIntoActiveWindow = false;
    UserDefaults m_defaults;
    ShortcutStore m_shortcuts;
    RegisterFunction m_register;
};

} // namespace Tessary
