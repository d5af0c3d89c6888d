#pragma once

#include "history/HistoryEntry.h"

#include <QDate>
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
    QString engineLanguageName;          // the recogniser's language ("français"), empty while unknown
    QString engineModel;                 // the engine's own model ("small"), empty for the built-in recogniser
    bool signedIn = false;
    bool canCheckForUpdates = false;     // the build is configured for updates
    bool listening = false;              // the microphone is open for a dictation
    bool sessionUnderWay = false;        // listening, or working on what was said
    QList<HistoryEntry> history;         // the latest entries, newest first
    QDate today;                         // entries of other days show their date

    static constexpr int historyLength = 10;
};

enum class MenuAction {
    None,
    ToggleDictation,
    SignOut,
    ShowOnboarding,
    ShowSettings,
    CheckForUpdates,
    Quit,
    ChooseHistoryEntry, // copies the entry's text, or reopens an unsent task for review
    SignIn,             // the onboarding at its account step
};

struct MenuEntry {
    enum class Kind { Text, Button, Separator, Submenu };

    Kind kind = Kind::Separator;
    QString title;
    MenuAction action = MenuAction::None;
    QKeySequence shortcut;
    qint64 target = 0;        // the history entry of ChooseHistoryEntry
    QList<MenuEntry> entries; // a submenu's entries

    static MenuEntry text(const QString &title) { return {Kind::Text, title, MenuAction::None, {}, 0, {}}; }
    static MenuEntry button(const QString &title, MenuAction action, const QKeySequence &shortcut = {},
                            qint64 target = 0)
    {
        return {Kind::Button, title, action, shortcut, target, {}};
    }
    static MenuEntry submenu(const QString &title, const QList<MenuEntry> &entries)
    {
        return {Kind::Submenu, title, MenuAction::None, {}, 0, entries};
    }
    static MenuEntry separator() { return {}; }

    // Written out: a defaulted one would ask whether QList<MenuEntry> compares
    // while MenuEntry is still incomplete.
    friend bool operator==(const MenuEntry &a, const MenuEntry &b);
};

inline bool operator==(const MenuEntry &a, const MenuEntry &b)
{
    return a.kind == b.kind && a.title == b.title && a.action == b.action && a.shortcut == b.shortcut
        && a.target == b.target && a.entries == b.entries;
}

// The tray menu's entries, top to bottom, for `state`. Every button is
// enabled; nothing is disabled by state. The entries keep their places
// whatever the engine and the account do (one engine line, one account line
// and one account button in every state), so a command never lands where
// another one was a moment before.
QList<MenuEntry> menuEntries(const MenuState &state);

// The title of a history entry in « Dernières dictées »: its time (and day
// when not `today`), then the first 40 characters of its text; tasks and
// recordings recovered after an interrupted session are marked.
QString historyTitle(const HistoryEntry &entry, const QDate &today);

} // namespace Tessary
