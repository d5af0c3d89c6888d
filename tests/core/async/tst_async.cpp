#include "CoroutineTest.h"
#include "FakeSleep.h"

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
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
