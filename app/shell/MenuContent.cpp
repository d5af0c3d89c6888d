/*
 * Turns a snapshot of the application's state into the tray menu's list of entries, as plain data
 * that carries an action for each button rather than performing it. The list is built top to
 * bottom on every call, from the state alone, with nothing kept between calls. Past dictations go
 * into a submenu, each titled with its time, a marker for its kind and a shortened text.
 */
#include "shell/MenuContent.h"

#include <QCoreApplication>

namespace Tessary {

namespace {

// The tray menu's texts, under one context of the catalogue.
class Texts
{
    // Translations are looked up under this context string, not under the class name, so changing
    // it would lose them.
    Q_DECLARE_TR_FUNCTIONS(Tessary::TrayMenu)
};

constexpr qsizetype historyExcerptLength = 40;

QString excerpt(const QString &text)
{
    // Line breaks and runs of spaces become single spaces before measuring, so a dictation of
    // several lines stays on one menu line.
    const QString line = text.simplified();
    if (line.size() <= historyExcerptLength)
        return line;
    // The ellipsis comes on top of the limit: a longer text gives at most 41 characters, or 40
    // when the cut falls just after a space, which is trimmed.
    return line.left(historyExcerptLength).trimmed() + QStringLiteral("…");
}

QList<MenuEntry> historyEntries(const MenuState &state)
{
    QList<MenuEntry> entries;
    // The entry's id travels as the button's target, since two dictations can have the same title.
    for (const HistoryEntry &entry : state.history)
        entries << MenuEntry::button(historyTitle(entry, state.today), MenuAction::ChooseHistoryEntry, {}, entry.id);
    // Keeps the submenu from being empty before the first dictation.
    if (entries.isEmpty())
        entries << MenuEntry::text(Texts::tr("Aucune dictée pour l’instant"));
    return entries;
}

} // namespace

QString historyTitle(const HistoryEntry &entry, const QDate &today)
{
    // Converted before the days are compared: at UTC+2, an entry of 23:30 UTC belongs to the next
    // day, at 01:30.
    const QDateTime local = entry.date.toLocalTime();
    const QString when = local.date() == today ? local.toString(QStringLiteral("HH:mm"))
                                               : local.toString(QStringLiteral("dd/MM HH:mm"));
    QString marker;
    // Without a default, the compiler can warn when a new kind is not handled here. A failed
    // dictation gets no marker, like an ordinary one.
    switch (entry.kind) {
    case HistoryEntry::Kind::task: marker = Texts::tr("Tâche : "); break;
    case HistoryEntry::Kind::unsentTask: marker = Texts::tr("Tâche non envoyée : "); break;
    case HistoryEntry::Kind::recovered: marker = Texts::tr("Dictée retrouvée : "); break;
    case HistoryEntry::Kind::dictation:
    case HistoryEntry::Kind::failed: break;
    }
    return when + QStringLiteral("  ") + marker + excerpt(entry.text);
}

QList<MenuEntry> menuEntries(const MenuState &state)
{
    QList<MenuEntry> entries;
    if (state.isDevelopment) {
        entries << MenuEntry::text(Texts::tr("Version de développement (local)"));
        entries << MenuEntry::separator();
    }
    // The same command stops a dictation under way, and says so; the keys
    // only when they really dictate.
    entries << MenuEntry::button(state.listening              ? Texts::tr("Arrêter la dictée")
                                 : state.shortcutTitle.isEmpty() ? Texts::tr("Dicter")
                                 //: The menu entry that starts a dictation, with its shortcut's keys.
                                 : Texts::tr("Dicter (%1)").arg(state.shortcutTitle),
                                 MenuAction::ToggleDictation);
    entries << MenuEntry::submenu(Texts::tr("Dernières dictées"), historyEntries(state));
    entries << MenuEntry::separator();

    // The first match wins, so a failure hides readiness, and each case adds exactly one line.
    if (state.engineFailure) {
        //: The engine's line once it has stopped; %1 is why (the tray shortens a long one).
        entries << MenuEntry::text(Texts::tr("Transcription arrêtée : %1").arg(*state.engineFailure));
    } else if (state.engineReady && !state.engineModel.isEmpty()) {
        //: %1 is the language the recogniser understands ("français"), %2 its model ("small").
        entries << MenuEntry::text(Texts::tr("Transcription prête — %1 (%2)").arg(state.engineLanguageName,
                                                                                 state.engineModel));
    } else if (state.engineReady && !state.engineLanguageName.isEmpty()) {
        entries << MenuEntry::text(Texts::tr("Transcription prête — %1").arg(state.engineLanguageName));
    } else if (state.engineReady) {
        entries << MenuEntry::text(Texts::tr("Transcription prête"));
    } else {
        entries << MenuEntry::text(Texts::tr("Transcription : chargement du modèle…"));
    }

    if (state.signedIn) {
        entries << MenuEntry::text(Texts::tr("Ordinateur relié au compte"));
        entries << MenuEntry::button(Texts::tr("Se déconnecter"), MenuAction::SignOut);
    } else {
        entries << MenuEntry::text(Texts::tr("Ordinateur non relié au compte"));
        entries << MenuEntry::button(Texts::tr("Se connecter…"), MenuAction::SignIn);
    }

    // Ctrl is the command modifier on this platform.
    entries << MenuEntry::button(Texts::tr("Réglages…"), MenuAction::ShowSettings,
                                 QKeySequence(Qt::CTRL | Qt::Key_Comma));
    entries << MenuEntry::button(Texts::tr("Revoir la présentation"), MenuAction::ShowOnboarding);
    // Apart from the development heading, the only entry that can be absent.
    if (state.canCheckForUpdates)
        entries << MenuEntry::button(Texts::tr("Rechercher des mises à jour…"), MenuAction::CheckForUpdates);
    entries << MenuEntry::separator();
    entries << MenuEntry::button(Texts::tr("Quitter Tessary"), MenuAction::Quit,
                                 QKeySequence(Qt::CTRL | Qt::Key_Q));
    return entries;
}

} // namespace Tessary
