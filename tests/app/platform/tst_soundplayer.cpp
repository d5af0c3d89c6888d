#include "CoroutineTest.h"
#include "SoundServerFixture.h"

#include "dictation/SoundDesign.h"
#include "audio/WAVEncoder.h"
#include "platform/SoundPlayer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace Tessary;
using namespace SoundServerFixture;

namespace {

constexpr int rate = 48000; // the speaker's monitor is recorded at this rate

// Power of `frequency` in samples [from, from + length) (Goertzel).
double power(const std::vector<float> &x, qsizetype from, qsizetype length, double frequency)
{
    const double k = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (qsizetype i = from; i < from + length && i < qsizetype(x.size()); ++i) {
        const double s0 = x[std::size_t(i)] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

double energy(const std::vector<float> &x, qsizetype from, qsizetype to)
{
    double sum = 0;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to && i < qsizetype(x.size()); ++i)
        sum += double(x[std::size_t(i)]) * x[std::size_t(i)];
    return sum;
}

qsizetype lastAbove(const std::vector<float> &x, float threshold)
{
    for (qsizetype i = qsizetype(x.size()) - 1; i >= 0; --i) {
        if (std::abs(x[std::size_t(i)]) > threshold)
            return i;
    }
    return -1;
}

// Records what the speaker plays, as mono floats at 48 kHz.
class SpeakerRecording {
public:
    explicit SpeakerRecording(const QString &path) : path(path)
    {
        process.setStandardOutputFile(path);
        process.start("parec", {"-d", "vspeaker.monitor", "--format=float32le", "--rate=48000", "--channels=1",
                                "--latency-msec=20", "--raw"});
    }
    ~SpeakerRecording() { finish(); }

    bool flowing()
    {
        return process.waitForStarted() && TessaryTest::waitUntil([&] { return QFile(path).size() > 48000; });
    }

    std::vector<float> finish()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished();
        }
        QFile file(path);
        std::vector<float> out;
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray raw = file.readAll();
            out.resize(std::size_t(raw.size()) / 4);
            std::memcpy(out.data(), raw.constData(), out.size() * 4);
        }
        return out;
    }

private:
    QString path;
    QProcess process;
};

} // namespace

class TestSoundPlayer : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(serverIsUp(), "needs the private sound server of scripts/test (label pulse)");
        QVERIFY(scratch.isValid());
    }

    void playsTheWholeStartCueOnTheSpeaker()
    {
        SpeakerRecording recording(scratch.filePath("start.f32"));
        QVERIFY(recording.flowing());
        SoundPlayer player;
        QVERIFY(player.hasStart() && player.hasStop());
        const DictationCues cues = player.cues();
        QCOMPARE(cues.startDuration, 0.52);
        cues.playStart();
        QTest::qWait(1500);
        const std::vector<float> x = recording.finish();

        const qsizetype begin = onset(x, 0.003f);
        QVERIFY2(begin >= 0, "nothing reached the speaker");
        // G4 alone first, then D5 joins 0.1 s later.
        const qsizetype window = rate / 12;
        QVERIFY(power(x, begin, window, 392.0) > 10 * power(x, begin, window, 587.33));
        const qsizetype later = begin + rate * 2 / 10;
        QVERIFY(power(x, later, window, 587.33) > 20 * power(x, begin, window, 587.33));

        // The recorded cue carries the energy of the synthesised one
        // (resampled from 44.1 kHz), and nothing sounds after it.
        const std::vector<float> cue = SoundDesign::start();
        const double whole = energy(cue, 0, qsizetype(cue.size())) * double(rate) / SoundConstants::sampleRate;
        const double recorded = energy(x, begin - 100, begin + rate * 6 / 10);
        QVERIFY2(std::abs(recorded / whole - 1) < 0.1, qPrintable(QString::number(recorded / whole)));
        QCOMPARE(energy(x, begin + rate * 6 / 10, qsizetype(x.size())), 0.0);

        // Nothing cut: the cue fades out as long as the synthesised one does
        // (stopping the output as soon as the last bytes are handed over
        // loses its last 60 ms).
        const double audible = double(lastAbove(x, 0.003f) - begin) / rate;
        const double expected = double(lastAbove(cue, 0.003f) - onset(cue, 0.003f)) / SoundConstants::sampleRate;
        QVERIFY2(audible > expected - 0.025 && audible < expected + 0.05,
                 qPrintable(QStringLiteral("%1 s instead of %2 s").arg(audible).arg(expected)));
    }

    void playingAgainStartsOver()
    {
        SpeakerRecording recording(scratch.filePath("again.f32"));
        QVERIFY(recording.flowing());
        SoundPlayer player;
        player.playStop();
        QTest::qWait(300);
        player.playStop();
        QTest::qWait(1500);
        const std::vector<float> x = recording.finish();
        const qsizetype begin = onset(x, 0.003f);
        QVERIFY(begin >= 0);
        // The sound lasts from the first start to a whole cue after the
        // second, 0.3 s later: well beyond one cue, which is all a play
        // ignored while sounding would give.
        const std::vector<float> cue = SoundDesign::stop();
        const double single = double(lastAbove(cue, 0.003f) - onset(cue, 0.003f)) / SoundConstants::sampleRate;
        const double heard = double(lastAbove(x, 0.003f) - begin) / rate;
        QVERIFY2(heard > single + 0.15 && heard < single + 1.5,
                 qPrintable(QStringLiteral("%1 s for a cue of %2 s").arg(heard).arg(single)));
    }

    // Once a cue has played, its stream on the sound server is closed (an
    // open one keeps the idle application busy); the next play reopens it.
    void playedCuesCloseTheirStreams()
    {
        const auto ourStreams = [] {
            const QByteArray listing = pactl({"list", "sink-inputs"});
            return int(listing.count(QStringLiteral("application.process.id = \"%1\"")
                                         .arg(QCoreApplication::applicationPid())
                                         .toUtf8()));
        };
        SoundPlayer player;
        for (int round = 0; round < 2; ++round) {
            player.playStart();
            player.playStop();
            QVERIFY(TessaryTest::waitUntil([&] { return ourStreams() > 0; }));
            QVERIFY2(TessaryTest::waitUntil([&] { return ourStreams() == 0; }, std::chrono::seconds(20)),
                     qPrintable(QString::number(ourStreams())));
        }
    }

    void unusableSoundsGiveNoPlayer_data()
    {
        QTest::addColumn<QByteArray>("wav");
        const QByteArray good = WAVEncoder::encode(SoundDesign::start(), SoundConstants::sampleRate);
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("not a wav") << QByteArray("definitely not a sound file, just some text");
        QTest::newRow("no samples") << WAVEncoder::encode({}, 44100);
        QTest::newRow("truncated header") << good.left(30);
        QTest::newRow("data longer than the file") << good.left(2000);
        QByteArray floats = good;
        floats[34] = 32; // 32 bits per sample
        QTest::newRow("not 16-bit") << floats;
    }

    void unusableSoundsGiveNoPlayer()
    {
        QFETCH(QByteArray, wav);
        QVERIFY(CuePlayer::create(wav) == nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
