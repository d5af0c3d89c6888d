#include "async/Sleep.h"

#include "async/Wakeup.h"

#include <QCoroSignal>
#include <QTimer>

#include <cmath>

namespace Tessary {

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, std::stop_token token)
{
    if (token.stop_requested())
        co_return;
    Wakeup wakeup;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &wakeup, &Wakeup::wake);
    // A stop may come from any thread: the wake-up is always queued, so the
    // sleeping coroutine resumes on its own thread, never inside request_stop().
    std::stop_callback onStop(token, [&wakeup] { wakeup.wakeLater(); });
    timer.start(duration);
    co_await qCoro(&wakeup, &Wakeup::wake);
}

std::chrono::milliseconds millisecondsFromSeconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000.0)));
}

} // namespace Tessary
