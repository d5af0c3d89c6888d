// A whole dictation against the real engine, as the user lives it: the real
// DictationController, the tessary-engine program with the default
// configuration, and a microphone that delivers recorded speech in real time
// (the five recorded clips of the model's test data, repeated to the length,
// at 48 kHz as the microphone records). For each length and each way of
// sending the audio (the engine's stream or plain files) it reports:
//  - stop_ms: from the second press of the shortcut to the text handed to the
//    clipboard (median of the repetitions);
//  - cpu_per_s: engine CPU seconds per second of speech, from the start of
//    listening to the clipboard;
//  - wer: word error rate of the final text against what was said;
//  - same: how many of the repetitions gave the most frequent text.
// Real time makes it slow (each repetition lasts as long as its speech):
//   bench_dictation [--lengths=5,30,60,120] [--repetitions=3] [--paths=stream,file]
//                   [--engine-log=FILE] (the engine's log, each line with the
//                   time since the start)
//                   [--model=GGML_FILE [--preview-model=GGML_FILE]] (a Whisper
//                   engine instead of the default configuration)
//                   [--language=fr|en|auto] (sent with every request, as the
//                   application sends the user's choice)
//                   [--voice=fr+klatt3 --rate=120] (French dictation sentences
//                   spoken by espeak-ng instead of the recorded English clips)

#include "async/Sleep.h"
#include "dictation/AudioCapture.h"
#include "dictation/DictationController.h"
#include "task/TaskDraft.h"
#include "audio/WAVEncoder.h"
#include "engine/EngineController.h"
#include "engine/SidecarTranscriber.h"
#include "http/LoopbackListener.h"
#include "engine/Wav.h"
#include "support/Speech.h"
#include "support/WordErrors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

using namespace Tessary;

namespace {

const QString librivox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");
// Last four digits of each clip's name. They complete the WAV file name in readClip48k() and are
// also the keys of the map built by references().
const char *clipNames[] = {"0870", "0880", "0890", "0920", "0930"};
constexpr int microphoneRate = 48000;

// The words in `reference` follow the order of the samples, and a clip or sentence used twice has
// its words there twice, so the word error rate compares like with like.
struct Speech {
    std::vector<float> samples; // at microphoneRate
    QStringList reference;
};

// sox converts the clip and writes headerless 32-bit floats to its standard output, so the bytes
// can be copied straight into the vector. The sample count is rounded down to whole floats.
std::vector<float> readClip48k(const QString &number)
{
    // sox -R: no dither, the same samples on every run.
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-R"), librivox + "sense_and_sensibility_01_austen_64kb-" + number + ".wav",
                                      QStringLiteral("-t"), QStringLiteral("f32"), QStringLiteral("-r"),
                                      QString::number(microphoneRate), QStringLiteral("-")});
    sox.waitForFinished();
    const QByteArray bytes = sox.readAllStandardOutput();
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Maps a clip's four digits to its text. A line "<s> a b </s> (x-0870)" gives the key "0870", from
// the last four characters inside the final parentheses, and the value "a b": mid(4) skips "<s> ",
// and the length, 8 - 5 = 3, leaves out the space before "</s>".
std::map<QString, QString> references()
{
    std::map<QString, QString> all;
    QFile file(librivox + "transcription");
    file.open(QIODevice::ReadOnly);
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // Splitting on newlines leaves an empty last part when the file ends with one.
        if (line.isEmpty())
            continue;
        const QString id = line.mid(line.lastIndexOf('(') + 1).chopped(1).right(4);
        all[id] = line.mid(4, line.indexOf(QStringLiteral("</s>")) - 5);
    }
    return all;
}

// Whole clips one after the other until `seconds` are reached.
Speech speech(double seconds)
{
    // Both statics outlive the call, so the transcription is read once and sox runs once per clip,
    // however many lengths are measured.
    static const auto texts = references();
    static std::map<QString, std::vector<float>> clips;
    Speech result;
    // The clip list starts again from the first name until there is enough speech. The break ends
    // only the inner loop; the same test then ends this one. Clips are not cut, so the result can
    // be longer than asked, but its words match its audio.
    while (double(result.samples.size()) < seconds * microphoneRate)
        for (const char *name : clipNames) {
            if (!clips.count(name))
                clips[name] = readClip48k(name);
            result.samples.insert(result.samples.end(), clips[name].begin(), clips[name].end());
            result.reference += texts.at(name).split(' ', Qt::SkipEmptyParts);
            if (double(result.samples.size()) >= seconds * microphoneRate)
                break;
        }
    return result;
}

// Whole dictation sentences spoken by espeak-ng with `voice`, each followed
// by half a second of silence, until `seconds` are reached.
Speech frenchSpeech(double seconds, const QString &voice, int rate)
{
    static const std::vector<std::string> sentences = TessaryBench::linesOf(TESSARY_FRENCH_SENTENCES);
    // Keyed by the sentence alone, which is enough because main() keeps one voice and one rate for
    // the whole run. Another voice in the same process would get the cached audio of the first.
    static std::map<std::string, std::vector<float>> spoken;
    Speech result;
    const size_t pause = microphoneRate / 2;
    while (double(result.samples.size()) < seconds * microphoneRate)
        for (const std::string &sentence : sentences) {
            std::vector<float> &samples = spoken[sentence];
            if (samples.empty()) {
                const auto audio = Tessary::Engine::resample(
                    TessaryBench::spokenByEspeak(sentence, voice.toStdString(), rate), microphoneRate);
                // Scales 16-bit samples to floats from -1 up to just under 1: -32768 becomes -1.0
                // and 16384 becomes 0.5.
                for (const int16_t sample : audio.samples)
                    samples.push_back(float(sample) / 32768.0f);
            }
            result.samples.insert(result.samples.end(), samples.begin(), samples.end());
            // The silence counts towards the length: 24000 zero samples after each sentence, the
            // last one included.
            result.samples.insert(result.samples.end(), pause, 0.0f);
            result.reference += QString::fromStdString(sentence).split(' ', Qt::SkipEmptyParts);
            if (double(result.samples.size()) >= seconds * microphoneRate)
                break;
        }
    return result;
}

// A microphone that hears `speech` as time passes: at any moment it holds
// what would have been said since start().
class ClipCapture final : public AudioCapture {
public:
    explicit ClipCapture(QString folder) : folder(std::move(folder)) {}
    void setSpeech(std::vector<float> samples) { speech = std::move(samples); }

    bool isRecording() const override { return recording; }
    double duration() const override { return double(held()) / microphoneRate; }
    int sampleRate() const override { return microphoneRate; }
    QCoro::Task<void> start(double) override
    {
        // `frozen` at -1 makes held() follow the clock, which restarts here, so every recording
        // hears the speech from its beginning.
        recording = true;
        frozen = -1;
        clock.start();
        co_return;
    }
    void readSamples(const std::function<void(std::span<const float>)> &body) override
    {
        // The span points into `speech` itself, so it must not be kept past the next setSpeech(),
        // which replaces that vector.
        body(std::span<const float>(speech.data(), size_t(held())));
    }
    // Writes the part of the speech in `range` to a new WAV file and returns its path. The upper
    // bound is first lowered to what has been heard so far, so no sample from the future gets out;
    // a range left empty, or a file that can't be opened, gives nullopt.
    std::optional<QString> write(SampleRange range) override
    {
        range.upperBound = std::min(range.upperBound, held());
        if (range.isEmpty())
            return std::nullopt;
        const QString path = folder + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
        file.write(WAVEncoder::encode(std::span<const float>(speech.data() + range.lowerBound, size_t(range.count())),
                                      microphoneRate));
        return path;
    }
    void stop() override
    {
        // held() must be read while the clock still counts. A second stop() changes nothing, since
        // held() then returns the frozen count.
        frozen = held();
        recording = false;
    }
    void discard() override
    {
        stop();
        frozen = 0;
    }
    void keep() override { stop(); }
    // Number of samples heard so far: the frozen count once stopped, otherwise the elapsed time at
    // 48 kHz, so half a second gives 24000. It is capped at the length of the speech, which is how
    // main() knows that everything has been said.
    qsizetype held() const
    {
        if (frozen >= 0)
            return frozen;
        return std::min(qsizetype(speech.size()), qsizetype(double(clock.nsecsElapsed()) * 1e-9 * microphoneRate));
    }

private:
    QString folder;
    std::vector<float> speech;
    bool recording = false;
    // Zero or more is the final count of a stopped recording; negative means still recording.
    // Starting at 0 makes a microphone that was never started hold nothing.
    qsizetype frozen = 0;
    QElapsedTimer clock;
};

// User plus system CPU time of a process since it started, in seconds. The kernel counts in clock
// ticks: at 100 ticks per second, 250 user and 50 system ticks make 3.0 s.
double processSeconds(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name, field 2, stands in parentheses and may itself contain spaces or
    // parentheses, so counting starts after the last one. Skipping ") " makes the first word read
    // field 3, hence the loop's start; fields 14 and 15 are the user and system times.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15)
            system = std::stoull(field);
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// Polls `condition` while running the event loop, without which the controller's timers, the
// network replies and the engine's log would stand still. The condition is tested before the time
// limit, so one that already holds returns true at once. The short sleep keeps the bench from
// taking a whole core from the engine it measures.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A coroutine with its parameters by value: they are kept in its frame, so they stay valid across
// the wait even after the calling lambda has returned. Without a `place` the audio goes as a plain
// file.
QCoro::Task<QString> transcribeWith(SidecarTranscriber transcriber, QString path, std::optional<RecordingPlace> place,
                                    TranscriptionPass pass, std::stop_token stop)
{
    co_return co_await transcriber.transcribe(QUrl::fromLocalFile(path), place, pass, stop);
}
QCoro::Task<bool> probe(SidecarTranscriber transcriber) { co_return co_await transcriber.isReady(); }
// Hands the sentence back unchanged as a dictation, so that no parsing time enters the measured
// delay.
QCoro::Task<TaskDraft> plainDictation(QString sentence, std::stop_token)
{
    co_return TaskDraft{TaskIntent::dictation, sentence, std::nullopt, std::nullopt, TaskStatus::todo, std::nullopt};
}
QCoro::Task<void> noSave(TaskDraft, QString) { co_return; }

QList<double> numbers(const QString &text)
{
    QList<double> values;
    for (const QString &part : text.split(',', Qt::SkipEmptyParts))
        values << part.toDouble();
    return values;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<double> lengths{5, 30, 60, 120};
    int repetitions = 3;
    QStringList paths{QStringLiteral("stream"), QStringLiteral("file")};
    QString engineLog, model, previewModel, language, voice;
    int rate = 0;
    for (const QString &argument : app.arguments().mid(1)) {
        if (argument.startsWith(QStringLiteral("--model=")))
            model = argument.mid(8);
        else if (argument.startsWith(QStringLiteral("--preview-model=")))
            previewModel = argument.mid(16);
        else if (argument.startsWith(QStringLiteral("--language=")))
            language = argument.mid(11);
        else if (argument.startsWith(QStringLiteral("--voice=")))
            voice = argument.mid(8);
        else if (argument.startsWith(QStringLiteral("--rate=")))
            rate = argument.mid(7).toInt();
        // Repetitions are at least 1, even for text that isn't a number, because the median and
        // the extremes are read from a list with one entry per repetition.
        if (argument.startsWith(QStringLiteral("--lengths=")))
            lengths = numbers(argument.mid(10));
        else if (argument.startsWith(QStringLiteral("--repetitions=")))
            repetitions = std::max(1, argument.mid(14).toInt());
        else if (argument.startsWith(QStringLiteral("--paths=")))
            paths = argument.mid(8).split(',', Qt::SkipEmptyParts);
        else if (argument.startsWith(QStringLiteral("--engine-log=")))
            engineLog = argument.mid(13);
    }

    QTemporaryDir audio, configurationFolder;
    QString configuration = QStringLiteral(TESSARY_ENGINE_CONFIGURATION);
    if (!model.isEmpty()) {
        configuration = configurationFolder.filePath(QStringLiteral("engine.json"));
        QFile file(configuration);
        file.open(QIODevice::WriteOnly);
        // The comma belongs to this fragment, so that without a preview model the JSON below stays
        // well formed.
        const QString preview = previewModel.isEmpty() ? QString() : QStringLiteral(",\"previewModel\":\"%1\"").arg(previewModel);
        file.write(QStringLiteral("{\"backend\":\"whisper\",\"language\":\"%1\",\"whisper\":{\"model\":\"%2\"%3}}")
                       .arg(language.isEmpty() ? QStringLiteral("en") : language, model, preview)
                       .toUtf8());
    }
    // Handed its socket already listening, as the application hands it.
    std::optional<Tessary::Http::LoopbackListener> listener = Tessary::Http::LoopbackListener::open();
    if (!listener) {
        std::fprintf(stderr, "bench_dictation: no loopback port: %s\n", std::strerror(errno));
        return 1;
    }
    // Read now because the listener is released once the engine runs, while the transcriber's
    // address still needs the port.
    const int port = listener->port();
    // The engine answers only requests carrying its launch secret.
    const QByteArray secret = QUuid::createUuid().toByteArray(QUuid::Id128) + QUuid::createUuid().toByteArray(QUuid::Id128);
    QProcess engine;
    // Only standard output is passed through; standard error stays with QProcess, to be dropped or
    // stamped below.
    engine.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QElapsedTimer sinceStart;
    sinceStart.start();
    QFile logFile(engineLog);
    if (engineLog.isEmpty()) {
        engine.setStandardErrorFile(QProcess::nullDevice());
    } else {
        logFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Runs only while events are processed, so the stamp is the moment the bench read the
        // line. The stop and text marks written in the measuring loop use the same clock and can
        // be compared with it.
        QObject::connect(&engine, &QProcess::readyReadStandardError, [&] {
            for (const QByteArray &line : engine.readAllStandardError().split('\n'))
                if (!line.isEmpty())
                    logFile.write(QByteArray::number(double(sinceStart.nsecsElapsed()) / 1e9, 'f', 3) + " " + line + "\n");
            logFile.flush();
        });
    }
    // Starts from the bench's own environment, because setting one on the process replaces the
    // inherited variables altogether.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSARY_ENGINE_SECRET"), QString::fromLatin1(secret));
    engine.setProcessEnvironment(environment);
    // Runs in the child between fork and exec. The pointer leads into `listener`, which must
    // therefore stay until the engine has started; hence the wait before the reset.
    engine.setChildProcessModifier([handed = &*listener] { handed->handOver(); });
    engine.start(QStringLiteral(TESSARY_ENGINE_EXECUTABLE),
                 {configuration, audio.path(), QString::fromStdString(Tessary::Http::LoopbackListener::argument())});
    engine.waitForStarted();
    listener.reset(); // the engine holds the socket alone now
    QNetworkAccessManager network;
    SidecarTranscriber transcriber(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), &network, secret);
    if (!language.isEmpty())
        transcriber.hints = TranscriptionHints{language, QString()};
    bool ready = false;
    // Requests are repeated because the engine may need a while to load its model; the limit is
    // two minutes.
    waitUntil([&] {
        auto task = probe(transcriber);
        ready = QCoro::waitFor(task);
        return ready;
    }, 120000);
    if (!ready) {
        std::fprintf(stderr, "bench_dictation: the engine did not start\n");
        return 1;
    }

    ClipCapture capture(audio.path());
    EngineController engineState([&] { return probe(transcriber); }, [] { return false; });
    // Read by the transcribe service at each call, so changing it between runs switches the way
    // audio is sent without building another controller.
    bool streaming = true;
    QString copied;
    bool copiedYet = false;
    // Only transcription and sleeping are real here; saving, cues and sounds do nothing, which
    // leaves the delay to the controller and the engine. The lambdas hold references to the locals
    // above, which must outlive the controller.
    DictationController controller(
        capture, engineState,
        DictationController::Services{
            .transcribe =
                [&](QString path, RecordingPlace place, TranscriptionPass pass, std::stop_token stop) {
                    return transcribeWith(transcriber, path, streaming ? std::optional(place) : std::nullopt, pass,
                                          stop);
                },
            .parse = plainDictation,
            .save = noSave,
            .copy =
                [&](const QString &text) {
                    copied = text;
                    copiedYet = true;
                },
            .cues = DictationCues{},
            .soundsEnabled = [] { return false; },
            .sleep = sleepFor,
            .tokenRejected = [] {},
            .phaseChanged = [](const Phase &) {},
            .record = {},
            .deliver = {}});

    // One short dictation first: the engine's first requests pay for warming up.
    capture.setSpeech(speech(3).samples);
    controller.toggle();
    // speech(3) holds whole clips, thus at least these 144000 samples, so the wait can be met.
    waitUntil([&] { return capture.held() >= microphoneRate * 3; }, 20000);
    controller.toggle();
    waitUntil([&] { return copiedYet; }, 120000);

    std::printf("%-8s %6s %10s %10s %10s %8s %8s\n", "path", "len_s", "stop_ms", "(min-max)", "cpu_per_s", "wer_%",
                "same");
    for (const double length : lengths)
        for (const QString &path : paths) {
            streaming = path == QStringLiteral("stream");
            // Built the same way for each path, from cached audio in a fixed order, so stream and
            // file hear identical speech.
            const Speech said = voice.isEmpty() ? speech(length) : frenchSpeech(length, voice, rate);
            // The real length, not the requested one: if whole clips add up to 7.2 s for a request
            // of 5, the table shows 7.2 and the CPU time is divided by that.
            const double seconds = double(said.samples.size()) / microphoneRate;
            QList<double> latencies;
            // How often the most frequent text came out: the same speech
            // dictated again should give the same words.
            QHash<QString, int> texts;
            double cpu = 0;
            TessaryBench::WordErrors errors;
            for (int run = 0; run < repetitions; ++run) {
                capture.setSpeech(said.samples);
                // Lowered before the shortcut is pressed, so that the previous run's text can't
                // end this run's wait.
                copiedYet = false;
                const double cpuStarted = processSeconds(engine.processId());
                controller.toggle();
                // Must come before the wait on held(): until start() runs, the microphone may
                // still report the full count frozen by the previous run, and that wait would end
                // before anything was said.
                waitUntil([&] { return controller.phase() == Phase::listening(); }, 10000);
                waitUntil([&] { return capture.held() >= qsizetype(said.samples.size()); }, int(seconds * 1000) + 10000);
                // Started before the toggle, so the work the controller does inside that call is
                // counted too.
                QElapsedTimer stop;
                stop.start();
                if (logFile.isOpen())
                    logFile.write(QByteArray::number(double(sinceStart.nsecsElapsed()) / 1e9, 'f', 3) + " -- stop\n");
                controller.toggle();
                // A failed phase ends the wait as well, rather than holding the bench for ten
                // minutes.
                if (!waitUntil([&] { return copiedYet || controller.phase().kind() == Phase::Kind::failed; }, 600000))
                    std::fprintf(stderr, "bench_dictation: no text after 10 minutes\n");
                latencies << double(stop.nsecsElapsed()) / 1e6;
                ++texts[copied];
                if (logFile.isOpen())
                    logFile.write(QByteArray::number(double(sinceStart.nsecsElapsed()) / 1e9, 'f', 3) + " -- text\n");
                cpu += processSeconds(engine.processId()) - cpuStarted;
                errors.add(said.reference.join(' ').toStdString(), copied.toStdString());
            }
            // Sorting gives the extremes at both ends and the median in the middle: index 1 of 3
            // runs, and for 4 runs index 2, the higher of the two middle ones.
            std::sort(latencies.begin(), latencies.end());
            // Three runs that gave A, A and B count as 2/3.
            int same = 0;
            for (const int count : std::as_const(texts))
                same = std::max(same, count);
            // CPU time was summed over the repetitions, so it is divided by all the speech they
            // heard: 6 s of CPU for 3 runs of 10 s gives 0.200.
            std::printf("%-8s %6.1f %10.0f %4.0f-%-5.0f %10.3f %8.1f %5d/%d\n", qPrintable(path), seconds,
                        latencies[latencies.size() / 2], latencies.first(), latencies.last(),
                        cpu / (seconds * repetitions), errors.percent(), same, repetitions);
            // Shows each row as soon as it is measured, even when the output goes to a pipe or a
            // file.
            std::fflush(stdout);
        }
    engine.terminate();
    // Gives the engine time to end by itself, and its last log lines time to be written, before
    // the log file and the audio folder go away with main().
    engine.waitForFinished(10000);
    return 0;
}
