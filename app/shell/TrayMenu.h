#pragma once

#include "shell/MenuContent.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace Tessary {

// The tray icon and its menu. The menu is rebuilt from menuEntries() of the
// state that `state` returns: before it opens and whenever rebuild() is
// called (the owner calls it when a controller it shows changes); the icon
// then shows whether a dictation is under way (Spark::trayIcon).
class TrayMenu : public QObject {
    Q_OBJECT
public:
    using StateProvider = std::function<MenuState()>;
    // The chosen action, with the history entry it is about (ChooseHistoryEntry).
    using Perform = std::function<void(MenuAction, qint64 target)>;

    TrayMenu(StateProvider state, Perform perform, QObject *parent = nullptr);
    ~TrayMenu() override;

    // Shows the icon. When the desktop has no tray host, says so once on
    // standard error (with how to dictate: the shortcut when `shortcutActive`,
    // else `tessary --toggle`) and returns false; the application keeps running.
    bool show(bool shortcutActive);

    void rebuild();

    // A desktop notification from the tray icon (the one place the
    // application tells the user something outside its windows).
    void notify(const QString &message);

    QMenu *menu() const { return m_menu.get(); }
    QSystemTrayIcon *icon() const { return m_icon; }

    // Fills `menu` with `entries`; a button triggers `perform` with its action
    // and target; a submenu becomes a child menu owned by `menu`. A title
    // wider than `longestLine` pixels is cut with "…" (the whole of it in
    // the entry's tooltip).
    static void populate(QMenu *menu, const QList<MenuEntry> &entries, const Perform &perform);
    static constexpr int longestLine = 440;

    // Asks `question` in a small dialog of its own (the tray has no window)
    // with the buttons `proceedTitle` and « Annuler »; calls `proceed` once the
    // user chose the first. Returns at once.
    static void ask(const QString &question, const QString &proceedTitle, std::function<void()> proceed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateIcon(bool busy);

    StateProvider m_state;
    Perform m_perform;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
    QList<MenuEntry> m_shown;
    bool m_iconBusy = false;
};

} // namespace Tessary
