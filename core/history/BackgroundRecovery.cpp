/*
 * Runs RecordingRecovery beside the user's dictations, handing it closures that wait for the
 * engine, grant a turn and transcribe. m_end ends everything for good, while m_turn stops only the
 * current transcription and is renewed for each turn. setUserDictating() and stop() signal through
 * these and wake turn() with m_changed. Coroutines hold a QPointer and test it after suspending,
 * since the object may be gone by then.
 */
#include "history/BackgroundRecovery.h"

#include <QCoroSignal>
#include <QFile>
#include <QPointer>

namespace Tessary {

BackgroundRecovery::BackgroundRecovery(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

BackgroundRecovery::~BackgroundRecovery()
{
    // A run waiting for its turn ends now, while this object is still whole.
    m_end.request_stop();
    m_turn.request_stop();
    // The QPointer in a suspended turn() is not yet null during this destructor, so it is m_end,
    // stopped beforehand, that makes the loop there finish.
    Q_EMIT m_changed.wake();
}

void BackgroundRecovery::start(const QString &folder, bool keep)
{
    if (m_started)
        return;
    m_started = true;
    if (!keep) {
        // Left from when the history was kept: nothing is kept now.
        for (const QString &path : RecordingRecovery::pending(folder))
            QFile::remove(path);
        return;
    }
    run(folder);
}

void BackgroundRecovery::setUserDictating(bool dictating)
{
    // A repeated value must neither stop a turn nor wake a waiter.
    if (dictating == m_dictating)
        return;
    m_dictating = dictating;
    if (dictating)
        m_turn.request_stop();
    else
        m_changed.wakeLater();
}

void BackgroundRecovery::stop()
{
    m_end.request_stop();
    m_turn.request_stop();
    m_changed.wakeLater();
}

QCoro::Task<void> BackgroundRecovery::run(QString folder)
{
    QPointer<BackgroundRecovery> self(this);
    RecordingRecovery::Operations operations;
    // The operations may outlive this object (quit during recovery).
    operations.waitForEngine = [self]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->waitForEngine();
    };
    operations.turn = [self]() -> QCoro::Task<std::optional<std::stop_token>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->turn();
    };
    // The service is copied into the closure, while `self` only decides whether to start.
    operations.transcribe = [self, transcribe = m_services.transcribe](QString path, std::stop_token stop)
        -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await transcribe(path, stop);
    };
    operations.record = [self](const HistoryEntry &entry) {
        if (self)
            self->m_services.record(entry);
    };
    operations.log = m_services.log;
    const RecordingRecovery::Outcome outcome = co_await RecordingRecovery::run(folder, operations);
    // `self` comes first, as m_end belongs to the object. A recovery that was stopped emits
    // nothing.
    if (self && !m_end.get_token().stop_requested())
        Q_EMIT finished(outcome);
}

QCoro::Task<bool> BackgroundRecovery::waitForEngine()
{
    QPointer<BackgroundRecovery> self(this);
    const std::stop_token end = m_end.get_token();
    const SleepFunction sleep = m_services.sleep;
    const auto engineReady = m_services.engineReady;
    // The first check is immediate, so 90 checks have 89 pauses of 2 s between them: about three
    // minutes, plus the checks' own time.
    for (int check = 0; check < engineChecks; ++check) {
        if (check > 0)
            co_await sleep(engineCheckInterval, end);
        if (!self || end.stop_requested())
            co_return false;
        if (co_await engineReady())
            co_return true;
        if (!self)
            co_return false;
    }
    co_return false;
}

QCoro::Task<std::optional<std::stop_token>> BackgroundRecovery::turn()
{
    QPointer<BackgroundRecovery> self(this);
    // Tested again after each wake, because the signal also announces the end and a new dictation
    // may have begun.
    while (self && m_dictating && !m_end.get_token().stop_requested())
        co_await qCoro(&m_changed, &Wakeup::wake);
    if (!self || m_end.get_token().stop_requested())
        co_return std::nullopt;
    // A stopped source cannot be reset, so each turn needs a new one; otherwise the retry after a
    // dictation would start already cancelled.
    m_turn = std::stop_source();
    co_return m_turn.get_token();
}

} // namespace Tessary
