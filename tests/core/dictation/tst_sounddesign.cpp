#include "dictation/SoundDesign.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace Tessary;

namespace {

float peak(const std::vector<float> &samples)
{
    float best = 0;
    for (const float s : samples)
        best = std::max(best, std::abs(s));
    return best;
}

} // namespace

class TestSoundDesign : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cues_data()
    {
        QTest::addColumn<bool>("isStart");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("secondOnset");
        QTest::addColumn<double>("peak");
        QTest::newRow("start") << true << 22932 << 4410 << 0.153;
        QTest::newRow("stop") << false << 27342 << 5292 << 0.126;
    }

    void cues()
    {
        QFETCH(bool, isStart);
        QFETCH(int, count);
        QFETCH(int, secondOnset);
        QFETCH(double, peak);
        const auto &constants = isStart ? SoundConstants::start : SoundConstants::stop;
        const std::vector<float> samples = isStart ? SoundDesign::start() : SoundDesign::stop();
        QCOMPARE(int(samples.size()), count);
        QCOMPARE(samples.front(), 0.0f);
        QVERIFY(std::abs(samples.back()) < 1e-4f);
        QVERIFY2(std::abs(::peak(samples) - peak) < 0.002, qPrintable(QString::number(::peak(samples))));

        // The second note starts exactly at its onset: the first note alone
        // gives every sample before it and the one at it (attack starts at 0).
        SoundConstants::Cue first = constants;
        first.frequencies.resize(1);
        const std::vector<float> alone = SoundDesign::cue(first);
        QVERIFY(alone.size() > std::size_t(secondOnset) + 1);
        for (int i = 0; i <= secondOnset; ++i)
            QCOMPARE(samples[std::size_t(i)], alone[std::size_t(i)]);
        QVERIFY(samples[std::size_t(secondOnset) + 1] != alone[std::size_t(secondOnset) + 1]);
        // ...and it ends exactly at the cue's last sample.
        SoundConstants::Cue second = constants;
        second.frequencies.erase(second.frequencies.begin());
        QCOMPARE(SoundDesign::length(second) + std::size_t(secondOnset), samples.size());
    }

    void samplesFollowTheSynthesisExactly()
    {
        // One sample of the start cue's first note, recomputed step by step:
        // the envelope and tone in double precision, converted to float, then
        // scaled by the float gain.
        const std::vector<float> samples = SoundDesign::start();
        const int j = 1000;
        const double t = j / 44100.0;
        const double a = 0.5 - 0.5 * std::cos(M_PI * t / 0.06);
        const double d = std::exp(-2.2 * t / 0.42);
        const double w = 2 * M_PI * 392.0;
        const double s = 0.62 * std::sin(w * t) + 0.24 * std::sin(1.004 * w * t) + 0.14 * std::sin(0.5 * w * t);
        const float expected = 0.0f + 0.15f * static_cast<float>(d * 1.0 * s * a);
        QCOMPARE(samples[j], expected);
    }

    void startDurationIsTheStartCueLength()
    {
        QCOMPARE(SoundDesign::startDuration(), 0.52);
        QCOMPARE(SoundDesign::startDuration(), double(SoundDesign::start().size()) / SoundConstants::sampleRate);
    }
};

QTEST_GUILESS_MAIN(TestSoundDesign)
#include "tst_sounddesign.moc"
