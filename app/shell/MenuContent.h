#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

namespace Tessary {

// What the tray menu shows, read from the controllers each time it is built.
struct MenuState {
    bool isDevelopment = true;
    QString shortcutTitle;               // the registered dictation shortcut's title; empty when none is
    std::optional<QString> engineFailure; // the engine's failure message, if any
    bool engineReady = false;
    bool signedIn = false;
    bool canCheckForUpdates = false;     // the build is configured for updates
};

enum class MenuAction {
    None,
    ToggleDictation,
    SignOut,
    ShowOnboarding,
    ShowSettings,
    CheckForUpdates,
    Quit,
};

struct MenuEntry {
    enum class Kind { Text, Button, Separator };

    Kind kind = Kind::Separator;
    QString title;
    MenuAction action = MenuAction::None;
    QKeySequence shortcut;

    static MenuEntry text(const QString &title) { return {Kind::Text, title, MenuAction::None, {}}; }
    static MenuEntry button(const QString &title, MenuAction action, const QKeySequence &shortcut = {})
    {
        return {Kind::Button, title, action, shortcut};
    }
    static MenuEntry separator() { return {}; }

    friend bool operator==(const MenuEntry &, const MenuEntry &) = default;
};

// The tray menu's entries, top to bottom, for `state`. Every button is
// enabled; nothing is disabled by state.
QList<MenuEntry> menuEntries(const MenuState &state);

} // namespace Tessary
