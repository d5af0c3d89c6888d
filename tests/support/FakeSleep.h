#pragma once

#include "async/Sleep.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

namespace TessaryTest {

// A clock that only moves when the test says so. sleep() suspends until
// advance() has moved the clock past its deadline, or its token is stopped
// (then it wakes on the next event-loop turn, as the real sleep does).
// A sleeper may outlive the clock: it then wakes only when stopped.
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

    std::chrono::milliseconds now() const { return m_state->now; }
    // Every requested duration, in call order.
    const std::vector<std::chrono::milliseconds> &requests() const { return m_state->requests; }
    // Sleepers currently waiting.
    int pending() const { return m_state->pending; }

Q_SIGNALS:
    void ticked();

private:
    // Shared with the sleepers, which may still be suspended when the clock goes.
    struct State {
        std::chrono::milliseconds now{0};
        std::vector<std::chrono::milliseconds> requests;
        int pending = 0;
    };
    static QCoro::Task<void> wait(std::shared_ptr<State> state, FakeSleep *clock, std::chrono::milliseconds duration,
                                  std::stop_token token);

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace TessaryTest
