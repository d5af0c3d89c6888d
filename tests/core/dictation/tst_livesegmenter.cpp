/*
 * Checks how a growing recording is cut into segments that can be committed early, and how the
 * texts of those segments are joined. `segmentToCommit` looks for a quiet cut in the samples after
 * the committed offset, `commit` then appends the heard text and moves that offset, and `tail` and
 * `text` build on both. The expected cuts follow from the default settings of 7 s, 3 s and 1.5 s,
 * so changing one of them shifts the sample numbers in the rows. The audio is synthetic and flat,
 * which lets each cut be worked out by hand.
 */
#include "Printing.h"

#include "dictation/LiveSegmenter.h"

#include <QTest>

#include <vector>

using namespace Tessary;

// Lets the test columns carry these types from `addColumn` to `QFETCH`. The macro has to stand
// outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(std::optional<Tessary::SampleRange>)
Q_DECLARE_METATYPE(std::optional<qsizetype>)
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

constexpr qsizetype rate = 48000;

// `count` samples of steady level with a silent 7200-sample stretch at `quietAt` (none when negative).
std::vector<float> audio(qsizetype count, qsizetype quietAt = -1)
{
    std::vector<float> samples(static_cast<size_t>(count), 0.5f);
    // The end of the silence is clamped to the buffer, so a stretch near the end is simply
    // shorter. `quietAt` itself must not exceed `count`.
    if (quietAt >= 0)
        std::fill(samples.begin() + quietAt, samples.begin() + std::min(quietAt + 7200, count), 0.0f);
    return samples;
}

} // namespace

class TestLiveSegmenter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void segmentToCommit_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<std::optional<SampleRange>>("expected");
        using R = std::optional<SampleRange>;
        // Exactly 336000 samples give nothing: the tail has to be longer than the maximum, not
        // equal to it.
        QTest::newRow("7.0 s: not yet") << audio(7 * rate) << R();
        // One sample more starts the search. It ends 72000 samples before the end, at 264001, so
        // the last window that fits starts at 144000 + 31·3600 = 255600, and the cut is its
        // middle, 259200.
        QTest::newRow("7.0 s + 1 sample") << audio(7 * rate + 1) << R(SampleRange{0, 259200});
        // 8 s: windows start at 144000 + k·3600 and must end by 312000.
        QTest::newRow("8 s, steady: last window") << audio(8 * rate) << R(SampleRange{0, 306000});
        QTest::newRow("8 s, silent: last window") << std::vector<float>(8 * rate, 0.0f) << R(SampleRange{0, 306000});
        QTest::newRow("8 s, quiet at first window") << audio(8 * rate, 144000) << R(SampleRange{0, 147600});
        // 198000 is 144000 + 15·3600, so one window falls exactly on the silence and the cut lands
        // in its middle, 3600 samples further on.
        QTest::newRow("8 s, quiet in the middle") << audio(8 * rate, 198000) << R(SampleRange{0, 201600});
        QTest::newRow("8 s, quiet at last window") << audio(8 * rate, 302400) << R(SampleRange{0, 306000});
        // The silence ends at 107200, before the first window at 144000. The windows searched are
        // all equally loud, and the choice falls to the last one.
        QTest::newRow("8 s, quiet before the search") << audio(8 * rate, 100000) << R(SampleRange{0, 306000});
        // This silence starts after 312000, in the 1.5 s kept live, so it cannot attract the cut
        // either.
        QTest::newRow("8 s, quiet in the live end") << audio(8 * rate, 340000) << R(SampleRange{0, 306000});
    }
    void segmentToCommit()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(std::optional<SampleRange>, expected);
        const LiveSegmenter segmenter(rate);
        QCOMPARE(segmenter.segmentToCommit(samples), expected);
    }

    void segmentsFollowTheOffsetAndSettings()
    {
        LiveSegmenter segmenter(rate);
        // Pins the defaults that the sample numbers in the rows are computed from.
        QCOMPARE(segmenter.maxTail(), 7.0);
        QCOMPARE(segmenter.minSegment(), 3.0);
        QCOMPARE(segmenter.keepLive(), 1.5);

        // The search is relative to the committed offset: it starts at 100000 + 144000 = 244000,
        // the silence at 298000 is again the window k = 15, and the cut is at 301600. The returned
        // range starts at the offset, not at 0.
        segmenter.commit(QStringLiteral("Un proto"), 100000);
        const auto samples = audio(100000 + 8 * rate, 100000 + 198000);
        QCOMPARE(segmenter.segmentToCommit(samples), (std::optional<SampleRange>(SampleRange{100000, 301600})));

        // A search span shorter than one window gives nothing: 4.6 s − 3 s − 1.5 s = 0.1 s.
        LiveSegmenter short_(rate);
        // With the maximum lowered to 1 s, a tail of 4.6 s is long enough, so the length of the
        // search span alone decides the result.
        short_.setMaxTail(1.0);
        QCOMPARE(short_.segmentToCommit(audio(rate * 46 / 10)), std::optional<SampleRange>());
        // The span now runs from 139200 to 148800. Its 9600 samples hold one window of 7200, which
        // is enough for a cut.
        short_.setMinSegment(2.9);
        QVERIFY(short_.segmentToCommit(audio(rate * 46 / 10)).has_value());

        // Samples dropped under the offset (a discarded capture) give nothing.
        QCOMPARE(segmenter.segmentToCommit(audio(1000)), std::optional<SampleRange>());
    }

    void quietestPoint_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<qsizetype>("start");
        QTest::addColumn<qsizetype>("end");
        QTest::addColumn<qsizetype>("window");
        QTest::addColumn<std::optional<qsizetype>>("expected");
        using P = std::optional<qsizetype>;
        const std::vector<float> eight{1, 1, 1, 0, 0, 1, 1, 1};
        // Windows advance by half their length. Those starting at 0, 2 and 4 hold three, two and
        // three loud samples, so the one at 2 wins and its middle is 4.
        QTest::newRow("quiet middle") << eight << qsizetype(0) << qsizetype(8) << qsizetype(4) << P(4);
        QTest::newRow("no window") << eight << qsizetype(0) << qsizetype(8) << qsizetype(0) << P();
        QTest::newRow("span shorter than window") << eight << qsizetype(2) << qsizetype(5) << qsizetype(4) << P();
        // Bounds outside the samples are brought back to 0 and 8, which gives the same answer as
        // the first row.
        QTest::newRow("end clamped, start clamped") << eight << qsizetype(-5) << qsizetype(100) << qsizetype(4) << P(4);
        // Half of a window of one is 0, a step that would never advance, so the step has to be at
        // least 1.
        QTest::newRow("window of one steps by one")
            << std::vector<float>{1, 1, 0.5f, 1} << qsizetype(0) << qsizetype(4) << qsizetype(1) << P(2);
        // Halves round down: a window of 3 moves by 1 and has its middle at start + 1. The silent
        // window at 0 therefore gives 1.
        QTest::newRow("odd window") << std::vector<float>{0, 0, 0, 1, 1, 1, 1} << qsizetype(0) << qsizetype(7)
                                    << qsizetype(3) << P(1);
        // 1 + 1e-8 is 1 in single precision: the three windows tie and the last one wins
        // (in double precision the first would).
        QTest::newRow("ties in float, last wins") << std::vector<float>{1, 0, 0, 0, 1, 1e-4f, 1e-4f, 1e-4f}
                                                  << qsizetype(0) << qsizetype(8) << qsizetype(4) << P(6);
        // Windows start at 0, 2, 4 and 6. On a tie the latest wins, and 6 + 2 gives 8.
        QTest::newRow("all equal: last window")
            << std::vector<float>(10, 0.25f) << qsizetype(0) << qsizetype(10) << qsizetype(4) << P(8);
    }
    void quietestPoint()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(qsizetype, start);
        QFETCH(qsizetype, end);
        QFETCH(qsizetype, window);
        QFETCH(std::optional<qsizetype>, expected);
        QCOMPARE(LiveSegmenter::quietestPoint(samples, start, end, window), expected);
    }

    void join_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("joined");
        // Both sides are trimmed, and an empty side adds no separating space.
        QTest::newRow("word and empty") << " proto " << "" << "proto";
        QTest::newRow("empty and word") << "" << "\tproto\n" << "proto";
        QTest::newRow("two empties") << "" << " \n " << "";
        QTest::newRow("two words, one space") << "Un proto  " << "\n pour Acme" << "Un proto pour Acme";
    }
    void join()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, joined);
        QCOMPARE(LiveSegmenter::join(a, b), joined);
    }

    void commitTailAndText()
    {
        LiveSegmenter segmenter(16000);
        QCOMPARE(segmenter.sampleRate(), 16000);
        QCOMPARE(segmenter.tail(500), (SampleRange{0, 500}));
        QCOMPARE(segmenter.text(QStringLiteral(" Un ")), QStringLiteral("Un"));

        segmenter.commit(QStringLiteral("Un proto "), 1000);
        segmenter.commit(QString(), 1200); // a segment heard as nothing still moves the offset
        segmenter.commit(QStringLiteral(" pour"), 2000);
        QCOMPARE(segmenter.committedText(), QStringLiteral("Un proto pour"));
        // `commit` takes an absolute position, not a length: after 1000, 1200 and 2000 the offset
        // is 2000, not their sum.
        QCOMPARE(segmenter.offset(), qsizetype(2000));
        QCOMPARE(segmenter.tail(5000), (SampleRange{2000, 5000}));
        // With fewer samples than the offset the range is clamped to an empty one at the offset,
        // instead of ending before it starts.
        QCOMPARE(segmenter.tail(10), (SampleRange{2000, 2000}));
        QVERIFY(segmenter.tail(10).isEmpty());
        // `text` joins the live words to the committed ones for display without committing them,
        // as the next call with an empty string shows.
        QCOMPARE(segmenter.text(QStringLiteral("Acme ")), QStringLiteral("Un proto pour Acme"));
        QCOMPARE(segmenter.text(QString()), QStringLiteral("Un proto pour"));
    }
};

QTEST_GUILESS_MAIN(TestLiveSegmenter)
#include "tst_livesegmenter.moc"
