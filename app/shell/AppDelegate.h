#pragma once

#include "account/AccountController.h"
#include "account/TasksAPI.h"
#include "account/TokenStore.h"
#include "analysis/ClaudeParser.h"
#include "delivery/ActiveWindowDelivery.h"
#include "async/Sleep.h"
#include "config/BuildChannel.h"
#include "dictation/DictationController.h"
#include "dictation/Phase.h"
#include "engine/EngineController.h"
#include "engine/SidecarTranscriber.h"
#include "history/History.h"
#include "history/BackgroundRecovery.h"
#include "shell/OverlayPanel.h"
#include "platform/AudioRecorder.h"
#include "platform/SidecarProcess.h"
#include "platform/SoundPlayer.h"
#include "models/ModelsController.h"
#include "preferences/PreferencesController.h"
#include "preferences/SpeechPreferences.h"
#include "shell/AppUpdater.h"
#include "shell/EngineSetup.h"
#include "shell/EscapeGrab.h"
#include "shell/LaunchSequence.h"
#include "shell/LoginCallbacks.h"
#include "shell/ShortcutBinding.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tessary {

// Platform edges that tests replace; each left empty takes the real one.
struct AppDelegateOptions {
    // False where global keys cannot be grabbed (a Wayland session): the
    // desktop's global-shortcut portal holds the keys where it is offered;
    // where not, launch says how to bind `tessary --toggle`.
    bool grabKeys = true;
    std::function<void(const QString &)> copy; // the clipboard
    std::function<void(const QUrl &)> openURL; // the browser
    std::function<QString()> deviceName;      // shown on the connect page
    std::shared_ptr<TokenStore> tokens;        // the Secret Service
    SleepFunction sleep;                       // the refresh task's and the session's clock
};

// The composition root: owns the build channel, the platform services, the
// controllers and the parts that bind them to the desktop (the launch
// sequence, the engine's setup, the shortcut binding, the Escape grab, the
// login callbacks),
// made as members in the order they depend on one another (and destroyed in
// the reverse order), and wires them together: every phase change reaches
// the Escape grab and the panel one event-loop turn later. Main thread only;
// lives as long as the process.
class RemoteDesktopPortal;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    using Options = AppDelegateOptions;

    explicit AppDelegate(const QVariantMap &info, Options options = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    const BuildChannel channel;

    EngineController &engine() { return m_engine; }
    AccountController &account() { return m_account; }
    PreferencesController &preferences() { return m_preferences; }
    // What the recogniser is told (language, model chosen, the user's words)
    // and the speech models, for the views.
    SpeechPreferences &speech() { return m_speech; }
    ModelsController &models() { return m_models; }
    DictationController &dictation() { return m_dictation; }
    History &history() { return m_history; }
    // Present only when the build is configured for updates.
    std::function<void()> checkForUpdates();

    // Starts the application once (LaunchSequence). Later calls do nothing.
    void launch();
    LaunchSequence &launchSequence() { return m_launch; }
    // Callback URLs, handed to the account one after another in order.
    void open(const QStringList &urls);
    LoginCallbacks &loginCallbacks() { return m_callbacks; }
    // When the application is about to quit (QCoreApplication::aboutToQuit).
    void shutDown();

    // The windows: asked for through onboardingRequested/settingsRequested,
    // which the window hosting (made next to the delegate) answers.
    void showOnboarding();
    void showSettings();

    // Pastes a text already on the clipboard into the window being typed in
    // now (outside a session: nothing of ours holds the keyboard), when the
    // paste switch is on; whether it was pasted.
    QCoro::Task<bool> pasteIntoActiveWindow(QString text, std::stop_token stop);

    // Pastes a text already on the clipboard into the window the user was
    // typing in, when the preference allows it.
    ActiveWindowDelivery &delivery() { return *m_delivery; }

    // The notch overlay, made at launch once the controllers exist.
    OverlayPanel *panel() { return m_panel.get(); }
    QUrl transcriberURL() const { return m_transcriber.baseURL; }
    bool isShortcutRegistered() const { return m_shortcuts.isRegistered(); }
    bool isEscapeRegistered() const { return m_escape.isHeld(); }

Q_SIGNALS:
    void onboardingRequested();
    void settingsRequested();
    // A callback URL arrived: a visible onboarding window comes to the front.
    void onboardingForwardRequested();
    // The deferred work of a phase change has run (Escape updated).
    void phaseHandled(const Tessary::Phase &phase);
    // Something to tell the user outside the windows (a desktop
    // notification): why the shortcut does not dictate, or which keys do.
    void noticeRequested(const QString &message);
    // The recordings left by the previous run have been dealt with.
    void recoveryFinished(const Tessary::RecordingRecovery::Outcome &outcome);

private:
    BackgroundRecovery::Services recoveryServices();
    DictationController::Services dictationServices();
    void engineFailureChanged();
    // The language and the user's words on the engine client.
    void applyTranscriptionHints();
    void phaseChanged(const Phase &phase);
    void startEngine();
    void createPanel();

    // Every member is made in this order, each from those above it; closures
    // that call members further down (the preferences register the shortcut
    // through m_shortcuts) are never called before the constructor has returned.
    Options m_options; // with the real platform edges where none was given
    QVariantMap m_info;
    QNetworkAccessManager m_network; // the shared session of the engine client
    TasksAPI m_api;
    AppUpdater m_updater;
    AudioRecorder m_recorder;
    SoundPlayer m_sounds;
    ClaudeParser m_parser;
    SidecarProcess m_sidecar;
    SidecarTranscriber m_transcriber; // replaced whenever the engine starts
    EngineController m_engine;
    AccountController m_account;
    PreferencesController m_preferences;
    SpeechPreferences m_speech;
    QNetworkAccessManager m_modelsNetwork; // the model hub's, through the desktop's proxy
    ModelsController m_models;
    EngineSetup m_engineSetup; // the engine launched on the model and language chosen
    History m_history;
    BackgroundRecovery m_recovery; // the recordings an interrupted run left
    // The keyboard of a Wayland session's deliveries; none on X11.
    std::unique_ptr<RemoteDesktopPortal> m_remoteDesktop;
    // Shared with the deliveries under way, which may outlive the delegate by
    // an event-loop turn once stopped.
    std::shared_ptr<ActiveWindowDelivery> m_delivery;
    DictationController m_dictation;
    ShortcutBinding m_shortcuts;
    EscapeGrab m_escape;
    LoginCallbacks m_callbacks;
    // The overlay panel, made at launch: its views need the fonts registered
    // then, and read the controllers.
    std::unique_ptr<OverlayPanel> m_panel;
    LaunchSequence m_launch;

    std::stop_source m_stop;
};

} // namespace Tessary
