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
    m_requests.push_back(duration);
    const auto deadline = m_now + duration;
    if (token.stop_requested())
        co_return;
    Tessary::Wakeup stopped;
    QObject::connect(this, &FakeSleep::ticked, &stopped, &Tessary::Wakeup::wake);
    std::stop_callback onStop(token, [&stopped] { stopped.wakeLater(); });
    ++m_pending;
    while (m_now < deadline && !token.stop_requested())
        co_await qCoro(&stopped, &Tessary::Wakeup::wake);
    --m_pending;
}

void FakeSleep::advance(std::chrono::milliseconds by)
{
    m_now += by;
    Q_EMIT ticked();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace TessaryTest
