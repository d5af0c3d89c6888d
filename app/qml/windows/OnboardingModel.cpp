/*
 * Turns the account's login state, the engine's readiness and the current step into the texts,
 * buttons and chips the onboarding shows. The decisions sit in static functions of plain values;
 * the member functions of the same names gather those values from the controllers and pass them
 * on. Apart from the step, nothing is cached: each getter reads the controllers afresh, and their
 * signals are relayed so that the view reads again. A press of the primary button goes through the
 * same decision as its title.
 */
#include "windows/OnboardingModel.h"

#include "windows/WindowsConstants.h"

namespace Tessary {

namespace {

namespace Texts = WindowsConstants::Onboarding;

// A ready chip may still say something (`detail`: the recogniser's language).
OnboardingModel::Chip chip(const QString &title, bool ready, const CatalogueText &pending, const QString &detail = {})
{
    OnboardingModel::Chip chip;
    chip.title = title;
    chip.ready = ready;
    // A ready chip shows its detail and a pending one shows why it is pending. When that text is
    // empty, as for a ready account, the label is the title alone, without the separator of
    // chipLabel.
    const QString shown = ready ? detail : pending.toString();
    // The two-argument arg() fills both places in one pass, so a percent sign in the title is not
    // taken for a placeholder.
    chip.label = shown.isEmpty() ? chip.title : Texts::chipLabel.toString().arg(chip.title, shown);
    chip.accessibleName =
        chip.title + Texts::accessibleSeparator.toString() + (ready ? Texts::ready : pending).toString();
    // The detail comes on top of the ready word here, while the label shows the detail alone.
    if (ready && !detail.isEmpty())
        chip.accessibleName += Texts::accessibleSeparator.toString() + detail;
    return chip;
}

} // namespace

OnboardingModel::Button OnboardingModel::primaryButton(int step, LoginState::Kind login)
{
    // Steps 0 to 2 advance whatever the login is; from step 3 on, the login decides.
    if (step < connectStep)
        return {Texts::next.toString(), Action::advance};
    switch (login) {
    case LoginState::Kind::signedIn:
        return {Texts::finish.toString(), Action::finish};
    case LoginState::Kind::waitingForBrowser:
        return {Texts::reopenBrowser.toString(), Action::startLogin};
    case LoginState::Kind::failed:
        return {Texts::retry.toString(), Action::startLogin};
    case LoginState::Kind::signedOut:
        // Signed out leaves the switch for the return below. There is no default case, so a
        // compiler that checks enum switches can point out a kind added later.
        break;
    }
    return {Texts::signIn.toString(), Action::startLogin};
}

bool OnboardingModel::showsBack(int step, LoginState::Kind login)
{
    // Once signed in, going back is refused on every step, not just the last.
    return step > 0 && login != LoginState::Kind::signedIn;
}

QList<OnboardingModel::Chip> OnboardingModel::checklist(const Readiness &readiness)
{
    // The pending text is chosen even when the engine is ready; chip() then ignores it, so a
    // failure shows only while the engine is not ready.
    return {
        chip(Texts::transcription.toString(), readiness.engineReady,
             readiness.engineFailed ? Texts::transcriptionStopped : Texts::transcriptionLoading,
             readiness.engineLanguage),
        chip(Texts::claudeCode.toString(), readiness.claudeInstalled, Texts::claudeMissing),
        chip(Texts::account.toString(), readiness.signedIn, Texts::accountPending),
    };
}

QString OnboardingModel::loginName(LoginState::Kind login)
{
    switch (login) {
    case LoginState::Kind::waitingForBrowser:
        return QStringLiteral("waitingForBrowser");
    case LoginState::Kind::signedIn:
        return QStringLiteral("signedIn");
    case LoginState::Kind::failed:
        return QStringLiteral("failed");
    case LoginState::Kind::signedOut:
        break;
    }
    return QStringLiteral("signedOut");
}

OnboardingModel::OnboardingModel(AccountController &account, EngineController &engine,
                                 PreferencesController &preferences, std::function<void()> onFinish, int step,
                                 QObject *parent)
    : QObject(parent)
    , m_account(&account)
    , m_engine(&engine)
    , m_preferences(&preferences)
    , m_onFinish(std::move(onFinish))
    , m_step(step)
{
    // Login feeds three groups of properties: its own name and message, the button title and back
    // visibility, and the account chip. Each has its own notify signal, so all three are sent.
    connect(&account, &AccountController::loginChanged, this, [this] {
        Q_EMIT loginChanged();
        Q_EMIT buttonsChanged();
        Q_EMIT checklistChanged();
    });
    connect(&engine, &EngineController::isReadyChanged, this, &OnboardingModel::checklistChanged);
    connect(&engine, &EngineController::failureChanged, this, &OnboardingModel::checklistChanged);
    connect(&engine, &EngineController::claudeInstalledChanged, this, &OnboardingModel::checklistChanged);
    // The language decides understandsFrench and is also the detail of the transcription chip.
    connect(&engine, &EngineController::languageChanged, this, [this] {
        Q_EMIT languageChanged();
        Q_EMIT checklistChanged();
    });
    // The shortcut and its registered state share one notify signal, so either change sends it.
    connect(&preferences, &PreferencesController::shortcutChanged, this, &OnboardingModel::shortcutChanged);
    connect(&preferences, &PreferencesController::shortcutRegisteredChanged, this, &OnboardingModel::shortcutChanged);
}

QString OnboardingModel::loginName() const
{
    // The controllers are held by QPointer, which turns null when one is destroyed; a missing
    // account reads as signed out here and in the getters below.
    return m_account ? loginName(m_account->login().kind()) : loginName(LoginState::Kind::signedOut);
}

QString OnboardingModel::failureMessage() const
{
    return m_account ? m_account->login().message() : QString();
}

QString OnboardingModel::primaryTitle() const
{
    return primaryButton(m_step, m_account ? m_account->login().kind() : LoginState::Kind::signedOut).title;
}

bool OnboardingModel::backVisible() const
{
    return showsBack(m_step, m_account ? m_account->login().kind() : LoginState::Kind::signedOut);
}

QList<OnboardingModel::Chip> OnboardingModel::checklist() const
{
    // Without an engine the defaults stand, neither ready nor failed, so the transcription chip
    // reads as loading.
    Readiness readiness;
    if (m_engine) {
        readiness.engineReady = m_engine->isReady();
        readiness.engineFailed = m_engine->hasFailure();
        readiness.claudeInstalled = m_engine->claudeInstalled();
        readiness.engineLanguage = m_engine->languageName();
    }
    readiness.signedIn = m_account && m_account->login().kind() == LoginState::Kind::signedIn;
    return checklist(readiness);
}

bool OnboardingModel::shortcutRegistered() const
{
    return m_preferences && m_preferences->shortcutRegistered();
}

Shortcut OnboardingModel::shortcut() const
{
    return m_preferences ? m_preferences->shortcut() : Shortcut::ctrlAltSpace();
}

bool OnboardingModel::understandsFrench() const
{
    return m_engine && m_engine->understandsFrench();
}

void OnboardingModel::primary()
{
    // The action is worked out at the moment of the press, from the same inputs as primaryTitle().
    const LoginState::Kind login = m_account ? m_account->login().kind() : LoginState::Kind::signedOut;
    switch (primaryButton(m_step, login).action) {
    case Action::advance:
        // Reached only below connectStep, so this can go from 2 to 3 but not beyond.
        setStep(m_step + 1);
        break;
    case Action::finish:
        // Calling an empty std::function would throw.
        if (m_onFinish)
            m_onFinish();
        break;
    case Action::startLogin:
        if (m_account)
            m_account->startLogin();
        break;
    }
}

void OnboardingModel::back()
{
    // The check matters even if the view hides the button: at step 0 it keeps the step from
    // becoming -1.
    if (backVisible())
        setStep(m_step - 1);
}

void OnboardingModel::setStep(int step)
{
    if (step == m_step)
        return;
    // Stored before the signals, since their handlers read the step and the buttons back.
    m_step = step;
    Q_EMIT stepChanged();
    Q_EMIT buttonsChanged();
}

} // namespace Tessary
