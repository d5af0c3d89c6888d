/*
 * Decides whether this process becomes the running instance or hands its URLs to another one, then
 * builds and connects the parts of the running application. start() tries the socket first and
 * creates the delegate only if it is to run; wire() then links socket, delegate, tray and windows
 * by signals, and a queued step launches the delegate once the event loop turns. Notices raised
 * before the tray icon shows are held in m_pendingNotices and replayed afterwards.
 */
#include "shell/TessaryApp.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace Tessary {

TessaryApp::TessaryApp(const QVariantMap &info, AppDelegate::Options options, QObject *parent)
    : QObject(parent)
    , m_info(info)
    , m_options(std::move(options))
    , m_instance(std::make_unique<SingleInstance>(
          SingleInstance::socketPath(BuildChannel::current(info).instanceSocketName())))
{
}

TessaryApp::~TessaryApp() = default;

TessaryApp::Start TessaryApp::start(const QStringList &urls)
{
    // A failed listen() does not tell whether another instance answers or the socket is unusable;
    // the result of forward() does.
    if (!m_instance->listen()) {
        switch (SingleInstance::forward(m_instance->path(), urls, &m_refusal)) {
        case SingleInstance::Delivery::Delivered:
            return Start::Forwarded;
        case SingleInstance::Delivery::Failed:
            return Start::Failed;
        case SingleInstance::Delivery::Refused:
            return Start::Refused;
        case SingleInstance::Delivery::NoInstance:
            // It ended meanwhile, or the runtime folder is unusable: run
            // anyway, once more trying to take its place.
            if (!m_instance->listen())
                std::fputs(qPrintable(tr("Tessary : les commandes « tessary » lancées ensuite ne pourront pas "
                                         "joindre cette instance.")
                                      + u'\n'),
                           stderr);
            break;
        }
    }
    // Only the instance builds the delegate (a forwarding process never
    // touches audio, the engine or the keyring).
    m_delegate = std::make_unique<AppDelegate>(m_info, m_options);
    // Comes before the launch is queued, so that signals the delegate emits while launching
    // already have their receivers.
    wire();
    // start() returns before this runs, so the lambda keeps its own copy of `urls`. With `this` as
    // context, the call is dropped if the application object is destroyed first.
    QTimer::singleShot(0, this, [this, urls] {
        m_delegate->launch();
        m_tray->rebuild();
        m_tray->show(m_delegate->isShortcutRegistered());
        // Notices of the launch waited for the icon they come from.
        m_trayShown = true;
        // The exchange empties the member before the loop, so the list being walked cannot change
        // under it.
        for (const QString &notice : std::exchange(m_pendingNotices, {}))
            m_tray->notify(notice);
        if (!urls.isEmpty())
            m_delegate->open(urls);
    });
    return Start::Running;
}

void TessaryApp::wire()
{
    AppDelegate *delegate = m_delegate.get();
    connect(m_instance.get(), &SingleInstance::urlsReceived, delegate, &AppDelegate::open);
    connect(m_instance.get(), &SingleInstance::commandReceived, delegate, [delegate](const QString &command) {
        if (command == QLatin1String("toggle"))
            delegate->dictation().toggle();
        else if (command == QLatin1String("cancel"))
            delegate->dictation().cancel();
        else if (command == QLatin1String("quit"))
            QCoreApplication::quit();
    });
    // Must exist before the tray: the TrayMenu constructor rebuilds at once and so already asks
    // the binding for its state.
    m_trayBinding = std::make_unique<TrayMenuBinding>(
        *delegate, [](const TrayMenuBinding::Question &question, std::function<void()> proceed) {
            TrayMenu::ask(question.text, question.proceed, std::move(proceed));
        });
    TrayMenuBinding *binding = m_trayBinding.get();
    // Both callbacks hold a bare pointer to the binding. It stays valid because m_tray is declared
    // after m_trayBinding and is therefore destroyed before it.
    m_tray = std::make_unique<TrayMenu>([binding] { return binding->state(); },
                                        [binding](MenuAction action, qint64 target) { binding->perform(action, target); });
    connect(binding, &TrayMenuBinding::changed, m_tray.get(), &TrayMenu::rebuild);
    connect(delegate, &AppDelegate::noticeRequested, this, [this](const QString &message) {
        if (m_trayShown)
            m_tray->notify(message);
        else
            m_pendingNotices << message;
    });
    // Keeps a reference to the delegate's object from here on, so it is declared after m_delegate
    // and goes first.
    m_windows = std::make_unique<WindowHosting>(*delegate);
    connect(delegate, &AppDelegate::onboardingRequested, m_windows.get(), &WindowHosting::showOnboarding);
    connect(binding, &TrayMenuBinding::signInRequested, m_windows.get(), &WindowHosting::showAccountStep);
    connect(delegate, &AppDelegate::settingsRequested, m_windows.get(), &WindowHosting::showSettings);
    connect(delegate, &AppDelegate::onboardingForwardRequested, m_windows.get(),
            &WindowHosting::bringOnboardingForward);
}

} // namespace Tessary
