#include "async/Job.h"

#include "async/Wakeup.h"

#include <QCoroSignal>

namespace Tessary {

Job::Job(Body body)
    : m_body(std::move(body))
    , m_done(std::make_unique<Wakeup>())
{
}

Job::~Job() = default;

std::shared_ptr<Job> Job::start(Body body)
{
    std::shared_ptr<Job> job(new Job(std::move(body)));
    run(job); // detached: the coroutine frame keeps the job alive until it ends
    return job;
}

QCoro::Task<void> Job::run(std::shared_ptr<Job> self)
{
    try {
        co_await self->m_body(self->token());
    } catch (...) {
        // A job's failures are the body's to handle; an escaped one only ends the job.
    }
    self->m_finished = true;
    Q_EMIT self->m_done->wake();
}

QCoro::Task<void> Job::finished()
{
    // Hold the job while waiting: the caller may drop its own handle meanwhile.
    auto self = shared_from_this();
    if (!self->m_finished)
        co_await qCoro(self->m_done.get(), &Wakeup::wake);
}

} // namespace Tessary
