/*
 * Links the tray menu to the application's controllers in both directions. The signals connected
 * in the constructor all end in one `changed` signal that carries no detail, after which a
 * listener reads a whole new snapshot with state(). Choices come in through perform(), which acts
 * on the delegate's controllers, puts a question first for signing out, or emits a signal for
 * signing in. History entries go further: an unsent task returns to review, other text goes to the
 * dictation controller with a callback that pastes. Callbacks handed out hold guarded pointers,
 * since they may run after what they point to is gone.
 */
#include "shell/TrayMenuBinding.h"

#include "shell/AppDelegate.h"

#include <QCoreApplication>
#include <QPointer>

namespace Tessary {

namespace {
// The tray menu's texts, under one context of the catalogue.
class Texts
{
    Q_DECLARE_TR_FUNCTIONS(Tessary::TrayMenu)
};
} // namespace

TrayMenuBinding::TrayMenuBinding(AppDelegate &delegate, Ask ask, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_ask(std::move(ask))
{
    EngineController &engine = delegate.engine();
    connect(&engine, &EngineController::isReadyChanged, this, &TrayMenuBinding::changed);
    connect(&engine, &EngineController::failureChanged, this, &TrayMenuBinding::changed);
    connect(&engine, &EngineController::recogniserChanged, this, &TrayMenuBinding::changed);
    connect(&engine, &EngineController::languageChanged, this, &TrayMenuBinding::changed);
    connect(&delegate.account(), &AccountController::loginChanged, this, &TrayMenuBinding::changed);
    connect(&delegate.preferences(), &PreferencesController::shortcutChanged, this, &TrayMenuBinding::changed);
    connect(&delegate.preferences(), &PreferencesController::shortcutRegisteredChanged, this,
            &TrayMenuBinding::changed);
    connect(&delegate.history(), &History::changed, this, &TrayMenuBinding::changed);
    // Once the delegate has acted on the phase (the icon and « Arrêter la dictée »).
    connect(&delegate, &AppDelegate::phaseHandled, this, &TrayMenuBinding::changed);
}

TrayMenuBinding::~TrayMenuBinding()
{
    // Destroying a stop_source does not request a stop, so it is done here. The paste callback
    // holds only a token, not this object, and answers false if it starts after this point.
    m_stop.request_stop();
}

TrayMenuBinding::Question TrayMenuBinding::signOutQuestion()
{
    //: Asked before « Se déconnecter » unlinks this computer; the button that goes ahead reads « Délier ».
    return {Texts::tr("Délier cet ordinateur de ton compte ?"), Texts::tr("Délier")};
}

MenuState TrayMenuBinding::state() const
{
    MenuState state;
    state.isDevelopment = m_delegate.channel.isDevelopment;
    PreferencesController &preferences = m_delegate.preferences();
    // A shortcut that is chosen but not registered leaves the title at its default.
    if (preferences.shortcutRegistered())
        state.shortcutTitle = preferences.shortcut().title();
    EngineController &engine = m_delegate.engine();
    state.engineFailure = engine.failure();
    state.engineReady = engine.isReady();
    state.engineLanguageName = engine.languageName();
    state.engineModel = engine.modelName();
    state.signedIn = m_delegate.account().login().kind() == LoginState::Kind::signedIn;
    state.canCheckForUpdates = static_cast<bool>(m_delegate.checkForUpdates());
    state.history = m_delegate.history().latest(MenuState::historyLength);
    state.today = QDate::currentDate();
    // Read once, so that both flags below come from the same phase: listening gives true and true,
    // working false and true, any other phase false and false.
    const Phase::Kind phase = m_delegate.dictation().phase().kind();
    state.listening = phase == Phase::Kind::listening;
    state.sessionUnderWay = state.listening || phase == Phase::Kind::working;
    return state;
}

void TrayMenuBinding::perform(MenuAction action, qint64 entry)
{
    switch (action) {
    case MenuAction::None:
        break;
    case MenuAction::ToggleDictation:
        m_delegate.dictation().toggle();
        break;
    case MenuAction::SignOut: {
        // The answer may come after perform() has returned. The guarded pointer is null once the
        // account controller is destroyed, and agreeing then does nothing.
        QPointer<AccountController> account(&m_delegate.account());
        m_ask(signOutQuestion(), [account] {
            if (account)
                account->signOut();
        });
        break;
    }
    case MenuAction::SignIn:
        Q_EMIT signInRequested();
        break;
    case MenuAction::ShowOnboarding:
        m_delegate.showOnboarding();
        break;
    case MenuAction::ShowSettings:
        m_delegate.showSettings();
        break;
    case MenuAction::CheckForUpdates:
        // Fetched again rather than relying on the flag state() gave earlier: the callable may be
        // empty by now.
        if (auto check = m_delegate.checkForUpdates())
            check();
        break;
    case MenuAction::Quit:
        QCoreApplication::quit();
        break;
    case MenuAction::ChooseHistoryEntry:
        chooseHistoryEntry(entry);
        break;
    }
}

void TrayMenuBinding::chooseHistoryEntry(qint64 id)
{
    // The menu passes only an id, so the entry may have left the history since the menu was
    // filled; the choice then does nothing.
    const std::optional<HistoryEntry> chosen = m_delegate.history().entry(id);
    if (!chosen)
        return;
    DictationController &dictation = m_delegate.dictation();
    // An unsent task goes back to review, to be sent once the cause is fixed.
    if (chosen->kind == HistoryEntry::Kind::unsentTask && chosen->draft) {
        // The entry is marked only when the draft was taken back for review. Either way the
        // function ends here, so the transcript is not also given back as text.
        if (dictation.reviewAgain(*chosen->draft, chosen->transcript))
            m_delegate.history().markReopened(chosen->id);
        return;
    }
    // Any other text is given back as a dictation's is: the clipboard, the
    // island saying so, and the paste when the switch is on.
    QPointer<AppDelegate> delegate(&m_delegate);
    const std::stop_token stop = m_stop.get_token();
    dictation.giveBack(chosen->text, [delegate, stop](QString text, std::stop_token session) -> QCoro::Task<bool> {
        // A coroutine lambda's captures live in the closure, not in the coroutine's frame, so they
        // are read before the co_await. `text` and `session` are parameters by value and stay in
        // the frame.
        if (!delegate || stop.stop_requested())
            co_return false;
        co_return co_await delegate->pasteIntoActiveWindow(text, session);
    });
}

} // namespace Tessary
