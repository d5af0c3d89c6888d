#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <stop_token>

namespace TessaryTest {

// One coroutine waiting on a Gate: released at most once.
class GateWaiter : public QObject {
    Q_OBJECT
public:
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        Q_EMIT released();
    }
Q_SIGNALS:
    void released();

private:
    bool m_released = false;
};

// Holds the coroutines that wait on it until the test opens it. A fake
// operation awaits wait() to stay "in flight" for as long as a test needs.
class Gate : public QObject {
    Q_OBJECT
public:
    explicit Gate(bool open = true, QObject *parent = nullptr) : QObject(parent), m_open(open) {}

    bool isOpen() const { return m_open; }
    // Coroutines currently held.
    int waiting() const { return m_waiting; }

    void close() { m_open = false; }
    // Lets every held coroutine go (they resume on the next event-loop turn).
    void open()
    {
        m_open = true;
        Q_EMIT opened();
    }

    QCoro::Task<void> wait()
    {
        if (m_open)
            co_return;
        ++m_waiting;
        co_await qCoro(this, &Gate::opened);
        --m_waiting;
    }

    // As wait(), but a stop requested on `stop` lets this one coroutine go
    // (on the next event-loop turn): false when it was stopped.
    QCoro::Task<bool> wait(std::stop_token stop)
    {
        if (m_open)
            co_return true;
        if (stop.stop_requested())
            co_return false;
        // Released once, by open() or by the stop, whichever comes first.
        GateWaiter waiter;
        bool stopped = false;
        const QMetaObject::Connection opening = connect(this, &Gate::opened, &waiter, &GateWaiter::release);
        const std::stop_callback onStop(stop, [&waiter, &stopped] {
            stopped = true;
            QMetaObject::invokeMethod(&waiter, &GateWaiter::release, Qt::QueuedConnection);
        });
        ++m_waiting;
        co_await qCoro(&waiter, &GateWaiter::released);
        --m_waiting;
        disconnect(opening);
        co_return !stopped && m_open;
    }

Q_SIGNALS:
    void opened();

private:
    bool m_open;
    int m_waiting = 0;
};

} // namespace TessaryTest
