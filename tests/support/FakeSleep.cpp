/*
 * Suspends sleepers against a time kept in shared state and wakes them by signal. function() wraps
 * sleep(), which hands over to the static wait(); advance() moves the time before it emits
 * ticked(), because woken sleepers compare it with their deadline.
 */
#include "FakeSleep.h"

#include "async/Wakeup.h"

#include <QCoreApplication>
#include <QCoroSignal>

namespace TessaryTest {

Tessary::SleepFunction FakeSleep::function()
{
    return [this](std::chrono::milliseconds duration, std::stop_token token) { return sleep(duration, token); };
}

QCoro::Task<void> FakeSleep::sleep(std::chrono::milliseconds duration, std::stop_token token)
{
    return wait(m_state, this, duration, std::move(token));
}

QCoro::Task<void> FakeSleep::wait(std::shared_ptr<State> state, FakeSleep *clock, std::chrono::milliseconds duration,
                                  std::stop_token token)
{
    state->requests.push_back(duration);
    const auto deadline = state->now + duration;
    if (token.stop_requested())
        co_return;
    Tessary::Wakeup wakeup;
    // The connection goes with the clock; only `state` is used after a suspension.
    QObject::connect(clock, &FakeSleep::ticked, &wakeup, &Tessary::Wakeup::wake);
    std::stop_callback onStop(token, [&wakeup] { wakeup.wakeLater(); });
    ++state->pending;
    // A tick wakes all sleepers, due or not: one asked for 500 ms goes back to waiting after an
    // advance of 200.
    while (state->now < deadline && !token.stop_requested())
        co_await qCoro(&wakeup, &Tessary::Wakeup::wake);
    --state->pending;
}

void FakeSleep::advance(std::chrono::milliseconds by)
{
    m_state->now += by;
    Q_EMIT ticked();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace TessaryTest
