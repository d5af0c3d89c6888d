#pragma once

#include "windows/MicrophoneModel.h"
#include "windows/OnboardingModel.h"
#include "windows/ShortcutRecorder.h"
#include "windows/TranscriptionModel.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QQmlEngine;

namespace Tessary {

class AppDelegate;
class AppWindow;

// The onboarding and settings windows of the running application: each is
// made on its first showing, then kept for the life of the process and only
// brought forward again. The settings window's own key handling feeds the
// shortcut recorder while it records (the X key code and state of each press,
// translated to a key code, modifier mask and characters). Main thread only;
// owned next to the delegate whose controllers the views show.
class WindowHosting : public QObject {
    Q_OBJECT
public:
    explicit WindowHosting(AppDelegate &delegate, QObject *parent = nullptr);
    ~WindowHosting() override;

    void showOnboarding();
    // The onboarding at the step that links this computer (« Se connecter… »).
    void showAccountStep();
    void showSettings();
    // A callback URL arrived: a visible onboarding window comes to the front;
    // a closed or never-made one stays so.
    void bringOnboardingForward();

    AppWindow *onboarding() const { return m_onboarding.get(); }
    AppWindow *settings() const { return m_settings.get(); }
    OnboardingModel *onboardingModel() const { return m_onboardingModel; }
    ShortcutRecorder *recorder() const { return m_recorder; }
    TranscriptionModel *transcription() const { return m_transcription; }
    MicrophoneModel *microphone() const { return m_microphone; }
    // The engine both windows are made on, with the application's modules
    // importable (tests point it at other import paths).
    QQmlEngine &engine();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The one both windows show, made with the first of them.
    TranscriptionModel &transcriptionModel();
    // … and the one of the microphone's choice and level.
    MicrophoneModel &microphoneModel();

    AppDelegate &m_delegate;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<AppWindow> m_onboarding;
    std::unique_ptr<AppWindow> m_settings;
    QPointer<OnboardingModel> m_onboardingModel;
    QPointer<ShortcutRecorder> m_recorder;
    QPointer<TranscriptionModel> m_transcription;
    QPointer<MicrophoneModel> m_microphone;
};

} // namespace Tessary
