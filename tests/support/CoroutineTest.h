#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>

// Assertions for coroutine test bodies (QVERIFY/QCOMPARE `return`, which a
// coroutine cannot): a failure is recorded and the coroutine ends.
#define CO_VERIFY(statement)                                                                                  \
    do {                                                                                                      \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__))               \
            co_return;                                                                                        \
    } while (false)

#define CO_VERIFY2(statement, description)                                                                    \
    do {                                                                                                      \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, (description), __FILE__, __LINE__))    \
            co_return;                                                                                        \
    } while (false)

#define CO_COMPARE(actual, expected)                                                                          \
    do {                                                                                                      \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__))                       \
            co_return;                                                                                        \
    } while (false)

namespace TessaryTest {

// Runs `task` to completion in a nested event loop; exceptions escaping the
// task are rethrown here. A task still running when the watchdog fires fails
// the test function that runs it, at the caller's line, and the function
// goes on with an empty result (a default value), so the other test
// functions still run and report. The task is then left suspended: what it
// awaits is usually the test's own and ends with it; the runner's own state
// outlives it, so a late resumption cannot reach a dead frame of the runner.
template<typename T>
T runCoroutine(QCoro::Task<T> task, std::chrono::milliseconds watchdog = std::chrono::seconds(20),
               std::source_location caller = std::source_location::current())
{
    using Result = std::conditional_t<std::is_void_v<T>, int, T>;
    static_assert(std::is_default_constructible_v<Result>, "a timed-out coroutine needs an empty result");
    struct Run {
        QEventLoop loop;
        bool done = false;
        std::exception_ptr error;
        std::optional<Result> result;
    };
    const auto run = std::make_shared<Run>();
    auto driver = [](QCoro::Task<T> task, std::shared_ptr<Run> run) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                run->result.emplace(0);
            } else {
                run->result.emplace(co_await std::move(task));
            }
        } catch (...) {
            run->error = std::current_exception();
        }
        run->done = true;
        run->loop.quit();
    };
    auto running = driver(std::move(task), run);
    if (!run->done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &run->loop, &QEventLoop::quit);
        timer.start(watchdog);
        run->loop.exec();
    }
    if (!run->done) {
        const QByteArray message = "coroutine watchdog: not finished after " + QByteArray::number(qint64(watchdog.count()))
            + " ms";
        QTest::qVerify(false, "runCoroutine(…)", message.constData(), caller.file_name(), int(caller.line()));
        if constexpr (!std::is_void_v<T>)
            return T{};
        else
            return;
    }
    if (run->error)
        std::rethrow_exception(run->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*run->result);
}

// Processes events until `condition` holds or `timeout` passes; returns the condition.
template<typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

} // namespace TessaryTest
