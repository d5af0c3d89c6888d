/*
 * Builds the application's controllers and services as members of one object and joins them
 * through closures and signals. The coroutines at the top adapt the transcriber, the parser and
 * the backend to what the dictation and the account call, logging the failures they rethrow.
 * launch() hands its steps to the launch sequence; once the engine's server is up, startEngine()
 * swaps in a client for its address, which later transcriptions use. Each phase change goes
 * through the event queue before it reaches Escape, the engine's setup and the panel. shutDown()
 * and the destructor raise one stop flag that silences what is still queued.
 */
#include "shell/AppDelegate.h"

#include "account/AccountConstants.h"
#include "account/TasksAPIError.h"
#include "analysis/AnalysisConstants.h"
#include "analysis/ClaudeParserError.h"
#include "analysis/ToolProcesses.h"
#include "engine/EngineConfiguration.h"
#include "engine/TranscriberError.h"
#include "engine/TranscriptionConstants.h"
#include "dictation/DictationConstants.h"
#include "history/HistoryConstants.h"
#include "platform/BuildInfo.h"
#include "platform/KeyTranslation.h"
#include "platform/KeychainTokenStore.h"
#include "platform/RemoteDesktopPortal.h"
#include "shell/DesktopEntry.h"
#include "shell/DeviceName.h"
#include "shell/HeadlessTranscription.h"
#include "shell/DesktopDelivery.h"
#include "shell/SpeechModels.h"
#include "overlay/OverlayContent.h"
#include "support/ApplicationLog.h"
#include "support/Paths.h"
#include "support/SettingsFile.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>

namespace Tessary {

namespace {


// Every failed transcription goes to the application log with the engine's
// reason (never a transcript: the engine's refusals do not hold one).
QCoro::Task<QString> transcribeWith(SidecarTranscriber transcriber, QString path, RecordingPlace place,
                                    TranscriptionPass pass, std::stop_token stop)
{
    // The client, the path and the stop token are parameters by value, so they live in the
    // coroutine's frame. An engine restart that replaces m_transcriber leaves a request under way
    // on the client it began with.
    try {
        co_return co_await transcriber.transcribe(QUrl::fromLocalFile(path), place, pass, stop);
    } catch (const TranscriberError &error) {
        // A request the dictation abandoned is no failure worth a line.
        if (!stop.stop_requested())
            ApplicationLog::record(ApplicationLog::engineArea, TranscriptionConstants::logReason(error));
        // Rethrown whether or not a line was logged: the dictation still has to learn that the
        // pass failed.
        throw;
    }
}

// Takes a copy for the same reason as transcribeWith: m_transcriber may be assigned anew while the
// answer is awaited.
QCoro::Task<EngineHealth> probe(SidecarTranscriber transcriber)
{
    co_return co_await transcriber.health();
}

// The backend failure in the application log: its status or transport
// error, never the request (which may hold a token or a callback code).
void logBackendFailure(const TasksAPIError &error)
{
    using namespace AccountConstants::LogReasons;
    // Inside the switch, the unqualified names are the log texts brought in by the using
    // directive; the enumerators that share a name with them are written with Kind::.
    QString reason;
    switch (error.kind) {
    // arg() puts the code in the text's place marker, so a 503 answer is logged with 503 in it.
    case TasksAPIError::Kind::http: reason = status.arg(error.status); break;
    case TasksAPIError::Kind::unreachable: reason = unreachable.arg(error.description); break;
    case TasksAPIError::Kind::unauthenticated: reason = unauthenticated; break;
    case TasksAPIError::Kind::invalidCode: reason = invalidCode; break;
    }
    ApplicationLog::record(ApplicationLog::backendArea, reason);
}

// The clock is read on each call, so a sentence is parsed against the moment it is handed over,
// not the moment the services were built.
QCoro::Task<TaskDraft> parseWith(ClaudeParser parser, QString sentence, std::stop_token stop)
{
    try {
        co_return co_await parser.parse(sentence, QDateTime::currentDateTime(), stop);
    } catch (const ClaudeParserError &error) {
        ApplicationLog::record(ApplicationLog::analysisArea, ClaudeParser::logReason(error, sentence));
        throw;
    }
}

// Owns its copies of the client, the draft and the transcript, as the caller's may be gone before
// the backend answers.
QCoro::Task<void> saveWith(TasksAPI api, TaskDraft draft, QString transcript)
{
    try {
        co_await api.createTask(draft, transcript); // the new task's id is not needed
    } catch (const TasksAPIError &error) {
        // Only the error is passed on, which keeps the draft and the transcript out of this log
        // line.
        logBackendFailure(error);
        throw;
    }
}

QCoro::Task<void> completeLoginWith(TasksAPI api, DeviceLogin login, QString code)
{
    try {
        co_await api.completeLogin(login, code);
    } catch (const TasksAPIError &error) {
        logBackendFailure(error);
        // The account controller gets the same error once it is logged, so it can still react to
        // the failed login.
        throw;
    }
}

QCoro::Task<bool> isSignedInWith(TasksAPI api)
{
    co_return co_await api.isSignedIn();
}

// The real platform edges where the caller gave none.
AppDelegateOptions withPlatformDefaults(AppDelegateOptions options, const BuildChannel &channel)
{
    // Each edge is filled in separately: a test that gives only copy, say, keeps its own and gets
    // the real browser, device name, token store and clock.
    if (!options.copy) {
        options.copy = [](const QString &text) {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        };
    }
    if (!options.openURL)
        options.openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    if (!options.deviceName)
        options.deviceName = &DeviceName::current;
    // The store is named after the channel, so channel must be built before m_options; its place
    // in the class, ahead of the private members, sees to that.
    if (!options.tokens)
        options.tokens = std::make_shared<KeychainTokenStore>(channel.secretServiceName());
    if (!options.sleep)
        options.sleep = &sleepFor;
    return options;
}

// The shared pointer is held in the frame, so the delivery object outlives the wait even if the
// delegate has released its own. The detailed outcome is reduced to whether the text was pasted.
QCoro::Task<bool> deliverWith(std::shared_ptr<ActiveWindowDelivery> delivery, QString text,
                              std::optional<DeliveryTarget> target, std::stop_token stop)
{
    const DeliveryOutcome outcome = co_await delivery->deliver(text, target, stop);
    co_return outcome.pasted();
}

} // namespace

// Members are initialised in the order the header declares them, whatever the order here, so
// moving a declaration can break this list. Closures that capture this may name members further
// down because they run later, but values read at once must come from members already built: m_api
// copies the token store, and dictationServices() copies m_api and m_parser and asks m_sounds for
// its cues. The account's backend closures hold their own copy of m_api. m_transcriber starts on
// the default address and is replaced when the engine starts.
AppDelegate::AppDelegate(const QVariantMap &info, Options options, QObject *parent)
    : QObject(parent)
    , channel(BuildChannel::current(info))
    , m_options(withPlatformDefaults(std::move(options), channel))
    , m_info(info)
    , m_api{channel.backendURL, m_options.tokens, TasksAPI::ephemeralSession()}
    , m_updater(channel.updatesEnabled, m_info, QVersionNumber::fromString(QStringLiteral(TESSARY_VERSION)))
    , m_parser(AnalysisConstants::glossary(), QStringList(), AnalysisConstants::model())
    , m_sidecar([info] { return info; })
    , m_transcriber(QUrl(TranscriptionConstants::defaultServerURL), &m_network)
    , m_engine(EngineController::HealthProbe([this] { return probe(m_transcriber); }),
               [] { return ClaudeParser::locateClaude().has_value(); })
    , m_account(
          [backend = m_api](DeviceLogin login, QString code) { return completeLoginWith(backend, login, code); },
          [backend = m_api] { return isSignedInWith(backend); }, [backend = m_api] { backend.signOut(); },
          [this](const DeviceLogin &login) {
              // The device name is asked for at each login, so the connect page gets the current
              // one.
              m_options.openURL(login.connectURL(m_api.appBaseURL, m_options.deviceName()));
          },
          channel.callbackScheme,
          AccountController::Backend{[backend = m_api] { return backend.isReachable(); },
                                     [backend = m_api] { return backend.revokeToken(); },
                                     m_api.appBaseURL.toString(QUrl::RemoveUserInfo)})
    , m_preferences(SettingsFile::user(),
                    [this](const std::optional<Shortcut> &s) { return m_shortcuts.registerShortcut(s); },
                    ShortcutStore::Keyboard{&KeyTranslation::hasKey, &KeyTranslation::characterKeyCode},
                    AutostartEntry(DesktopEntry::autostartPath(channel.applicationId),
                                   DesktopEntry::autostartContents(QCoreApplication::applicationFilePath())))
    , m_speech(SettingsFile::user(), SpeechModels::desktopSpeechLanguage())
    , m_models(ModelStore(ModelStore::userFolder()),
               SpeechModels::downloader(ModelStore(ModelStore::userFolder()), m_modelsNetwork, info), m_speech)
    , m_engineSetup(m_sidecar, m_models, m_speech,
                    [this] { return m_launch.hasRun() && m_dictation.phase().is(Phase::Kind::idle); })
    , m_history(Paths::stateDirectory(), [this] { return m_preferences.keepHistory(); })
    , m_recovery(recoveryServices())
    , m_remoteDesktop(DesktopDelivery::waylandSession() ? std::make_unique<RemoteDesktopPortal>(SettingsFile::user())
                                                        : nullptr)
    // Real time: the waits follow the desktop, not the session's clock.
    , m_delivery(std::make_shared<ActiveWindowDelivery>(DesktopDelivery::desktop(
          [this] { return m_preferences.pasteIntoActiveWindow(); }, &sleepFor, m_remoteDesktop.get())))
    , m_dictation(m_recorder, m_engine, dictationServices())
    , m_shortcuts(
          m_preferences, m_options.grabKeys, [this] { return m_dictation.phase().is(Phase::Kind::listening); },
          [this] { m_dictation.toggle(); }, [this] { m_dictation.cancel(); })
    , m_escape(m_shortcuts.hotKeys(), m_options.grabKeys)
    , m_callbacks(m_account)
    , m_launch(m_engine, m_account, m_options.sleep, [this] { showOnboarding(); })
{
    connect(&m_engine, &EngineController::failureChanged, this, &AppDelegate::engineFailureChanged);
    // The supervisor logs its own failures; those the engine reports are logged here.
    connect(&m_engine, &EngineController::engineReportedFailure, this, [](const QString &reason) {
        // Goes to the log only; what the user is told comes through engineFailureChanged().
        ApplicationLog::record(ApplicationLog::engineArea, TranscriptionConstants::engineFailedLogLine(reason));
    });

    connect(&m_account, &AccountController::signedOut, this, &AppDelegate::noticeRequested);
    connect(&m_shortcuts, &ShortcutBinding::notice, this, &AppDelegate::noticeRequested);

    // Off: the next sessions stay in memory only.
    connect(&m_preferences, &PreferencesController::keepHistoryChanged, this,
            [this] { m_recorder.setRecordingsFolder(m_history.recordingsFolder()); });
    // The signal below reports later changes only, so the stored choice is applied once by hand.
    m_recorder.setSource(m_preferences.microphone());
    connect(&m_preferences, &PreferencesController::microphoneChanged, this,
            [this] { m_recorder.setSource(m_preferences.microphone()); });

    // Both signals lead to one slot that reads the language and the vocabulary afresh, so it does
    // not matter which of them changed. The direct call afterwards covers the values already
    // stored.
    connect(&m_speech, &SpeechPreferences::speechLanguageChanged, this, &AppDelegate::applyTranscriptionHints);
    connect(&m_speech, &SpeechPreferences::vocabularyChanged, this, &AppDelegate::applyTranscriptionHints);
    applyTranscriptionHints();

    // A full disk is said once; the dictation goes on (the journal and the
    // history are its safety nets, not its way to the user).
    connect(&m_history, &History::ranOutOfRoom, this,
            [this] { Q_EMIT noticeRequested(HistoryConstants::noRoomNotice.toString()); });
    m_recorder.setNoRoomForRecording(
        [this] { Q_EMIT noticeRequested(DictationConstants::Messages::diskFull.toString()); });

    // Recovered recordings are transcribed between the user's own uses of the engine.
    connect(&m_dictation, &DictationController::phaseChanged, this, [this] {
        // Once a working phase has moved past transcribing, the engine is free again, so recovery
        // may go on although the session is not over. step() is read only when the phase is known
        // to be working.
        const Phase &phase = m_dictation.phase();
        m_recovery.setUserDictating(phase.is(Phase::Kind::listening)
                                    || (phase.is(Phase::Kind::working) && phase.step() == WorkStep::transcribing));
    });
    connect(&m_recovery, &BackgroundRecovery::finished, this, [this](const RecordingRecovery::Outcome &outcome) {
        // With 0 recovered the user hears nothing, while recoveryFinished is emitted either way
        // for those waiting on the end of the recovery.
        if (outcome.recovered > 0)
            Q_EMIT noticeRequested(HistoryConstants::recoveredNotice.toString());
        Q_EMIT recoveryFinished(outcome);
    });

    // A reopened unsent task whose review ends without a send stays as it was.
    connect(&m_dictation, &DictationController::phaseChanged, this, [this] {
        // Idle means the review is over, and listening means a new session has begun. The phases
        // in between keep the reopened entry, since its send may still come.
        const Phase &phase = m_dictation.phase();
        if (phase.is(Phase::Kind::idle) || phase.is(Phase::Kind::listening))
            m_history.forgetReopened();
    });
}

AppDelegate::~AppDelegate()
{
    // Raised in the body, before any member is destroyed, so phase changes still queued see it if
    // a member's destructor runs the event loop. After shutDown() a second request changes
    // nothing.
    m_stop.request_stop();
}

// Called from the constructor's initialiser list, before the dictation and the panel exist. The
// closures look up their members when called; only the clock is copied now, from m_options, which
// is already built.
BackgroundRecovery::Services AppDelegate::recoveryServices()
{
    return {
        .engineReady = [this] { return m_engine.checkTranscription(); },
        .transcribe =
            [this](QString path, std::stop_token stop) {
                // Reads m_transcriber for each recording, so one taken up after an engine restart
                // goes to the new address.
                return HeadlessTranscription::transcribeRecording(path, m_transcriber, stop);
            },
        .record = [this](const HistoryEntry &entry) { m_history.record(entry); },
        .log = [](const QString &line) { ApplicationLog::record(ApplicationLog::historyArea, line); },
        .sleep = m_options.sleep,
    };
}

DictationController::Services AppDelegate::dictationServices()
{
    // The parser and the backend client are copied into the closures because the delegate does not
    // replace them later. The transcriber is read through this at each call instead, as
    // startEngine() assigns a new one; a copy taken here would stay on the default address.
    const TasksAPI backend = m_api;
    const ClaudeParser parser = m_parser;
    return DictationController::Services{
        .transcribe =
            [this](QString path, RecordingPlace place, TranscriptionPass pass, std::stop_token stop) {
                return transcribeWith(m_transcriber, path, place, pass, stop);
            },
        .parse = [parser](QString sentence, std::stop_token stop) { return parseWith(parser, sentence, stop); },
        .save = [backend](TaskDraft draft, QString transcript) { return saveWith(backend, draft, transcript); },
        .copy = [this](const QString &text) { m_options.copy(text); },
        .cues = m_sounds.cues(),
        .soundsEnabled = [this] { return m_preferences.soundsEnabled(); },
        .sleep = m_options.sleep,
        .tokenRejected = [this] { m_account.tokenRejected(); },
        .phaseChanged = [this](const Phase &phase) { phaseChanged(phase); },
        .record = [this](const HistoryEntry &entry) { m_history.record(entry); },
        // The target is the window the panel remembered when the session began.
        .deliver =
            [this](QString text, std::stop_token stop) {
                // Worked out at delivery time from what the panel remembers. Without a panel, as
                // before launch, the target stays empty and is passed on that way.
                std::optional<DeliveryTarget> target;
                if (m_panel)
                    target = DesktopDelivery::target(m_panel->previousWindow(), m_panel->openedOverOwnWindow(),
                                                     m_remoteDesktop != nullptr);
                return deliverWith(m_delivery, text, target, stop);
            },
    };
}

std::function<void()> AppDelegate::checkForUpdates()
{
    UpdateController *controller = m_updater.controller();
    // The caller must test the result before calling it: an empty std::function throws when
    // called.
    if (!controller)
        return {};
    // Holds a plain pointer obtained from m_updater, so the closure does not keep the controller
    // alive and must not be used after the delegate.
    return [controller] { controller->checkForUpdates(); };
}

// The signal also covers a failure being cleared; the optional is then empty and no notice goes
// out.
void AppDelegate::engineFailureChanged()
{
    // Whatever stopped the engine, the user hears of it at once.
    if (const std::optional<QString> &failure = m_engine.failure())
        Q_EMIT noticeRequested(*failure);
}

void AppDelegate::applyTranscriptionHints()
{
    // Set on the current client only. A transcription already begun by transcribeWith works on its
    // own copy, and a new client needs this call again.
    m_transcriber.hints = TranscriptionHints::forWords(m_speech.speechLanguage(), m_speech.vocabulary());
}

// The phase is captured by value, since the reference may no longer be valid when the queued call
// runs. Each change is replayed with its own phase, even if the dictation has moved on since.
void AppDelegate::phaseChanged(const Phase &phase)
{
    // Acted on one event-loop turn later, in the order of the changes; not
    // once the delegate is going (a member's destructor may run the event
    // loop while the panel and the hot keys are already gone).
    QMetaObject::invokeMethod(
        this,
        [this, phase, stop = m_stop.get_token()] {
            // Having this as context is not enough: Qt drops the queued calls only in QObject's
            // destructor, after the members are gone. The token is captured rather than read from
            // m_stop because m_stop, declared last, is destroyed first, while a token keeps the
            // stop state alive. After shutDown() this also keeps a late idle phase from restarting
            // the engine.
            if (stop.stop_requested())
                return;
            const bool idle = phase.is(Phase::Kind::idle);
            m_escape.follow(phase);
            // An engine restart put off during a session is taken up at idle, when it can no
            // longer cut that session's transcription short.
            if (idle)
                m_engineSetup.restartIfPending();
            if (m_panel) {
                // present() is called again for every phase that is not idle, because whether the
                // overlay takes the keyboard depends on the phase.
                if (idle)
                    m_panel->dismiss();
                else
                    m_panel->present(OverlayContent::takesKeyboard(phase));
            }
            // Emitted last, so a listener finds Escape, the engine's setup and the panel already
            // up to date.
            Q_EMIT phaseHandled(phase);
        },
        Qt::QueuedConnection);
}

void AppDelegate::createPanel()
{
    // The controllers are lent as QObject pointers, not given away. They are declared before
    // m_panel, so they are destroyed after it and the views do not outlive them.
    OverlayPanel::Content content{QStringLiteral("Tessary.Overlay"), QStringLiteral("DictationOverlay"),
                                  {{"dictation", QVariant::fromValue<QObject *>(&m_dictation)},
                                   {"preferences", QVariant::fromValue<QObject *>(&m_preferences)}}};
    m_panel = std::make_unique<OverlayPanel>([this] { m_dictation.cancel(); }, std::move(content));
    connect(m_panel.get(), &OverlayPanel::keyboardReturned, this, [](bool returned) {
        if (!returned) {
            ApplicationLog::record(ApplicationLog::activeWindowArea,
                                   QStringLiteral("le clavier n’a pas pu être rendu à la fenêtre active"));
        }
    });
}

void AppDelegate::launch()
{
    // Only supplies the steps; the launch sequence calls them.
    m_launch.run({
        .createPanel = [this] { createPanel(); },
        .takeUpRecordings =
            [this] {
                AudioRecorder::removeLeftovers();
                // The preference's signal reports only later changes, so this run's folder is
                // first set here.
                m_recorder.setRecordingsFolder(m_history.recordingsFolder());
                // Lists the leftovers now, transcribes them in the background once the engine is ready.
                m_recovery.start(m_history.recordingsFolderPath(), m_history.isEnabled());
            },
        .startEngine = [this] { startEngine(); },
        .bindShortcut = [this] { m_shortcuts.bindAtLaunch(); },
    });
}

void AppDelegate::startEngine()
{
    // Both callbacks are in place before start(), so neither an early start nor an early failure
    // goes unheard.
    m_sidecar.onStart = [this](const QUrl &url) {
        m_engine.serverStarted();
        // A whole new client, since the address and the secret belong to this start of the server.
        // Anything set on the old one is lost, which is why the timeout and the hints are set
        // again right after.
        m_transcriber = SidecarTranscriber(url, &m_network, m_sidecar.secret());
        m_transcriber.recogniserTimeout =
            EngineConfiguration::recogniserTimeout(SidecarProcess::configurationFile(m_info));
        applyTranscriptionHints();
    };
    m_sidecar.onFailure = [this](const QString &message) { m_engine.serverFailed(message); };
    m_sidecar.start();
}

void AppDelegate::open(const QStringList &urls)
{
    m_callbacks.receive(urls);
    // Without waiting for the account: the window decides whether it is visible.
    Q_EMIT onboardingForwardRequested();
}

void AppDelegate::shutDown()
{
    // Quitting (the menu, or SIGTERM, SIGINT, SIGHUP) ends the session under
    // way; its recording stays for the next launch (a logout must not lose
    // what was said), its temporary audio files go.
    m_stop.request_stop();
    // The launch sequence and the recovery are stopped before the engine they rely on.
    m_launch.stop();
    m_recovery.stop();
    // Must come before discard(), which ends the session: the recording has to be marked to stay
    // by then.
    m_recorder.keep();
    m_recorder.discard();
    m_recorder.removeWrittenFiles();
    // The engine goes after those that use it, and the tool processes still running are ended
    // last.
    m_sidecar.stop();
    ToolProcesses::endAll();
}

void AppDelegate::showOnboarding()
{
    // The launch sequence calls this too, so a first launch and a later request open the window
    // the same way.
    Q_EMIT onboardingRequested();
}

void AppDelegate::showSettings()
{
    Q_EMIT settingsRequested();
}

QCoro::Task<bool> AppDelegate::pasteIntoActiveWindow(QString text, std::stop_token stop)
{
    // The tray menu never takes the keyboard: the window being typed in now.
    const std::optional<DeliveryTarget> target =
        m_remoteDesktop ? DesktopDelivery::target(0, false, true) : DesktopDelivery::activeTarget();
    // Members are read only before the wait, and deliverWith holds its own share of the delivery,
    // so nothing here touches the delegate once the paste is over.
    co_return co_await deliverWith(m_delivery, text, target, stop);
}

} // namespace Tessary
