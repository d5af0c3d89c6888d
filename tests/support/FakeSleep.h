#pragma once

#include "async/Sleep.h"

#include <QObject>

#include <chrono>
#include <vector>

namespace TessaryTest {

// A clock that only moves when the test says so. sleep() suspends until
// advance() has moved the clock past its deadline, or its token is stopped
// (then it wakes on the next event-loop turn, as the real sleep does).
class FakeSleep : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The injectable sleep bound to this clock.
    Tessary::SleepFunction function();

    QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token token);

    // Moves the clock forward and lets every sleeper whose deadline passed
    // resume (events are processed before returning).
    void advance(std::chrono::milliseconds by);

    std::chrono::milliseconds now() const { return m_now; }
    // Every requested duration, in call order.
    const std::vector<std::chrono::milliseconds> &requests() const { return m_requests; }
    // Sleepers currently waiting.
    int pending() const { return m_pending; }

Q_SIGNALS:
    void ticked();

private:
    std::chrono::milliseconds m_now{0};
    std::vector<std::chrono::milliseconds> m_requests;
    int m_pending = 0;
};

} // namespace TessaryTest
