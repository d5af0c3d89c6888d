#pragma once

#include "dictation/PushToTalk.h"
#include "platform/GlobalShortcutsPortal.h"
#include "platform/HotKeyBindings.h"
#include "preferences/PreferencesController.h"
#include "preferences/Shortcut.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Tessary {

// The dictation shortcut bound for this session, by one of two means: keys
// grabbed from the X server (the stored shortcut, registered through the
// preferences), or, where no client may grab keys (Wayland), the one
// shortcut the desktop's global-shortcut portal binds, whose keys the
// desktop chooses and reports. Both feed the same push-to-talk: a tap
// toggles, a hold lasts as long as the keys are down. Owns the hot keys
// (Escape among them, see EscapeGrab) and the portal. Main thread only.
class ShortcutBinding : public QObject {
    Q_OBJECT
public:
    // What a session without key grabs and without a portal is told.
    static QString waylandMessage();
    // The stored shortcut cannot be registered…
    static QString shortcutTakenMessage(const QString &shortcutTitle);
    // … and the default dictates in its place for this run.
    static QString shortcutReplacedMessage(const QString &takenTitle, const QString &standInTitle);
    // What the desktop's shortcut dialog calls the dictation shortcut, and
    // the keys this application asks it for (the XDG shortcut form).
    static QString portalDescription();
    static const QString portalPreferredTrigger;

    // `grabKeys`: false where keys cannot be grabbed (then the portal binds);
    // `isListening` and `toggle` drive the push-to-talk, `cancel` is Escape's.
    ShortcutBinding(PreferencesController &preferences, bool grabKeys, std::function<bool()> isListening,
                    std::function<void()> toggle, std::function<void()> cancel);
    ~ShortcutBinding() override;

    // The preferences' `register` operation: grabs `shortcut` where keys are
    // grabbed (a refusal goes to the application log); without grabs, only
    // what the portal bound counts as registered.
    bool registerShortcut(const std::optional<Shortcut> &shortcut);
    // At launch: registers the stored shortcut (falling back to the default
    // when it is taken), or asks the portal to bind; what the user should
    // know of it comes as notice().
    void bindAtLaunch();

    bool isRegistered() const { return m_hotKeys.dictationHotKey() != nullptr || (m_portal && m_portal->isBound()); }
    // The desktop's global-shortcut portal, once this session binds through it.
    GlobalShortcutsPortal *portal() const { return m_portal.get(); }
    HotKeyBindings &hotKeys() { return m_hotKeys; }

Q_SIGNALS:
    // Why the shortcut does not dictate, or which keys do in its place.
    void notice(const QString &message);

private:
    void registerStoredShortcut();
    void bindThroughPortal();

    PreferencesController &m_preferences;
    const bool m_grabKeys;
    PushToTalk m_dictationKey;
    HotKeyBindings m_hotKeys;
    std::unique_ptr<GlobalShortcutsPortal> m_portal;
};

} // namespace Tessary
