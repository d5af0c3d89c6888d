#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <stop_token>

namespace Tessary {

// How controllers wait: the injected sleep returns after the duration, or
// earlier and without error as soon as the token is stopped.
using SleepFunction = std::function<QCoro::Task<void>(std::chrono::milliseconds, std::stop_token)>;

// The real sleep, on the main thread's event loop (a monotonic QTimer).
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, std::stop_token token);

// Converts seconds (as the audio side counts them) to the sleep's unit, rounded.
std::chrono::milliseconds millisecondsFromSeconds(double seconds);

} // namespace Tessary
