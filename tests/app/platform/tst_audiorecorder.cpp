#include "CoroutineTest.h"
#include "PrivateHome.h"
#include "SoundServerFixture.h"

#include "audio/WAVEncoder.h"
#include "platform/AudioRecorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Tessary;
using namespace SoundServerFixture;

namespace {

std::vector<float> held(AudioRecorder &recorder)
{
    return recorder.read([](std::span<const float> s) { return std::vector<float>(s.begin(), s.end()); });
}

float peak(std::span<const float> samples)
{
    float best = 0;
    for (const float s : samples)
        best = std::max(best, std::abs(s));
    return best;
}

QStringList audioFiles() { return QDir(AudioRecorder::directory()).entryList(QDir::Files); }

} // namespace

class TestAudioRecorder : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;
    TessaryTest::PrivateHome home;

    QString tone(const QString &name, int rate, const QStringList &shape)
    {
        const QString path = scratch.filePath(name);
        const QStringList arguments = QStringList{"-n", "-r", QString::number(rate), "-b", "16"}
            + QStringList{path, "synth"} + shape;
        return run(QStringLiteral("sox"), arguments).isNull() ? QString() : path;
    }

    QString logFile() const { return home.filePath("XDG_STATE_HOME/tessary/tessary.log"); }
    QString logText() const
    {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool play(const QString &sink, const QString &file)
    {
        return !run(QStringLiteral("paplay"), {"-d", sink, file}).isNull();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(serverIsUp(), "needs the private sound server of scripts/test (label pulse)");
        QVERIFY(scratch.isValid() && home.isValid());
        // Our private folders, so the test sees every file written.
        home.useHere();
        QVERIFY(!pactl({"set-default-source", "vmic"}).isNull());
        // A freshly started server takes a moment before its microphone
        // delivers anything: wait for audio to flow once.
        AudioRecorder warmUp;
        TessaryTest::runCoroutine(warmUp.start(0));
        QVERIFY2(TessaryTest::waitUntil([&] { return warmUp.duration() > 0.2; }, std::chrono::seconds(20)),
                 "the virtual microphone delivers no audio");
        warmUp.discard();
    }

    void capturesTheDefaultSourceAndDropsTheSkippedStart()
    {
        // Two recorders on the same microphone, one dropping the first 0.6 s:
        // the same burst lands 0.6 s (plus the gap between the two starts)
        // earlier in the second one.
        const QString burst = tone("burst.wav", 48000, {"0.25", "sine", "1000", "vol", "0.5"});
        QVERIFY(!burst.isEmpty());
        AudioRecorder plain;
        AudioRecorder skipping;
        QElapsedTimer clock;
        clock.start();
        TessaryTest::runCoroutine(plain.start(0));
        const qint64 firstStarted = clock.elapsed();
        TessaryTest::runCoroutine(skipping.start(0.6));
        const qint64 gapMs = clock.elapsed() - firstStarted;
        QVERIFY(plain.isRecording() && skipping.isRecording());
        QCOMPARE(plain.sampleRate(), 48000);
        QCOMPARE(skipping.sampleRate(), 48000);

        QTest::qWait(1000);
        QVERIFY(play("vmic_sink", burst));
        QTest::qWait(400);
        const qint64 elapsedMs = clock.elapsed();
        plain.stop();
        skipping.stop();
        QVERIFY(!plain.isRecording() && !skipping.isRecording());

        const std::vector<float> a = held(plain);
        const std::vector<float> b = held(skipping);
        const qsizetype atA = onset(a, 0.2f);
        const qsizetype atB = onset(b, 0.2f);
        QVERIFY2(atA > 0 && atB > 0, "the burst was not captured");
        // Silence before the burst (whose first cycle rises to the threshold),
        // and the burst at its level.
        QCOMPARE(peak(std::span(a).first(std::size_t(atA - 48))), 0.0f);
        QVERIFY(std::abs(peak(a) - 0.5f) < 0.03f);
        const double expected = (0.6 + gapMs / 1000.0) * 48000;
        QVERIFY2(std::abs(double(atA - atB) - expected) < 0.1 * 48000,
                 qPrintable(QStringLiteral("offset %1, expected %2").arg(atA - atB).arg(expected)));
        QVERIFY(plain.duration() > 1.2 && plain.duration() < elapsedMs / 1000.0 + 0.2);
        QCOMPARE(plain.duration(), double(a.size()) / 48000);

        // Stopped samples stay; nothing more arrives.
        QTest::qWait(200);
        QCOMPARE(held(plain).size(), a.size());

        // A range around the burst: a valid WAV of exactly those samples.
        const SampleRange range{atB - 480, atB + 4800};
        const auto path = skipping.write(range);
        QVERIFY(path.has_value());
        const QFileInfo file(*path);
        QVERIFY(file.isAbsolute());
        QCOMPARE(file.absolutePath(), QFileInfo(AudioRecorder::directory()).absoluteFilePath());
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$")
                    .match(file.fileName())
                    .hasMatch());
        QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        QCOMPARE(run("soxi", {"-r", *path}).trimmed(), QByteArray("48000"));
        QCOMPARE(run("soxi", {"-c", *path}).trimmed(), QByteArray("1"));
        QCOMPARE(run("soxi", {"-b", *path}).trimmed(), QByteArray("16"));
        QCOMPARE(run("soxi", {"-s", *path}).trimmed(), QByteArray::number(range.count()));
        const std::vector<float> decoded = decode(*path);
        QCOMPARE(qsizetype(decoded.size()), range.count());
        for (qsizetype i = 0; i < range.count(); ++i) {
            const double value = double(b[std::size_t(range.lowerBound + i)]) * 32767;
            // Within rounding (the product is taken in single precision).
            QVERIFY2(std::abs(double(decoded[std::size_t(i)]) * 32768 - value) <= 0.501,
                     qPrintable(QStringLiteral("%1: %2 vs %3").arg(i).arg(double(decoded[std::size_t(i)]) * 32768).arg(value)));
        }
        QFile::remove(*path);

        // A range running past the end keeps only the held part.
        const qsizetype count = qsizetype(b.size());
        const auto tail = skipping.write({count - 100, count + 500});
        QVERIFY(tail.has_value());
        QCOMPARE(run("soxi", {"-s", *tail}).trimmed(), QByteArray("100"));
        QFile::remove(*tail);

        // Empty and out-of-range requests create nothing.
        const QStringList before = audioFiles();
        QVERIFY(!skipping.write({count, count + 10}).has_value());
        QVERIFY(!skipping.write({count + 5, count + 10}).has_value());
        QVERIFY(!skipping.write({10, 10}).has_value());
        QVERIFY(!skipping.write({20, 10}).has_value());
        QVERIFY(!skipping.write({-50, 0}).has_value());
        QCOMPARE(audioFiles(), before);

        // Discard leaves nothing held; stopping again is harmless.
        skipping.discard();
        skipping.stop();
        skipping.discard();
        QVERIFY(!skipping.isRecording());
        QCOMPARE(skipping.duration(), 0.0);
        QVERIFY(held(skipping).empty());
        QVERIFY(!skipping.write({0, 100}).has_value());
    }

    void capturesAMonitorAsDefaultAndMixesItsChannels()
    {
        // The default source is the monitor of a stereo output at 44100 Hz
        // (how loopback and virtual microphones are made): it is recorded as
        // it is, at its own rate.
        ClockedSink stereo("stereo_sink", 44100, 2);
        QVERIFY(stereo.isValid());
        auto restore = qScopeGuard([&] { pactl({"set-default-source", "vmic"}); });
        QVERIFY(!pactl({"set-default-source", "stereo_sink.monitor"}).isNull());

        // Left at half scale, right silent: the mono mean is a quarter.
        const QString leftOnly = tone("left.wav", 44100, {"0.3", "sine", "700", "vol", "0.5", "remix", "1", "0"});
        QVERIFY(!leftOnly.isEmpty());
        QCOMPARE(run("soxi", {"-c", leftOnly}).trimmed(), QByteArray("2"));
        AudioRecorder recorder;
        TessaryTest::runCoroutine(recorder.start(0));
        QCOMPARE(recorder.sampleRate(), 44100); // the monitor's, not the other sources'
        QTest::qWait(300);
        QVERIFY(play("stereo_sink", leftOnly));
        QTest::qWait(300);
        recorder.stop();
        const std::vector<float> samples = held(recorder);
        QVERIFY(onset(samples, 0.1f) > 0);
        QVERIFY2(std::abs(peak(samples) - 0.25f) < 0.02f, qPrintable(QString::number(peak(samples))));
    }

    // A source chosen by name is captured, whatever the default; once the
    // server no longer has it, the default is, and the log says so.
    void capturesTheChosenSourceOrTheDefaultOnceItHasGone()
    {
        ClockedSink chosen("chosen_sink", 48000, 1);
        QVERIFY(chosen.isValid());
        const QString burst = tone("chosen.wav", 48000, {"0.3", "sine", "600", "vol", "0.5"});
        QVERIFY(!burst.isEmpty());
        const auto capturedFrom = [&](AudioRecorder &recorder, const QString &sink) {
            TessaryTest::runCoroutine(recorder.start(0));
            QTest::qWait(200);
            const bool played = play(sink, burst);
            QTest::qWait(300);
            recorder.stop();
            return played && peak(held(recorder)) > 0.4f;
        };

        AudioRecorder recorder;
        recorder.setSource("chosen_sink.monitor");
        QVERIFY2(capturedFrom(recorder, "chosen_sink"), "the chosen source was not captured");
        QVERIFY(!capturedFrom(recorder, "vmic_sink")); // not the default
        recorder.discard();

        chosen.unload();
        QFile::remove(logFile());
        QVERIFY2(capturedFrom(recorder, "vmic_sink"), "the default source was not captured");
        recorder.discard();
        QVERIFY2(logText().contains(QStringLiteral("micro : la source choisie chosen_sink.monitor n’est plus là")),
                 qPrintable(logText()));
    }

    void brokenInputFailsNamingIt_data()
    {
        QTest::addColumn<QStringList>("module");
        QTest::addColumn<bool>("suspended");
        // The server holds a suspended source's streams until it is resumed
        // (a device in use elsewhere looks the same).
        QTest::newRow("held suspended") << QStringList{"module-remap-source", "master=vmic_sink.monitor",
                                                       "source_name=brokenmic",
                                                       "source_properties=device.description=Micro-suspendu"}
                                        << true;
        // A virtual source whose feeder is gone delivers nothing.
        QTest::newRow("fed by nothing") << QStringList{"module-pipe-source", "file=" + scratch.filePath("fifo"),
                                                       "source_name=brokenmic", "format=s16le", "rate=48000",
                                                       "channels=1",
                                                       "source_properties=device.description=Micro-muet"}
                                        << false;
    }
    void brokenInputFailsNamingIt()
    {
        QFETCH(QStringList, module);
        QFETCH(bool, suspended);
        const QString index = loadModule(module);
        QVERIFY(!index.isEmpty());
        auto cleanup = qScopeGuard([&] {
            pactl({"set-default-source", "vmic"});
            pactl({"unload-module", index});
        });
        const QString description = module.last().section(QLatin1Char('='), 2);
        if (suspended)
            QVERIFY(!pactl({"suspend-source", "brokenmic", "1"}).isNull());
        QVERIFY(!pactl({"set-default-source", "brokenmic"}).isNull());
        const int streams = recordingStreams();
        QFile::remove(logFile());

        AudioRecorder recorder(std::chrono::seconds(2));
        try {
            TessaryTest::runCoroutine(recorder.start(0));
            QFAIL("start succeeded");
        } catch (const AudioCaptureError &error) {
            QCOMPARE(error.code, AudioCaptureError::Code::notResponding);
            QCOMPARE(error.device, description);
        }
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recorder.duration(), 0.0);
        // The log says which input and where it stopped.
        const QString log = logText();
        QVERIFY2(log.contains(QStringLiteral("micro : ")) && log.contains("« " + description + " »")
                     && log.contains(QStringLiteral("brokenmic : aucun son reçu")),
                 qPrintable(log));
        // Nothing left open, even once the source is resumed.
        if (suspended)
            QVERIFY(!pactl({"suspend-source", "brokenmic", "0"}).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), streams, 5000);

        // The same recorder starts on a working default afterwards.
        QVERIFY(!pactl({"set-default-source", "vmic"}).isNull());
        TessaryTest::runCoroutine(recorder.start(0));
        QVERIFY(recorder.isRecording());
        QVERIFY(recorder.duration() > 0);
        recorder.discard();
    }

    // With a recordings folder, each capture is on disk as it is recorded:
    // a WAV file equal to the held samples, gone with discard(), kept by
    // keep() (the process ends with a session under way).
    void recordingIsOnDiskWhileItRuns()
    {
        const QString burst = tone("journal.wav", 48000, {"0.3", "sine", "700", "vol", "0.4"});
        const QString folder = scratch.filePath("state/recordings");
        AudioRecorder recorder;
        recorder.setRecordingsFolder(folder);
        for (const bool keep : {false, true}) {
            TessaryTest::runCoroutine(recorder.start(0));
            const QString path = recorder.recordingPath();
            QVERIFY(QFileInfo(path).absolutePath() == QFileInfo(folder).absoluteFilePath());
            QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                     QFileDevice::Permissions());
            QVERIFY(play("vmic_sink", burst));
            // Brought up to date while recording: readable as it stands.
            QTRY_VERIFY_WITH_TIMEOUT(run("soxi", {"-s", path}).trimmed().toLongLong() > 48000 * 3 / 10, 5000);
            if (keep) {
                recorder.keep();
                QVERIFY(recorder.recordingPath().isEmpty());
                QVERIFY(QFileInfo::exists(path));
                const std::vector<float> samples = held(recorder);
                QCOMPARE(decode(path).size(), samples.size());
                recorder.discard(); // the kept file is no longer the recorder's
                QVERIFY(QFileInfo::exists(path));
            } else {
                recorder.stop();
                const std::vector<float> samples = held(recorder);
                QCOMPARE(decode(path).size(), samples.size());
                QVERIFY(std::abs(peak(decode(path)) - 0.4f) < 0.03f);
                recorder.discard();
                QVERIFY(!QFileInfo::exists(path));
            }
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
        // Without a folder nothing goes to disk.
        recorder.setRecordingsFolder({});
        TessaryTest::runCoroutine(recorder.start(0));
        QVERIFY(recorder.recordingPath().isEmpty());
        recorder.discard();
    }

    void noSoundServerCannotStart()
    {
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + scratch.filePath("no-server").toLocal8Bit());
        auto restore = qScopeGuard([&] { qputenv("PULSE_SERVER", server); });
        QFile::remove(logFile());
        AudioRecorder recorder;
        try {
            TessaryTest::runCoroutine(recorder.start(0));
            QFAIL("start succeeded");
        } catch (const AudioCaptureError &error) {
            QCOMPARE(error.code, AudioCaptureError::Code::couldNotStart);
        }
        QVERIFY(!recorder.isRecording());
        QVERIFY2(logText().contains(QStringLiteral("serveur de son : ")), qPrintable(logText()));
    }
};

QTEST_GUILESS_MAIN(TestAudioRecorder)
#include "tst_audiorecorder.moc"
