/*
 * Builds the onboarding and settings windows from QML on demand and supplies the models their
 * views use. A first showing creates the window, passes the models as initial properties, loads
 * the source and checks that a root object came out of it; on failure the window and its own model
 * are dropped, so that a later call tries again. Both windows share one QML engine, one
 * transcription model and one microphone model, each created when first needed. Key events of the
 * settings window go through eventFilter(), which diverts them to the recorder while it records.
 */
#include "shell/WindowHosting.h"

#include "QmlModules.h"
#include "IconSnapshot.h"
#include "platform/KeyTranslation.h"
#include "platform/SoundServer.h"
#include "support/ApplicationLog.h"
#include "shell/AppDelegate.h"
#include "shell/AppWindow.h"
#include "shell/UnloadableView.h"
#include "windows/OnboardingModel.h"
#include "windows/ShortcutRecorder.h"
#include "windows/WindowsConstants.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQmlError>

namespace Tessary {

namespace {
// The views of the Tessary.Windows module.
QUrl viewSource(const QString &type)
{
    // The type is the file's base name: "SettingsView" gives
    // qrc:/qt/qml/Tessary/Windows/SettingsView.qml.
    return QUrl(QStringLiteral("qrc:/qt/qml/Tessary/Windows/%1.qml").arg(type));
}

// Whether `window` made its view; if not, the user is told why instead of
// being shown an empty window.
bool madeItsView(AppWindow &window, const QString &type)
{
    // A missing root object counts as a failure even when the status is not Error; the list of
    // errors reported may then be empty.
    if (window.status() != QQuickView::Error && window.rootObject())
        return true;
    QStringList errors;
    for (const QQmlError &error : window.errors())
        errors << error.toString();
    UnloadableView::report(type, errors.join(QStringLiteral(" ; ")));
    return false;
}

namespace Size = WindowsConstants::Size;

// The desktop's file chooser, for a model file.
QString chooseModelFile()
{
    namespace Texts = WindowsConstants::Transcription;
    // Blocks until the chooser is closed; cancelling gives an empty string.
    return QFileDialog::getOpenFileName(nullptr, Texts::chooseFileTitle.toString(), QDir::homePath(),
                                        Texts::chooseFileFilter.toString());
}
// The sound server of this desktop: its sources, and the level of the one listened to.
MicrophoneModel::Server soundServer()
{
    MicrophoneModel::Server server;
    // The returned handle owns the watch: it lasts until the last copy of the handle is released.
    server.watchSources = [](std::function<void(const QList<AudioSource> &)> changed) -> MicrophoneModel::Server::Watch {
        return std::make_shared<SoundServer::SourceWatch>(std::move(changed));
    };
    server.listen = [](const QString &source, std::function<void(double)> heard) -> MicrophoneModel::Server::Watch {
        auto stream = std::make_shared<SoundServer::RecordStream>();
        SoundServer::RecordStream::Events events;
        events.opened = [](int) { return true; };
        // Only a level leaves the stream: each block of samples is reduced to one number and not
        // kept.
        events.audio = [heard](std::span<const float> interleaved, int) { heard(audioLevel(interleaved)); };
        events.finished = [](const SoundServer::Opening &opening) {
            using Status = SoundServer::Opening::Status;
            // Started and closed are the ordinary outcomes and stay silent. Anything else goes to
            // the log alone; the model is not told from here.
            if (opening.status != Status::started && opening.status != Status::closed)
                ApplicationLog::record(ApplicationLog::microphoneArea,
                                       QStringLiteral("le niveau du micro n’est pas disponible : ") + opening.reason);
        };
        stream->open(std::move(events), source);
        return stream;
    };
    return server;
}
} // namespace

WindowHosting::WindowHosting(AppDelegate &delegate, QObject *parent) : QObject(parent), m_delegate(delegate) {}

WindowHosting::~WindowHosting()
{
    // The views go before the models and the engine they use.
    m_onboarding.reset();
    m_settings.reset();
    // These are children of this object, but QObject deletes children only after the members, the
    // engine among them, are destroyed. Deleting them here keeps the order: views, models, engine.
    // A pointer is null if its window was never shown, and deleting null does nothing.
    delete m_onboardingModel;
    delete m_recorder;
    delete m_transcription;
    delete m_microphone;
}

QQmlEngine &WindowHosting::engine()
{
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        // Done before the engine is handed out, because imports are resolved while a view loads.
        QmlModules::prepare(*m_engine);
        // Task switchers show the windows with the application's icon (set
        // at launch; here too for hosts that skip the launcher, such as tests).
        if (QGuiApplication::windowIcon().isNull())
            QGuiApplication::setWindowIcon(IconSnapshot::windowIcon());
    }
    return *m_engine;
}

TranscriptionModel &WindowHosting::transcriptionModel()
{
    // Owned by this object and not by a window, so it outlasts a window whose view failed and
    // serves the other one too.
    if (!m_transcription)
        m_transcription = new TranscriptionModel(m_delegate.models(), m_delegate.speech(), m_delegate.engine(),
                                                 &chooseModelFile, this);
    return *m_transcription;
}

MicrophoneModel &WindowHosting::microphoneModel()
{
    if (!m_microphone)
        m_microphone = new MicrophoneModel(m_delegate.preferences(), soundServer(), this);
    return *m_microphone;
}

void WindowHosting::showOnboarding()
{
    if (!m_onboarding) {
        m_onboarding = std::make_unique<AppWindow>(&engine(), QSize(Size::onboardingWidth, Size::onboardingHeight));
        AppWindow *window = m_onboarding.get();
        // The callback only hides the window, so window and model are both still there for the
        // next showing.
        m_onboardingModel = new OnboardingModel(m_delegate.account(), m_delegate.engine(), m_delegate.preferences(),
                                                [window] { window->hide(); }, 0, this);
        // Must come before setSource(), which creates the root object: the view's first bindings
        // already need these models.
        m_onboarding->setInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(m_onboardingModel.get())},
             {QStringLiteral("transcription"), QVariant::fromValue(&transcriptionModel())},
             {QStringLiteral("microphone"), QVariant::fromValue(&microphoneModel())}});
        m_onboarding->setSource(viewSource(QStringLiteral("OnboardingView")));
        if (!madeItsView(*m_onboarding, QStringLiteral("OnboardingView"))) {
            // The view goes before the model it refers to. Deleting the model also clears its
            // QPointer, so the next call finds both null and starts afresh; the shared models
            // stay.
            m_onboarding.reset();
            delete m_onboardingModel;
            return;
        }
    }
    m_onboarding->present();
}

void WindowHosting::showAccountStep()
{
    showOnboarding();
    m_onboardingModel->goTo(OnboardingModel::connectStep);
}

void WindowHosting::showSettings()
{
    if (!m_settings) {
        m_settings = std::make_unique<AppWindow>(&engine(), QSize(Size::settingsWidth, Size::settingsHeight));
        m_recorder = new ShortcutRecorder(m_delegate.preferences(), this);
        m_settings->setInitialProperties(
            {{QStringLiteral("recorder"), QVariant::fromValue(m_recorder.get())},
             {QStringLiteral("preferences"), QVariant::fromValue(&m_delegate.preferences())},
             {QStringLiteral("history"), QVariant::fromValue<QObject *>(&m_delegate.history())},
             {QStringLiteral("transcription"), QVariant::fromValue(&transcriptionModel())},
             {QStringLiteral("microphone"), QVariant::fromValue(&microphoneModel())}});
        m_settings->setSource(viewSource(QStringLiteral("SettingsView")));
        if (!madeItsView(*m_settings, QStringLiteral("SettingsView"))) {
            m_settings.reset();
            delete m_recorder;
            return;
        }
        // Closing the window ends a recording and gives the old shortcut back.
        connect(m_settings.get(), &AppWindow::closed, m_recorder, &ShortcutRecorder::stopRecording);
        // A window can be hidden without being closed, so visibility is watched as well. With the
        // recorder as context, the connection ends when the recorder does.
        connect(m_settings.get(), &QWindow::visibleChanged, m_recorder, [this](bool visible) {
            if (!visible && m_recorder)
                m_recorder->stopRecording();
        });
        // Reached only once the view was made. Without the filter, the keys pressed while
        // recording would go to the QML items.
        m_settings->installEventFilter(this);
    }
    // Done at every showing, not just the first: the window is kept, and what it shows may have
    // been changed from outside while it was hidden.
    m_delegate.preferences().rereadLaunchAtLogin();
    m_delegate.models().rescan(); // model files copied or deleted meanwhile
    m_settings->present();
}

void WindowHosting::bringOnboardingForward()
{
    if (m_onboarding && m_onboarding->isVisible())
        m_onboarding->present();
}

bool WindowHosting::eventFilter(QObject *watched, QEvent *event)
{
    // While recording, every key press of the settings window is the new
    // shortcut's candidate and goes nowhere else.
    if (watched == m_settings.get() && m_recorder && m_recorder->recording()) {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // On X the native scan code is the key code, at most 255, and the native modifiers are
            // the event's state, a 16-bit mask, hence the two narrowing casts.
            const KeyTranslation::KeyPress press =
                KeyTranslation::keyPress(std::uint8_t(key->nativeScanCode()), std::uint16_t(key->nativeModifiers()));
            m_recorder->handle(press.keyCode, press.modifiers, press.characters);
            return true;
        }
        // Qt sends ShortcutOverride ahead of the key press so that a focused item can claim the
        // key, which must not happen while recording. Releases are dropped too, as the view never
        // saw the matching press.
        if (event->type() == QEvent::KeyRelease || event->type() == QEvent::ShortcutOverride)
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Tessary
