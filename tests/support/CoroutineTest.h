#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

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

// Runs `task` to completion in a nested event loop. A task still running when
// the watchdog fires aborts the test executable with a message (its frame may
// refer to the caller's locals, so it cannot simply be abandoned). Exceptions
// escaping the task are rethrown here.
template<typename T>
T runCoroutine(QCoro::Task<T> task, std::chrono::milliseconds watchdog = std::chrono::seconds(20))
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    auto driver = [](QCoro::Task<T> task, QEventLoop &loop, bool &done, std::exception_ptr &error,
                     auto &result) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace(0);
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = driver(std::move(task), loop, done, error, result);
    if (!done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            std::fprintf(stderr, "FAIL: coroutine watchdog: not finished after %lld ms\n",
                         static_cast<long long>(watchdog.count()));
            std::fflush(stderr);
            std::abort();
        });
        timer.start(watchdog);
        loop.exec();
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Processes events until `condition` holds or `timeout` passes; returns the condition.
template<typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

} // namespace TessaryTest
