#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace Tessary {

class Wakeup;

// A detached main-thread coroutine that others can cancel without waiting
// (cancel) and await to its very end (finished). The body receives the job's
// stop token and is expected to return soon after it is stopped.
class Job : public std::enable_shared_from_this<Job> {
public:
    using Body = std::function<QCoro::Task<void>(std::stop_token)>;

    static std::shared_ptr<Job> start(Body body);
    ~Job();

    void cancel() { m_stop.request_stop(); }
    bool isFinished() const { return m_finished; }
    std::stop_token token() const { return m_stop.get_token(); }

    // Completes when the body has returned (at once when it already has).
    QCoro::Task<void> finished();

private:
    explicit Job(Body body);
    static QCoro::Task<void> run(std::shared_ptr<Job> self);

    Body m_body;
    std::stop_source m_stop;
    bool m_finished = false;
    std::unique_ptr<Wakeup> m_done;
};

} // namespace Tessary
