#include "shell/ShortcutBinding.h"
#include "support/Trace.h"

#include "support/ApplicationLog.h"

namespace Tessary {

QString ShortcutBinding::waylandMessage()
{
    return tr("Les raccourcis globaux ne sont pas disponibles sous Wayland. Associe la commande « tessary --toggle » "
              "à un raccourci dans les réglages de ton bureau.");
}

QString ShortcutBinding::shortcutTakenMessage(const QString &shortcutTitle)
{
    return tr("Le raccourci %1 est déjà pris. Choisis-en un autre dans les Réglages.").arg(shortcutTitle);
}

QString ShortcutBinding::shortcutReplacedMessage(const QString &takenTitle, const QString &standInTitle)
{
    return tr("Le raccourci %1 est déjà pris par une autre application : %2 lance la dictée pour l’instant. "
              "Choisis-en un autre dans les Réglages.")
        .arg(takenTitle, standInTitle);
}

QString ShortcutBinding::portalDescription()
{
    //: The name of the dictation shortcut in the desktop's shortcut settings (the verb "dictate").
    return tr("Dicter");
}
const QString ShortcutBinding::portalPreferredTrigger = QStringLiteral("CTRL+ALT+space");

ShortcutBinding::ShortcutBinding(PreferencesController &preferences, bool grabKeys, std::function<bool()> isListening,
                                 std::function<void()> toggle, std::function<void()> cancel)
    : m_preferences(preferences)
    , m_grabKeys(grabKeys)
    , m_dictationKey(std::move(isListening), std::move(toggle))
    , m_hotKeys(HotKey::Edges{[this](std::uint32_t time) { m_dictationKey.press(time); },
                              [this](std::uint32_t time) { m_dictationKey.release(time); }},
                std::move(cancel))
{
}

ShortcutBinding::~ShortcutBinding() = default;

bool ShortcutBinding::registerShortcut(const std::optional<Shortcut> &shortcut)
{
    // Without grabs (Wayland) the desktop holds the keys: only what its
    // portal bound counts as registered, and its dialog changes them.
    if (!m_grabKeys) {
        m_hotKeys.registerDictation(std::nullopt);
        return !shortcut || (m_portal && m_portal->isBound() && *shortcut == m_preferences.shortcut());
    }
    const bool registered = m_hotKeys.registerDictation(shortcut);
    qCDebug(Trace::shortcut) << "grab of" << (shortcut ? shortcut->portableText() : QStringLiteral("nothing"))
                             << (registered ? "held" : "refused");
    if (!registered && shortcut)
        ApplicationLog::record(ApplicationLog::shortcutArea, shortcutTakenMessage(shortcut->title()));
    return registered;
}

void ShortcutBinding::bindAtLaunch()
{
    if (m_grabKeys)
        registerStoredShortcut();
    else
        bindThroughPortal();
}

void ShortcutBinding::registerStoredShortcut()
{
    // Told once, as a notification: the overlay stays for sessions.
    switch (m_preferences.registerAtLaunch()) {
    case PreferencesController::Launch::registered:
        break;
    case PreferencesController::Launch::fellBack:
        Q_EMIT notice(shortcutReplacedMessage(m_preferences.refusedShortcut()->title(),
                                              m_preferences.shortcut().title()));
        break;
    case PreferencesController::Launch::taken:
        Q_EMIT notice(shortcutTakenMessage(m_preferences.shortcut().title()));
        break;
    }
}

void ShortcutBinding::bindThroughPortal()
{
    // No key grabs here: the shortcut stays stored for sessions that have
    // them, and nothing dictates until the desktop has bound its keys.
    m_portal = std::make_unique<GlobalShortcutsPortal>();
    const auto shown = [](const QString &trigger) -> std::optional<Shortcut> {
        if (trigger.isEmpty())
            return std::nullopt;
        // The desktop's own words when they are not a combination we can
        // name, cut to a length the views can show.
        const QString words = trigger.size() > Shortcut::longestPortableText
            ? trigger.left(Shortcut::longestPortableText) + QStringLiteral("…")
            : trigger;
        return Shortcut::fromPortableText(trigger).value_or(Shortcut{0, 0, words});
    };
    connect(m_portal.get(), &GlobalShortcutsPortal::bound, this, [this, shown](const QString &trigger) {
        qCDebug(Trace::shortcut) << "portal bound to" << trigger;
        m_preferences.setDesktopShortcut(shown(trigger));
    });
    connect(m_portal.get(), &GlobalShortcutsPortal::triggerChanged, this,
            [this, shown](const QString &trigger) { m_preferences.setDesktopShortcut(shown(trigger)); });
    connect(m_portal.get(), &GlobalShortcutsPortal::activated, this,
            [this](quint64 timestamp) { m_dictationKey.press(timestamp); });
    connect(m_portal.get(), &GlobalShortcutsPortal::deactivated, this,
            [this](quint64 timestamp) { m_dictationKey.release(timestamp); });
    connect(m_portal.get(), &GlobalShortcutsPortal::unavailable, this, [this](const QString &reason) {
        ApplicationLog::record(ApplicationLog::shortcutArea, QStringLiteral("portail : ") + reason);
        Q_EMIT notice(waylandMessage());
    });
    m_portal->bind(portalDescription(), portalPreferredTrigger);
}

} // namespace Tessary
