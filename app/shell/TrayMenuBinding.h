#pragma once

#include "shell/MenuContent.h"

#include <QObject>
#include <QString>

#include <functional>
#include <stop_token>

namespace Tessary {

class AppDelegate;

// The tray menu's hold on the running application: the state the menu
// shows, read from the delegate's controllers, and what its commands do.
// A command that destroys something asks first (`ask`): « Se déconnecter »
// unlinks this computer only once the user has said so. Main thread only;
// made after the delegate, which it must not outlive.
class TrayMenuBinding : public QObject {
    Q_OBJECT
public:
    // A question put to the user before a command goes ahead: its text and
    // the title of the button that goes ahead (the other one cancels).
    struct Question {
        QString text;
        QString proceed;
    };
    // Puts `question`, and calls `proceed` once the user has agreed (never
    // when they cancel or close it).
    using Ask = std::function<void(const Question &question, std::function<void()> proceed)>;

    TrayMenuBinding(AppDelegate &delegate, Ask ask, QObject *parent = nullptr);
    ~TrayMenuBinding() override;

    // Asked before « Se déconnecter » unlinks this computer.
    static Question signOutQuestion();

    MenuState state() const;
    // Runs the command of a menu entry (`entry`: the history entry a
    // « Dernières dictées » item stands for).
    void perform(MenuAction action, qint64 entry = 0);

Q_SIGNALS:
    // Something the menu shows may have changed.
    void changed();
    // « Se connecter… »: the onboarding, at its account step.
    void signInRequested();

private:
    void chooseHistoryEntry(qint64 id);

    AppDelegate &m_delegate;
    Ask m_ask;
    std::stop_source m_stop; // ends the pastes under way with the binding
};

} // namespace Tessary
