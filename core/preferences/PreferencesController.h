#pragma once

#include "preferences/AutostartEntry.h"
#include "preferences/Shortcut.h"
#include "preferences/ShortcutStore.h"
#include "support/SettingsFile.h"

#include <QObject>

#include <functional>
#include <optional>

namespace Tessary {

// Owner of the user's preferences: the dictation shortcut, whether the
// dictation sounds play and whether finished sessions are kept in the
// private history, and whether the desktop session starts the application
// (its XDG autostart entry). Changing the shortcut is a transaction with the
// system: `registerShortcut` makes a shortcut the active global hot key (or,
// given none, removes it) and answers whether the system accepted it; only an
// accepted shortcut is kept and stored.
//
// It also keeps the truth about the keys: `shortcut` is the combination in
// force (the stored one, or for this run the default when the stored one is
// taken, or what the desktop reports when it holds the keys itself) and
// `shortcutRegistered` whether anything really answers to it. Main thread only.
class PreferencesController : public QObject {
    Q_OBJECT
    Q_PROPERTY(Tessary::Shortcut shortcut READ shortcut NOTIFY shortcutChanged FINAL)
    Q_PROPERTY(bool shortcutRegistered READ shortcutRegistered NOTIFY shortcutRegisteredChanged FINAL)
    Q_PROPERTY(bool soundsEnabled READ soundsEnabled WRITE setSoundsEnabled NOTIFY soundsEnabledChanged FINAL)
    Q_PROPERTY(bool keepHistory READ keepHistory WRITE setKeepHistory NOTIFY keepHistoryChanged FINAL)
    Q_PROPERTY(bool pasteIntoActiveWindow READ pasteIntoActiveWindow WRITE setPasteIntoActiveWindow NOTIFY
                   pasteIntoActiveWindowChanged FINAL)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged FINAL)
    Q_PROPERTY(QString microphone READ microphone WRITE setMicrophone NOTIFY microphoneChanged FINAL)
public:
    using RegisterFunction = std::function<bool(const std::optional<Shortcut> &)>;

    // How the stored shortcut fared at launch.
    enum class Launch {
        registered, // the stored shortcut dictates
        fellBack,   // it is taken; the default dictates for this run
        taken,      // it is taken (and so is the default): no shortcut
    };

    // Loads the preferences; registers nothing (the application calls
    // registerAtLaunch() once). A stored shortcut whose key `keyboard` does
    // not find reads as unusable (the default applies). Without `autostart`
    // the session never starts the application.
    PreferencesController(SettingsFile defaults, RegisterFunction registerShortcut,
                          ShortcutStore::Keyboard keyboard = {}, std::optional<AutostartEntry> autostart = {},
                          QObject *parent = nullptr);

    Shortcut shortcut() const { return m_shortcut; }
    bool shortcutRegistered() const { return m_registered; }
    // The stored shortcut the system refused at launch, until a change succeeds.
    const std::optional<Shortcut> &refusedShortcut() const { return m_refused; }
    bool soundsEnabled() const { return m_soundsEnabled; }
    // Stored in every case; observers hear only of a different value.
    void setSoundsEnabled(bool enabled);
    // « Garder l’historique »: true unless the user turned it off.
    bool keepHistory() const { return m_keepHistory; }
    void setKeepHistory(bool keep);
    // A dictated text is also pasted into the window the user was typing in
    // (off unless the user turns it on); stored like the sounds.
    bool pasteIntoActiveWindow() const { return m_pasteIntoActiveWindow; }
    void setPasteIntoActiveWindow(bool enabled);
    // « Lancer Tessary à l’ouverture de session » (off unless the user turns
    // it on): read from the autostart entry at each call. A change the file
    // system refuses is written to the application log and changes nothing.
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool enabled);
    // « Microphone »: the sound server's name of the source dictations are
    // captured from, stored as it is ("microphone" in the settings file);
    // empty (the default) for the server's default source.
    QString microphone() const { return m_microphone; }
    void setMicrophone(const QString &source);
    // The entry may have changed elsewhere (the desktop's session settings):
    // views showing the switch read it again.
    void rereadLaunchAtLogin() { Q_EMIT launchAtLoginChanged(); }

    // Registers the stored shortcut; when it is taken and differs from the
    // default, the default for this run (never stored).
    Launch registerAtLaunch();

    // True when `candidate` is now the active and stored shortcut. Otherwise
    // (unusable, never offered to the system, or refused) the shortcut in
    // force is registered again and nothing changes.
    Q_INVOKABLE bool changeShortcut(const Tessary::Shortcut &candidate);
    // Removes the active hot key while a new combination is being recorded.
    Q_INVOKABLE void suspendShortcut();
    // Registers the shortcut in force again; whether the system accepted it.
    Q_INVOKABLE bool resumeShortcut();

    // The desktop holds the dictation keys itself (its global-shortcut
    // service): `trigger` is what it reports, none when nothing is bound.
    void setDesktopShortcut(const std::optional<Shortcut> &trigger);

Q_SIGNALS:
    void shortcutChanged();
    void shortcutRegisteredChanged();
    void refusedShortcutChanged();
    void soundsEnabledChanged();
    void keepHistoryChanged();
    void pasteIntoActiveWindowChanged();
    void launchAtLoginChanged();
    void microphoneChanged();

private:
    void setShortcut(const Shortcut &shortcut);
    void setRegistered(bool registered);
    void setRefused(const std::optional<Shortcut> &refused);

    Shortcut m_shortcut;
    bool m_registered = false;
    std::optional<Shortcut> m_refused;
    bool m_soundsEnabled = true;
    bool m_keepHistory = true;
    bool m_pasteIntoActiveWindow = false;
    QString m_microphone;
    SettingsFile m_defaults;
    ShortcutStore m_shortcuts;
    RegisterFunction m_register;
    std::optional<AutostartEntry> m_autostart;
};

} // namespace Tessary
