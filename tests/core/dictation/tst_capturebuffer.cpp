/*
 * Checks how CaptureBuffer holds captured audio: skipping the start, mixing channels down,
 * refusing stale sessions and clamping the ranges it copies. close() yields a session value that
 * open() needs, and append() adds nothing before the first open or after a close. Samples come
 * back through read() or copy(), mostly as ramps, so that a sample's value tells its position.
 */
#include "dictation/CaptureBuffer.h"

#include <QTest>

#include <numeric>
#include <vector>

using namespace Tessary;

class TestCaptureBuffer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void skipSpansAsManyBuffersAsNeeded()
    {
        // 0.6 s at 48000 Hz: the first 28800 frames go, across eight buffers.
        CaptureBuffer buffer;
        QVERIFY(buffer.open(buffer.close(), 48000, 0.6));
        std::vector<float> block(4096);
        for (int b = 0; b < 10; ++b) {
            // Block b starts at b * 4096, so every sample equals its frame number. The skip takes
            // seven whole blocks (28672 frames) and 128 frames of the eighth, leaving 40960 -
            // 28800 = 12160. Floats hold these integers exactly, so the comparisons need no
            // tolerance.
            std::iota(block.begin(), block.end(), float(b * 4096));
            buffer.append(block, 1);
        }
        buffer.read([](std::span<const float> samples) {
            QCOMPARE(int(samples.size()), 10 * 4096 - 28800);
            QCOMPARE(samples.front(), 28800.0f);
            QCOMPARE(samples.back(), float(10 * 4096 - 1));
        });
        QCOMPARE(buffer.sampleRate(), 48000);
        QCOMPARE(buffer.duration(), (10 * 4096 - 28800) / 48000.0);
    }

    void channelsAreMixedToTheirMean()
    {
        CaptureBuffer buffer;
        QVERIFY(buffer.open(buffer.close(), 44100, 0));
        const std::vector<float> stereo{0.5f, 0.0f, 1.0f, -1.0f, 0.25f, 0.75f, 0.9f};
        buffer.append(stereo, 2); // the partial last frame is ignored
        const std::vector<float> three{0.3f, 0.6f, 0.9f};
        buffer.append(three, 3);
        buffer.read([](std::span<const float> samples) {
            const std::vector<float> held(samples.begin(), samples.end());
            // The vectors are compared exactly, so the last value is written as a sum of thirds:
            // (0.3 + 0.6 + 0.9) / 3 could round differently.
            const std::vector<float> expected{0.25f, 0.0f, 0.5f, 0.3f / 3 + 0.6f / 3 + 0.9f / 3};
            QCOMPARE(held, expected);
        });
    }

    void sessionsRefuseStaleBuffersAndStaleOpens()
    {
        CaptureBuffer buffer;
        const std::vector<float> block(100, 0.5f);
        buffer.append(block, 1); // never opened
        QCOMPARE(buffer.duration(), 0.0);

        // Closing a buffer that was never opened still gives a session value that the next open()
        // accepts.
        const auto first = buffer.close();
        QVERIFY(buffer.open(first, 1000, 0));
        buffer.append(block, 1);
        const auto second = buffer.close();
        buffer.append(block, 1); // closed: refused, samples kept
        // 100 samples at 1000 Hz make 0.1 s; the refused append would have made it 0.2.
        QCOMPARE(buffer.duration(), 0.1);
        QVERIFY(!buffer.open(first, 1000, 0)); // a late open of an older session
        QCOMPARE(buffer.duration(), 0.1);
        QVERIFY(buffer.open(second, 2000, 0)); // a new session empties the samples
        QCOMPARE(buffer.duration(), 0.0);
        QCOMPARE(buffer.sampleRate(), 2000);
    }

    void copyClampsTheRange_data()
    {
        QTest::addColumn<qsizetype>("lower");
        QTest::addColumn<qsizetype>("upper");
        QTest::addColumn<qsizetype>("first");
        QTest::addColumn<qsizetype>("count");
        QTest::newRow("inside") << qsizetype(2) << qsizetype(5) << qsizetype(2) << qsizetype(3);
        QTest::newRow("whole") << qsizetype(0) << qsizetype(10) << qsizetype(0) << qsizetype(10);
        // The ramp has ten samples, so 7 to 50 becomes 7 to 10: three samples, the first being 7.
        QTest::newRow("past the end") << qsizetype(7) << qsizetype(50) << qsizetype(7) << qsizetype(3);
        QTest::newRow("negative lower") << qsizetype(-4) << qsizetype(2) << qsizetype(0) << qsizetype(2);
        QTest::newRow("starts beyond") << qsizetype(12) << qsizetype(20) << qsizetype(0) << qsizetype(0);
        QTest::newRow("empty") << qsizetype(4) << qsizetype(4) << qsizetype(0) << qsizetype(0);
        QTest::newRow("reversed") << qsizetype(6) << qsizetype(3) << qsizetype(0) << qsizetype(0);
    }

    void copyClampsTheRange()
    {
        QFETCH(qsizetype, lower);
        QFETCH(qsizetype, upper);
        QFETCH(qsizetype, first);
        QFETCH(qsizetype, count);
        CaptureBuffer buffer;
        QVERIFY(buffer.open(buffer.close(), 16000, 0));
        std::vector<float> ramp(10);
        std::iota(ramp.begin(), ramp.end(), 0.0f);
        buffer.append(ramp, 1);
        int rate = 0;
        const auto copy = buffer.copy({lower, upper}, &rate);
        // The rate is reported even when the clamped range is empty.
        QCOMPARE(rate, 16000);
        QCOMPARE(qsizetype(copy.size()), count);
        // An empty copy has no front(); in those rows `first` is only a filler.
        if (count > 0)
            QCOMPARE(copy.front(), float(first));
    }
};

QTEST_GUILESS_MAIN(TestCaptureBuffer)
#include "tst_capturebuffer.moc"
