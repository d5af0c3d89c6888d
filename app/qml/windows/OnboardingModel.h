#pragma once

#include "account/AccountController.h"
#include "account/LoginState.h"
#include "engine/EngineController.h"
#include "preferences/PreferencesController.h"
#include "preferences/Shortcut.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace Tessary {

// One readiness chip of the onboarding: its title, whether it is ready,
// what it reads and what a screen reader says.
struct ReadinessChip {
    Q_GADGET
    QML_VALUE_TYPE(readinessChip)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(bool ready MEMBER ready FINAL)
    Q_PROPERTY(QString label MEMBER label FINAL)
    Q_PROPERTY(QString accessibleName MEMBER accessibleName FINAL)
public:
    QString title;
    bool ready = false;
    QString label;          // what the chip reads
    QString accessibleName; // what a screen reader says
    bool operator==(const ReadinessChip &) const = default;
};

// What the onboarding window decides, apart from drawing it: the step it
// shows, its two footer buttons and the three readiness chips (the step on
// transcription draws a TranscriptionModel of its own), from the
// account, engine and preferences controllers it watches. The view draws these
// values and calls primary() and back(); the model changes no controller
// except through the account's startLogin(). Owned by the window that shows
// it (the step survives closing and reopening because the window is kept).
// Main thread only.
class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the window that shows it")
    Q_PROPERTY(int step READ step NOTIFY stepChanged FINAL)
    // "signedOut", "waitingForBrowser", "signedIn" or "failed".
    Q_PROPERTY(QString login READ loginName NOTIFY loginChanged FINAL)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY loginChanged FINAL)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY buttonsChanged FINAL)
    Q_PROPERTY(bool backVisible READ backVisible NOTIFY buttonsChanged FINAL)
    // Transcription, Claude Code, account.
    Q_PROPERTY(QList<Tessary::ReadinessChip> checklist READ checklist NOTIFY checklistChanged FINAL)
    Q_PROPERTY(Tessary::Shortcut shortcut READ shortcut NOTIFY shortcutChanged FINAL)
    // False unless the engine states French: the gestures step then shows an
    // English example too and says how to dictate in French.
    Q_PROPERTY(bool understandsFrench READ understandsFrench NOTIFY languageChanged FINAL)
    // Whether the shortcut really dictates; when not, no key caps are shown.
    Q_PROPERTY(bool shortcutRegistered READ shortcutRegistered NOTIFY shortcutChanged FINAL)
public:
    enum class Action { advance, finish, startLogin };

    struct Button {
        QString title;
        Action action = Action::advance;
        bool operator==(const Button &) const = default;
    };

    using Chip = ReadinessChip;

    // Welcome, the three gestures, what Tessary understands, then linking the account.
    static constexpr int transcriptionStep = 2;
    static constexpr int connectStep = 3;

    struct Readiness {
        bool engineReady = false;
        bool engineFailed = false;
        bool claudeInstalled = false;
        bool signedIn = false;
        QString engineLanguage; // the recogniser's language, in French; empty when unknown
    };

    // The decisions, as plain functions of plain values.
    static Button primaryButton(int step, LoginState::Kind login);
    static bool showsBack(int step, LoginState::Kind login);
    static QList<Chip> checklist(const Readiness &readiness);
    static QString loginName(LoginState::Kind login);

    OnboardingModel(AccountController &account, EngineController &engine, PreferencesController &preferences,
                    std::function<void()> onFinish, int step = 0, QObject *parent = nullptr);

    int step() const { return m_step; }
    QString loginName() const;
    QString failureMessage() const;
    QString primaryTitle() const;
    bool backVisible() const;
    QList<Chip> checklist() const;
    Shortcut shortcut() const;
    bool understandsFrench() const;
    bool shortcutRegistered() const;

    // The primary button (also the Return key): next step, login or finish.
    Q_INVOKABLE void primary();
    // "Retour": one step back.
    Q_INVOKABLE void back();
    // Straight to `step` (the account's, to link this computer again).
    void goTo(int step) { setStep(step); }

Q_SIGNALS:
    void stepChanged();
    void loginChanged();
    void buttonsChanged();
    void checklistChanged();
    void shortcutChanged();
    void languageChanged();

private:
    void setStep(int step);

    QPointer<AccountController> m_account;
    QPointer<EngineController> m_engine;
    QPointer<PreferencesController> m_preferences;
    std::function<void()> m_onFinish;
    int m_step = 0;
};

} // namespace Tessary
