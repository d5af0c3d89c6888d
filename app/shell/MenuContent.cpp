#include "shell/MenuContent.h"

namespace Tessary {

QList<MenuEntry> menuEntries(const MenuState &state)
{
    QList<MenuEntry> entries;
    if (state.isDevelopment) {
        entries << MenuEntry::text(QStringLiteral("Version de développement (local)"));
        entries << MenuEntry::separator();
    }
    // The keys only when they really dictate.
    entries << MenuEntry::button(state.shortcutTitle.isEmpty()
                                     ? QStringLiteral("Dicter")
                                     : QStringLiteral("Dicter (") + state.shortcutTitle + QStringLiteral(")"),
                                 MenuAction::ToggleDictation);
    entries << MenuEntry::separator();

    if (state.engineFailure) {
        entries << MenuEntry::text(QStringLiteral("Transcription arrêtée"));
        entries << MenuEntry::text(*state.engineFailure);
    } else if (state.engineReady) {
        entries << MenuEntry::text(QStringLiteral("Transcription prête"));
    } else {
        entries << MenuEntry::text(QStringLiteral("Transcription : chargement du modèle…"));
    }

    if (state.signedIn) {
        entries << MenuEntry::text(QStringLiteral("Ordinateur relié au compte"));
        entries << MenuEntry::button(QStringLiteral("Se déconnecter"), MenuAction::SignOut);
    } else {
        entries << MenuEntry::button(QStringLiteral("Se connecter…"), MenuAction::ShowOnboarding);
    }

    // Ctrl is the command modifier on this platform.
    entries << MenuEntry::button(QStringLiteral("Réglages…"), MenuAction::ShowSettings,
                                 QKeySequence(Qt::CTRL | Qt::Key_Comma));
    entries << MenuEntry::button(QStringLiteral("Revoir la présentation"), MenuAction::ShowOnboarding);
    if (state.canCheckForUpdates)
        entries << MenuEntry::button(QStringLiteral("Rechercher des mises à jour…"), MenuAction::CheckForUpdates);
    entries << MenuEntry::separator();
    entries << MenuEntry::button(QStringLiteral("Quitter Tessary"), MenuAction::Quit,
                                 QKeySequence(Qt::CTRL | Qt::Key_Q));
    return entries;
}

} // namespace Tessary
