/*
 * Carries out the start steps once, one after the other, then leaves a coroutine running that
 * refreshes the engine and then the account, round after round. Nothing awaits that coroutine: its
 * first round begins inside run(), later ones follow a sleep. A stop request, from stop() or the
 * destructor, ends it.
 */
#include "shell/LaunchSequence.h"
#include "support/Trace.h"

#include "Zarvik.h"

#include <QGuiApplication>
#include <QPointer>

namespace Tessary {

LaunchSequence::LaunchSequence(EngineController &engine, AccountController &account, SleepFunction sleep,
                               std::function<void()> openOnboarding)
    : m_engine(engine), m_account(account), m_sleep(std::move(sleep)), m_openOnboarding(std::move(openOnboarding))
{
}

LaunchSequence::~LaunchSequence()
{
    m_stop.request_stop();
}

void LaunchSequence::run(const Steps &steps)
{
    if (m_hasRun)
        return;
    // Set before the steps, so a step that calls run() again returns at once.
    m_hasRun = true;
    Zarvik::registerFonts();
    // No window and no taskbar entry: the tray icon is the only presence,
    // and closing a window never ends the process.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    steps.createPanel();
    steps.takeUpRecordings();
    steps.startEngine();
    steps.bindShortcut();
    refreshLoop();
}

QCoro::Task<void> LaunchSequence::refreshLoop()
{
    // The object may be destroyed during any co_await: guard, token and sleep function live in the
    // coroutine's frame, and the first two are checked before members are used again.
    QPointer<LaunchSequence> self(this);
    const std::stop_token stop = m_stop.get_token();
    const SleepFunction sleep = m_sleep;
    // The wait is chosen when it begins.
    for (bool launch = true;; launch = false) {
        if (!launch) {
            const auto wait = m_engine.isReady() ? std::chrono::milliseconds(refreshWhenReady)
                                                 : std::chrono::milliseconds(refreshWhileLoading);
            co_await sleep(wait, stop);
            if (!self || stop.stop_requested())
                co_return;
        }
        co_await m_engine.refresh();
        if (!self || stop.stop_requested())
            co_return;
        co_await m_account.refresh();
        if (!self || stop.stop_requested())
            co_return;
        qCDebug(Trace::shell) << "refreshed: engine" << (m_engine.isReady() ? "ready," : "not ready,") << "login"
                              << m_account.login().kind();
        // Tested after the account's refresh, and in the first round only: signing out later opens
        // nothing.
        if (launch && m_account.login().kind() != LoginState::Kind::signedIn)
            m_openOnboarding();
        Q_EMIT refreshed();
    }
}

} // namespace Tessary
