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
#include "dictation/PushToTalk.h"
#include "engine/EngineController.h"
#include "engine/SidecarTranscriber.h"
#include "history/History.h"
#include "history/BackgroundRecovery.h"
#include "shell/OverlayPanel.h"
#include "platform/AudioRecorder.h"
#include "platform/GlobalShortcutsPortal.h"
#include "platform/HotKeyBindings.h"
#include "platform/SidecarProcess.h"
#include "platform/SoundPlayer.h"
#include "models/ModelsController.h"
#include "preferences/PreferencesController.h"
#include "preferences/SpeechPreferences.h"
#include "shell/AppUpdater.h"
#include "shell/MenuContent.h"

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

// The composition root and the process's lifecycle: owns the build channel,
// the platform services and the four controllers, made as members in the
// order they depend on one another (and destroyed in the reverse order),
// wires them together, runs the launch sequence, the background refresh of
// engine and account, the reaction to every phase change (Escape grabbed
// while a session runs), the login callback URLs and the engine's stop at
// quit. Main thread only; lives as long as the process.
class RemoteDesktopPortal;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    using Options = AppDelegateOptions;

    static QString waylandMessage();
    // The message shown when the stored shortcut cannot be registered.
    static QString shortcutTakenMessage(const QString &shortcutTitle);
    // … and when the default dictates in its place for this run.
    static QString shortcutReplacedMessage(const QString &takenTitle, const QString &standInTitle);
    // What the desktop's shortcut dialog calls the dictation shortcut, and
    // the keys this application asks it for (the XDG shortcut form).
    static QString portalDescription();
    static const QString portalPreferredTrigger;

    explicit AppDelegate(const QVariantMap &info, Options options = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    const BuildChannel channel;

    TasksAPI &api() { return m_api; }
    AppUpdater &updater() { return m_updater; }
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

    // Starts the application once: the panel, the engine, the shortcut,
    // recovery of interrupted recordings. Later calls do nothing.
    void launch();
    // Callback URLs, handed to the account one after another in order.
    void open(const QStringList &urls);
    // When the application is about to quit (QCoreApplication::aboutToQuit).
    void shutDown();

    // The windows: asked for through onboardingRequested/settingsRequested,
    // which the window hosting (made next to the delegate) answers.
    void showOnboarding();
    void showSettings();

    // The tray menu's view of the controllers, and its commands (`entry`:
    // the history entry a « Dernières dictées » item stands for).
    MenuState menuState();
    void perform(MenuAction action, qint64 entry = 0);
    // Gives back the text of a history entry: the clipboard, and the window
    // being typed in when the paste switch is on.
    void deliverHistoryText(const QString &text);

    // Pastes a text already on the clipboard into the window the user was
    // typing in, when the preference allows it.
    ActiveWindowDelivery &delivery() { return *m_delivery; }

    // The notch overlay, made at launch once the controllers exist.
    OverlayPanel *panel() { return m_panel.get(); }
    SidecarProcess &sidecar() { return m_sidecar; }
    QUrl transcriberURL() const { return m_transcriber.baseURL; }
    bool isShortcutRegistered() const
    {
        return m_hotKeys.dictationHotKey() != nullptr || (m_portal && m_portal->isBound());
    }
    // The desktop's global-shortcut portal, when this session uses it.
    GlobalShortcutsPortal *portal() const { return m_portal.get(); }
    bool isEscapeRegistered() const { return m_hotKeys.escapeHotKey() != nullptr; }

Q_SIGNALS:
    void onboardingRequested();
    void settingsRequested();
    // A callback URL arrived: a visible onboarding window comes to the front.
    void onboardingForwardRequested();
    // The panel was asked to follow the phase (one event-loop turn after it).
    void overlayPresentRequested();
    void overlayDismissRequested();
    // The deferred work of a phase change has run (Escape updated).
    void phaseHandled(const Tessary::Phase &phase);
    // The account has handled every callback URL received so far.
    void callbacksHandled();
    // A refresh round of engine and account has finished.
    void refreshed();
    // Something the tray shows may have changed.
    void menuStateChanged();
    // Something to tell the user outside the windows (a desktop
    // notification): why the shortcut does not dictate, or which keys do.
    void noticeRequested(const QString &message);
    // The recordings left by the previous run have been dealt with.
    void recoveryFinished(const Tessary::RecordingRecovery::Outcome &outcome);

private:
    BackgroundRecovery::Services recoveryServices();
    DictationController::Services dictationServices();
    bool registerShortcut(const std::optional<Shortcut> &shortcut);
    void engineFailureChanged();
    // The model in use or the language changed: the engine starts again on
    // its new configuration once no dictation is under way.
    void engineConfigurationChanged();
    void restartEngineWhenIdle();
    // Writes the configuration composed for the model in use; its path, or
    // empty while there is none. Asked by the supervisor at each launch.
    QString composeEngineConfiguration();
    // The language and the user's words on the engine client.
    void applyTranscriptionHints();
    void phaseChanged(const Phase &phase);
    void listenForEscape(bool on);
    QCoro::Task<void> refreshLoop();
    QCoro::Task<void> handleCallbacks();
    void registerShortcutAtLaunch();
    void bindThroughPortal();
    void createPanel();

    // Every member is made in this order, each from those above it; closures
    // that call members further down (the preferences register the shortcut
    // through m_hotKeys) are never called before the constructor has returned.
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
    History m_history;
    BackgroundRecovery m_recovery; // the recordings an interrupted run left
    // The keyboard of a Wayland session's deliveries; none on X11.
    std::unique_ptr<RemoteDesktopPortal> m_remoteDesktop;
    // Shared with the deliveries under way, which may outlive the delegate by
    // an event-loop turn once stopped.
    std::shared_ptr<ActiveWindowDelivery> m_delivery;
    DictationController m_dictation;
    PushToTalk m_dictationKey; // taps toggle, holds last as long as the keys are down
    HotKeyBindings m_hotKeys;  // the dictation shortcut, and Escape during a session
    // Made by launch(): the desktop's shortcut portal where keys cannot be
    // grabbed (it binds at once), and the overlay panel, whose views need the
    // fonts registered at launch. The panel goes first: its views read the
    // controllers.
    std::unique_ptr<GlobalShortcutsPortal> m_portal;
    std::unique_ptr<OverlayPanel> m_panel;

    std::stop_source m_stop;
    QStringList m_pendingCallbacks;
    bool m_handlingCallbacks = false;
    bool m_launched = false;
    QByteArray m_engineConfiguration; // what the running engine was launched with
    bool m_engineRestartPending = false;
};

} // namespace Tessary
