#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

namespace TessaryTest {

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

Q_SIGNALS:
    void opened();

private:
    bool m_open;
    int m_waiting = 0;
};

} // namespace TessaryTest
