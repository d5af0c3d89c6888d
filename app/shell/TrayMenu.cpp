/*
 * Keeps a system tray icon and its context menu in step with a state fetched through a callback.
 * rebuild() is the centre: it asks for the state, updates the icon, and refills the menu through
 * populate() only when the entries differ from those in m_shown. Chosen entries leave through the
 * perform callback, whether clicked or reached by a key that eventFilter() catches. ask() stands
 * apart and uses none of this state.
 */
#include "shell/TrayMenu.h"

#include "shell/Spark.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace Tessary {

TrayMenu::TrayMenu(StateProvider state, Perform perform, QObject *parent)
    : QObject(parent)
    , m_state(std::move(state))
    , m_perform(std::move(perform))
    , m_menu(std::make_unique<QMenu>())
    , m_icon(new QSystemTrayIcon(this))
{
    m_icon->setToolTip(QStringLiteral("Tessary"));
    // The icon does not take ownership of the menu; m_menu does the deleting.
    m_icon->setContextMenu(m_menu.get());
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayMenu::rebuild);
    // Many panels send only a left click (or a StatusNotifierItem activation):
    // it opens the same menu.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !m_menu->isVisible())
            m_menu->popup(QCursor::pos());
    });
    // Installed on the application, the filter sees the events of every object in the GUI thread,
    // so eventFilter() has to sort out the menu's own key presses first.
    qApp->installEventFilter(this);
    // Calls the state provider from within the constructor, so whatever it relies on must exist by
    // now.
    rebuild();
}

TrayMenu::~TrayMenu()
{
    // The icon is a child object, deleted by the QObject base after the members are gone.
    // Detaching the menu here keeps the icon from pointing at a destroyed one in between.
    m_icon->setContextMenu(nullptr);
}

bool TrayMenu::show(bool shortcutActive)
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (!available) {
        const QString notice = shortcutActive
            ? tr("Tessary : aucune zone de notification n’est disponible sur ce bureau ; "
                 "le raccourci de dictée reste actif.")
            : tr("Tessary : aucune zone de notification n’est disponible sur ce bureau ; "
                 "lance une dictée avec « tessary --toggle ».");
        std::fputs(qPrintable(notice + u'\n'), stderr);
    }
    // Shown even without a tray: Qt adds a visible icon by itself if a tray turns up later.
    m_icon->show();
    return available;
}

void TrayMenu::rebuild()
{
    const MenuState state = m_state();
    // Done before the early return, since the busy state can change while the entries stay equal.
    updateIcon(state.sessionUnderWay);
    const QList<MenuEntry> entries = menuEntries(state);
    // Leaves an unchanged menu and its actions alone; the isEmpty() test still lets a menu that
    // was never filled through.
    if (entries == m_shown && !m_menu->isEmpty())
        return;
    m_shown = entries;
    populate(m_menu.get(), entries, m_perform);
}

void TrayMenu::notify(const QString &message)
{
    m_icon->showMessage(QStringLiteral("Tessary"), message, QSystemTrayIcon::Information, 8000);
}

void TrayMenu::populate(QMenu *menu, const QList<MenuEntry> &entries, const Perform &perform)
{
    menu->clear();
    // QMenu hides its actions' tooltips by default, and shortened titles depend on them.
    menu->setToolTipsVisible(true);
    const auto add = [menu](const QString &title) {
        const QString shown = menu->fontMetrics().elidedText(title, Qt::ElideRight, longestLine);
        QAction *action = menu->addAction(shown);
        if (shown != title)
            action->setToolTip(title);
        return action;
    };
    for (const MenuEntry &entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::Separator:
            menu->addSeparator();
            break;
        case MenuEntry::Kind::Text: {
            QAction *action = add(entry.title);
            action->setEnabled(false);
            break;
        }
        case MenuEntry::Kind::Button: {
            QAction *action = add(entry.title);
            if (!entry.shortcut.isEmpty()) {
                action->setShortcut(entry.shortcut);
                action->setShortcutVisibleInContextMenu(true);
            }
            // Copied out because `entry` refers into the caller's list, which may be gone when the
            // action is triggered.
            const MenuAction what = entry.action;
            const qint64 target = entry.target;
            QObject::connect(action, &QAction::triggered, menu, [perform, what, target] { perform(what, target); });
            break;
        }
        case MenuEntry::Kind::Submenu: {
            QMenu *child = menu->addMenu(entry.title);
            // Each level is filled the same way, so nested buttons call the same `perform` and
            // nested long titles are cut too.
            populate(child, entry.entries, perform);
            break;
        }
        }
    }
}

void TrayMenu::ask(const QString &question, const QString &proceedTitle, std::function<void()> proceed)
{
    // On the heap because open() returns at once; WA_DeleteOnClose frees the box when it closes.
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Tessary"), question);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *goAhead = box->addButton(proceedTitle, QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(tr("Annuler"), QMessageBox::RejectRole);
    // Return cancels: going ahead takes a deliberate click.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Only the proceed button leads to the call; Escape counts as a click on the cancel button and
    // does nothing.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [goAhead, proceed](QAbstractButton *clicked) {
        if (clicked == goAhead)
            proceed();
    });
    box->open();
    box->raise();
    box->activateWindow();
}

bool TrayMenu::eventFilter(QObject *watched, QEvent *event)
{
    // The keyboard equivalents printed beside the entries work while the
    // menu is open (the open menu holds the keyboard, so it has them).
    if (watched == m_menu.get() && event->type() == QEvent::KeyPress) {
        // The combination includes the modifiers, so a shortcut with Ctrl does not match the bare
        // key.
        const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
        // Looks at the top level only; entries inside submenus are not searched.
        for (QAction *action : m_menu->actions()) {
            if (!action->shortcut().isEmpty() && action->shortcut() == pressed && action->isEnabled()) {
                // Closed first, so the action runs with the menu out of the way. Triggering may
                // lead to a rebuild that deletes `action`, so nothing may touch it afterwards;
                // returning true also keeps the key from the menu itself.
                m_menu->close();
                action->trigger();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void TrayMenu::updateIcon(bool busy)
{
    // m_iconBusy starts false, so without the null test a first call with `busy` false would leave
    // the tray with no icon.
    if (m_iconBusy == busy && !m_icon->icon().isNull())
        return;
    m_iconBusy = busy;
    m_icon->setIcon(Spark::trayIcon(busy));
}

} // namespace Tessary
