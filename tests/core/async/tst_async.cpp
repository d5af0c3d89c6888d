/*
 * Exercises the coroutine sleep and job, along with the helpers the tests themselves rely on: the
 * fake sleep, the assertion macros and the watchdog. Tests on the fake clock move time only
 * through advance and compare exact results, while those on real time use loose bounds.
 */
#include "CoroutineTest.h"
#include "FakeSleep.h"
#include "Gate.h"

#include "async/Job.h"
#include "async/Sleep.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Tessary;
using namespace std::chrono_literals;

class TestAsync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void realSleepWaitsThenReturnsEarlyWhenStopped()
    {
        QElapsedTimer clock;
        clock.start();
        TessaryTest::runCoroutine(sleepFor(50ms, {}));
        QVERIFY(clock.elapsed() >= 45);

        std::stop_source stop;
        QTimer::singleShot(20ms, [&] { stop.request_stop(); });
        clock.restart();
        TessaryTest::runCoroutine(sleepFor(10s, stop.get_token()));
        // Far above the 20 ms stop and far below the 10 s sleep, so only an early return passes.
        QVERIFY(clock.elapsed() < 5000);
    }

    void jobCancelDoesNotWaitAndFinishedAwaitsTheEnd()
    {
        TessaryTest::FakeSleep clock;
        QStringList trace;
        auto job = Job::start([&](std::stop_token token) -> QCoro::Task<void> {
            trace << QStringLiteral("start");
            while (!token.stop_requested()) {
                co_await clock.sleep(450ms, token);
                trace << QStringLiteral("tick");
            }
            trace << QStringLiteral("end");
        });
        clock.advance(450ms);
        QCOMPARE(trace, (QStringList{"start", "tick"}));
        job->cancel();
        QVERIFY(!job->isFinished()); // the wake-up is queued, never inline
        TessaryTest::runCoroutine(job->finished());
        QVERIFY(job->isFinished());
        // The second tick comes from the sleep that cancel cut short: the body looks at the token
        // only in the loop condition, so it logs once more before leaving.
        QCOMPARE(trace, (QStringList{"start", "tick", "tick", "end"}));
        // Awaiting a finished job returns at once.
        TessaryTest::runCoroutine(job->finished());
    }

    void fakeSleepResumesOnlyPastTheDeadline()
    {
        TessaryTest::FakeSleep clock;
        bool woke = false;
        auto task = [&]() -> QCoro::Task<void> {
            co_await clock.sleep(600ms, {});
            woke = true;
        }();
        clock.advance(599ms);
        QVERIFY(!woke);
        QCOMPARE(clock.pending(), 1);
        // 599 + 1 = 600 ms: reaching the deadline exactly is enough to wake the sleeper.
        clock.advance(1ms);
        QVERIFY(woke);
        QCOMPARE(clock.requests(), (std::vector<std::chrono::milliseconds>{600ms}));
    }

    void coroutineAssertionsEndTheBody()
    {
        bool reachedEnd = false;
        TessaryTest::runCoroutine([&]() -> QCoro::Task<void> {
            CO_VERIFY(1 + 1 == 2);
            CO_COMPARE(QStringLiteral("a"), QStringLiteral("a"));
            reachedEnd = true;
        }());
        QVERIFY(reachedEnd);
    }

    // A coroutine that never ends fails the test function running it, when
    // the watchdog fires, and that function goes on: the run is not ended,
    // every other test function still reports.
    void watchdogFailsOnlyTheFunctionRunningIt()
    {
        auto *never = new TessaryTest::Gate(false, this); // kept, as the suspended coroutine waits on it
        // Applies to the next check made, so it has to come before runCoroutine, during which the
        // watchdog fails.
        QEXPECT_FAIL("", "the coroutine waits on a gate that never opens", Continue);
        const int result = TessaryTest::runCoroutine(
            [](TessaryTest::Gate *gate) -> QCoro::Task<int> {
                // The gate is a parameter, so its pointer is copied into the coroutine frame; a
                // capture would vanish with the temporary lambda while the coroutine is still
                // suspended.
                co_await gate->wait();
                co_return 1;
            }(never),
            100ms);
        // The body never reaches co_return 1, so a timed-out run yields 0.
        QCOMPARE(result, 0);
        QCOMPARE(never->waiting(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
