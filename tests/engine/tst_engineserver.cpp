// The engine program over real HTTP: readiness, transcription of recorded
// speech, streams fed as a listening session feeds them, refusal of every
// request it is not for, its socket, its shutdown, and the command backend
// with stand-in recognisers.

#include "dictation/DictationConstants.h"
#include "dictation/LiveSegmenter.h"
#include "engine/AudioPath.h"
#include "engine/StreamingSession.h"
#include "engine/Wav.h"
#include "http/LoopbackListener.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>

#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tessary::Engine;
using Tessary::SampleRange;

namespace {

// Both folder names end in a slash because they are joined to what follows without one: clip()
// appends a file name and the configuration turns "%1en-us" into a path.
const QString librivox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");
const QString model = QStringLiteral("/usr/share/pocketsphinx/model/en-us/");

// clip("0880") gives the librivox folder followed by
// sense_and_sensibility_01_austen_64kb-0880.wav.
QString clip(const char *number) { return librivox + "sense_and_sensibility_01_austen_64kb-" + number + ".wav"; }

using Tessary::Http::LoopbackListener;

// A failed QVERIFY in here returns from this helper only: the test is marked failed but its caller
// runs on. Without `permissions` the file keeps those it was created with; the tests pass them to
// make a script executable. The file is closed first, since Linux refuses to run a program that is
// still open for writing.
void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// The file's bytes, empty when it cannot be read.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The test's way from samples to a file the engine can read: the bytes of a whole WAV file, header
// included, which some tests then alter at fixed offsets.
QByteArray wavBytes(const Audio &audio)
{
    const std::vector<uint8_t> bytes = encodeWav(audio);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// The multi-argument arg() fills both %1 with the model folder and %2 with the dictionary in a
// single pass. `dict` can be replaced alone, which is how loadsInBackground() slips a pipe in its
// place while the other two models stay real.
QByteArray pocketsphinxConfiguration(const QString &dict = model + "cmudict-en-us.dict")
{
    return QStringLiteral("{\"backend\":\"pocketsphinx\",\"pocketsphinx\":{\"hmm\":\"%1en-us\",\"lm\":\"%1en-us.lm.bin\",\"dict\":\"%2\"}}")
        .arg(model, dict)
        .toUtf8();
}

QStringList words(const QString &text) { return text.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// Word-level Levenshtein distance: the fewest words inserted, removed or replaced to turn `a` into
// `b`. One row of the table is kept and rewritten for each word of `a`. For {he, was} against {he,
// is, was} the rows go [0,1,2,3], [1,0,1,2], [2,1,1,1], so the result is 1, the inserted "is".
// With one side empty it is the length of the other.
int editDistance(const QStringList &a, const QStringList &b)
{
    QList<int> row(b.size() + 1);
    // Row 0 compares an empty `a`: reaching the first j words of `b` takes j insertions.
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        // The row is overwritten in place, so its old values are copied first. In the minimum
        // below, previous[j] + 1 drops a word of `a`, row[j - 1] + 1 adds one of `b`, and the
        // diagonal costs 1 only when the two words differ.
        QList<int> previous = row;
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j)
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
    }
    return row[b.size()];
}

// The launch secret the tests hand to their engines.
const std::string secret(64, 'k');

// The engine program of this build.
QString engineProgram() { return QString::fromLocal8Bit(qgetenv("TESSARY_BUILD_DIR")) + "/engine/tessary-engine"; }

// The test's environment, with the launch secret or without any.
QProcessEnvironment engineEnvironment(bool withSecret = true)
{
    // The test's own environment may already carry the variable, so the case without a secret has
    // to remove it; merely not inserting it would let an inherited value through.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (withSecret)
        environment.insert("TESSARY_ENGINE_SECRET", QString::fromStdString(secret));
    else
        environment.remove("TESSARY_ENGINE_SECRET");
    return environment;
}

// One engine process, on a socket it is handed as the application hands it.
struct Engine {
    // Left running when a check fails halfway through a test; the destructor then ends it.
    QProcess process;
    int port = 0;

    // With `atPort`, the engine binds that port itself. With a `log`, the
    // engine's standard error goes to that file.
    void start(const QString &configuration, const QString &audioDirectory, int atPort = 0, const QString &log = {})
    {
        // Lives until the end of this method because the modifier below holds a pointer to it and
        // runs in the forked child, during process.start(). The modifier is cleared again before
        // the listener goes out of scope.
        std::optional<LoopbackListener> listener;
        if (!atPort) {
            listener = LoopbackListener::open();
            // The check leaves start() only: `port` stays 0 and no process runs, so the caller's
            // next wait for /health is what ends its test.
            QVERIFY2(listener, std::strerror(errno));
            process.setChildProcessModifier([handed = &*listener] { handed->handOver(); });
        }
        // With a handed socket the port is known before the engine even starts, because the test
        // opened the listener itself. With `atPort` nothing listens until the engine has bound it.
        port = listener ? listener->port() : atPort;
        const QString where = listener ? QString::fromStdString(LoopbackListener::argument()) : QString::number(atPort);
        process.setProcessEnvironment(engineEnvironment());
        // With a log, only standard output is forwarded, which leaves standard error for the file
        // set below. That file is truncated at each start, so a log reused by several rows holds
        // the last engine's words only.
        process.setProcessChannelMode(log.isEmpty() ? QProcess::ForwardedChannels : QProcess::ForwardedOutputChannel);
        if (!log.isEmpty())
            process.setStandardErrorFile(log);
        process.start(engineProgram(),
                      {configuration, audioDirectory, where});
        // Started means that the program was executed, not that it answers: callers go on with
        // waitForHealth() before they send anything that needs a recogniser.
        QVERIFY(process.waitForStarted());
        // Only the engine holds the socket now: once it has ended, nothing
        // accepts on its port.
        process.setChildProcessModifier({});
    }
    // Each call makes a new client, so the requests made through it do not share a connection or
    // its state. The short connection time-out keeps polling quick while nothing listens; the long
    // read time-out leaves room for a decode.
    httplib::Client client(const char *host = "127.0.0.1") const
    {
        httplib::Client c(host, port);
        c.set_connection_timeout(2);
        c.set_read_timeout(60);
        c.set_bearer_token_auth(secret.c_str());
        return c;
    }
    // Sends POST /transcribe with `body` on a connection of its own and
    // leaves the answer unread: the connection, -1 when it failed.
    int sendTranscribe(const std::string &body) const
    {
        // Written by hand because the HTTP client would block until the answer arrives. The tests
        // need the connection itself, to hang up in the middle of a transcription or to read the
        // answer later. The caller owns the returned descriptor and closes it.
        const QByteArray request = "POST /transcribe HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
            + "\r\nAuthorization: Bearer " + QByteArray::fromStdString(secret)
            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(qsizetype(body.size()))
            + "\r\n\r\n" + QByteArray::fromStdString(body);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // One send() has to take the whole request. A partial one counts as a failure, so a
        // returned descriptor means that the system accepted the full body for sending.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != ssize_t(request.size())) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // The status of GET /health, 0 while nothing answers.
    int health() const
    {
        // A result without a response, such as a refused connection or a time-out, becomes 0.
        // Callers can thus tell an engine that does not answer yet (0) from one that answers but
        // is not ready (503).
        auto result = client().Get("/health");
        return result ? result->status : 0;
    }
    bool waitForHealth(int status, int timeoutMs = 60000) const
    {
        // Asks again until the status is exactly `status`. A single request may block for as long
        // as the client's own time-outs allow, so the wait can run past `timeoutMs`.
        return QTest::qWaitFor([&] { return health() == status; }, timeoutMs);
    }
    httplib::Result transcribe(const QString &path) const
    {
        return client().Post("/transcribe", QJsonLikeBody(path), "application/json");
    }
    // Escapes only the quote and the backslash, which is enough for the paths used here; control
    // characters would pass unescaped. The path a"b becomes {"path":"a\"b"}. The closing brace is
    // always the last character, and callers depend on that when they cut it off or insert members
    // before it.
    static std::string QJsonLikeBody(const QString &path)
    {
        std::string body = "{\"path\":\"";
        for (char c : path.toStdString())
            body += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        return body + "\"}";
    }
    // Sends `request` as raw bytes on a connection of its own; the answer's
    // status line and the rest (empty when none came).
    QByteArray raw(const QByteArray &request) const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Ends the reading loop when the engine keeps the connection open after its answer.
        // Without a limit, recv() would then wait for bytes that never come.
        timeval timeout{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        QByteArray answer;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            // send() may take only part of the bytes, so the rest is offered again from `at`.
            for (qsizetype at = 0; at < request.size();) {
                const ssize_t n = ::send(fd, request.constData() + at, size_t(request.size() - at), MSG_NOSIGNAL);
                // The engine may refuse a request and close before it has read all of it. Sending
                // stops there, but the loop below still collects an answer that came before the
                // close.
                if (n <= 0)
                    break;
                at += n;
            }
            char buffer[4096];
            ssize_t n = 0;
            // Reads until the engine closes (0) or an error or the time-out (-1), so whatever had
            // arrived by then is returned.
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, n);
        }
        ::close(fd);
        return answer;
    }
    // SIGTERM, then the exit status (-1 when it did not end).
    int terminate()
    {
        // Only a normal exit gives its code. An engine ended by a signal gives -1, as does one
        // still alive after 20 s, which the destructor then kills. A comparison with 0 therefore
        // covers both a crash and a hang.
        process.terminate();
        if (!process.waitForFinished(20000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    ~Engine()
    {
        // A failed check returns from its test before terminate() is reached. The kill and the
        // wait keep that engine from outliving the test that started it.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// Cuts the transcript out by position, without parsing or unescaping, so it needs a 200 body in
// which the last quote closes the "text" member. In {"text":"he was"} the marker of 8 characters
// is found at 1, the transcript starts at 9 and the last quote is at 15, which leaves 15 - 1 - 8 =
// 6 characters.
QString text(const httplib::Result &result)
{
    // Failures come back as text, so that they show up in a comparison of transcripts: <failed
    // 503> for an HTTP status, a negative number for an error of the client. Where a transcript is
    // not compared with a known one, tests look for the "<failed" prefix.
    if (!result || result->status != 200)
        return QStringLiteral("<failed %1>").arg(result ? result->status : -int(result.error()));
    const std::string &body = result->body;
    const auto start = body.find("\"text\":\"");
    return QString::fromStdString(body.substr(start + 8, body.rfind('"') - start - 8));
}

// VmRSS of a process, in kilobytes; 0 when it cannot be read.
qint64 residentKilobytes(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line looks like "VmRSS:   12345 kB": the six characters of the name are dropped, the
    // blanks trimmed, and the first word is the number. A process that has ended has no such file
    // and gives 0.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// A file that cannot be opened gives an Audio without samples and no failure here; what uses it
// shows the problem.
Audio readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return parseWav(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The order matters twice: recordedSession() joins the clips in it, and streamsLikeWholeDecodes()
// gathers the spoken sentences in it to compare them word by word.
const char *const sessionClips[] = {"0870", "0880", "0890", "0920", "0930"};

// The five recorded clips one after the other (about 25 s), at `rate`.
Audio recordedSession(int rate)
{
    // The clips are taken to be at 16 kHz: their samples are joined without a look at each part's
    // own rate. The conversion to `rate` runs once over the joined recording, so the joints
    // between clips are treated like any other place in it.
    Audio all{16000, {}};
    for (const char *number : sessionClips) {
        const Audio part = readWav(clip(number));
        all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
    }
    return resample(all, rate);
}

// Reopens the object by dropping its last brace, then adds the two stream members:
// {"path":"/a.wav"} becomes {"path":"/a.wav","stream":"s","start":16000}. The stream name goes in
// unescaped, so it must hold no quote or backslash. `start` is the place of the file's first
// sample in the session, counted in samples at the file's own rate.
std::string placedBody(const QString &path, const std::string &stream, qint64 start)
{
    std::string body = Engine::QJsonLikeBody(path);
    body.pop_back();
    return body + ",\"stream\":\"" + stream + "\",\"start\":" + std::to_string(start) + "}";
}

// A listening session as the application runs it against the engine: every
// `pass` of audio (the application's preview interval unless said) a pass
// commits the segment the live segmenter cuts, if any, then sends the growing
// tail; the last pass runs on the whole recording. Every file carries the
// session's stream id and its place.
class Dictation {
public:
    // The engine is held by reference and must outlive the session. The initialisers read
    // this->recording because the parameter of the same name has already been moved from. The pass
    // becomes a number of samples: 1000 ms at 16000 Hz would be 16000.
    Dictation(const Engine &engine, QString folder, Audio recording, std::string stream,
              std::chrono::milliseconds pass = Tessary::DictationConstants::Timing::previewInterval)
        : engine(engine), folder(std::move(folder)), recording(std::move(recording)), stream(std::move(stream)),
          segmenter(this->recording.sampleRate), passSamples(qsizetype(pass.count() * this->recording.sampleRate / 1000))
    {
        // The segmenter works on floats from -1 up to just under 1 (16384 becomes 0.5), while the
        // files sent to the engine are cut from the 16-bit recording, so nothing is converted
        // back.
        for (int16_t sample : this->recording.samples)
            samples.push_back(float(sample) / 32768.0f);
    }

    // One pass, the final one once the recording is all heard; false after it.
    bool advance()
    {
        if (finished)
            return false;
        const auto total = qsizetype(samples.size());
        // The last pass is cut to what is left. With 40000 samples and passes of 16000, `count`
        // goes 16000, 32000, 40000; the third pass is final and a fourth call returns false. An
        // empty recording is finished at its first pass and sends nothing.
        count = std::min(total, count + passSamples);
        finished = count == total;
        const std::span<const float> heard(samples.data(), size_t(count));
        // Committing comes before the tail, because the tail starts where the last committed
        // segment ends. At most one segment is cut per pass; more that could be cut wait for the
        // passes that follow.
        if (const auto range = segmenter.segmentToCommit(heard)) {
            segmenter.commit(send(*range), range->upperBound);
            committed << *range;
        }
        // Replaces the text of the former tail instead of adding to it: the tail is sent again
        // from its first sample at every pass, longer each time, until a commit moves its start.
        tailText = send(segmenter.tail(count));
        return true;
    }
    void run()
    {
        while (advance()) {
        }
    }
    // The text of the committed segments followed by the latest tail, so it is the whole
    // transcript only after run(), or once advance() has returned false.
    QString transcript() const { return segmenter.text(tailText); }
    // The committed segments and the last tail.
    QList<SampleRange> ranges() const { return committed + QList<SampleRange>{segmenter.tail(count)}; }
    // Counts the files sent, and gives each its own name within the stream: alone-a-0.wav,
    // alone-a-1.wav and so on.
    int requests = 0;

private:
    QString send(SampleRange range)
    {
        // Right after a commit that reaches the last heard sample there is no tail left: nothing
        // is sent, and the text is empty.
        if (range.isEmpty())
            return {};
        const QString path = QStringLiteral("%1/%2-%3.wav").arg(folder, QString::fromStdString(stream)).arg(requests++);
        writeFile(path, wavBytes(slice(recording, range)));
        // lowerBound is the file's place in the whole session, not in the tail, which lets the
        // engine match it against what the stream already holds.
        const QString heard = text(engine.client().Post("/transcribe", placedBody(path, stream, range.lowerBound),
                                                        "application/json"));
        QFile::remove(path);
        return heard;
    }

public:
    // Takes the samples from lowerBound up to but not including upperBound: {0, 16000 * 5} is the
    // first five seconds at 16 kHz, 80000 samples. The range is not checked, so it must lie within
    // the audio.
    static Audio slice(const Audio &audio, SampleRange range)
    {
        return {audio.sampleRate, std::vector<int16_t>(audio.samples.begin() + range.lowerBound,
                                                       audio.samples.begin() + range.upperBound)};
    }

private:
    const Engine &engine;
    QString folder;
    Audio recording;
    std::string stream;
    std::vector<float> samples;
    // Declared after `recording`, since members are built in the order of their declaration and
    // this one takes its rate from it.
    Tessary::LiveSegmenter segmenter;
    qsizetype passSamples;
    // Grows by one range per commit. ranges() adds the present tail, which gives the cuts that
    // streamsLikeWholeDecodes() decodes again one by one.
    QList<SampleRange> committed;
    qsizetype count = 0;
    QString tailText;
    bool finished = false;
};

} // namespace

// Qt Test runs the slots in the order they are declared, and this class depends on it.
// initTestCase() starts `shared`, transcribesRecordedSpeech() records the transcript the next test
// compares with, and the last slot ends `shared`. Tests that need another configuration, a log of
// their own or an engine to stop start a separate Engine. Files in the audio folder stay there
// from one test to the next.
class TestEngineServer : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    // The only folder the engines are told to read from. It lies inside `root`, so a file put
    // directly into `root` is a real file that is out of bounds.
    QString audio;

    // A configuration whose recogniser needs no model.
    QString echoConfiguration()
    {
        // The recogniser is /bin/echo, so what it "hears" is the path it was given. That is enough
        // for tests that only need an engine to start, or to refuse to.
        const QString path = root.filePath("echo.json");
        writeFile(path, R"({"backend":"command","command":{"arguments":["/bin/echo","{wav}"]}})");
        return path;
    }
    Engine shared; // pocketsphinx, loaded once for the tests that need a model
    QString heard0880; // its first transcript of clip 0880
    QHash<QString, QString> wholeTranscripts; // by file, see heardWhole()

    // Recorded clip `number` at `rate`, written once into the audio folder.
    QString clipAt(const QString &number, int rate)
    {
        // The rate is part of the name, so clipAt("0890", 22050) and clipAt("0890", 16000) are two
        // files and each is converted once, by the same resample() for every rate.
        const QString path = QStringLiteral("%1/%2-%3.wav").arg(audio, number).arg(rate);
        if (!QFileInfo::exists(path))
            writeFile(path, wavBytes(resample(readWav(clip(number.toLatin1())), rate)));
        return path;
    }
    // What the shared engine hears in the file decoded whole, asked once: a
    // whole decode does not depend on the requests before it (as
    // resamplesAndForgetsEarlierRequests shows).
    QString heardWhole(const QString &path)
    {
        // Whatever comes first is kept, a "<failed" text too, so a request that failed once is not
        // tried again for that file.
        if (!wholeTranscripts.contains(path))
            wholeTranscripts.insert(path, text(shared.transcribe(path)));
        return wholeTranscripts.value(path);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When a check fails in initTestCase(), Qt Test skips the test functions, so none of them
        // runs without its folder or its model.
        QVERIFY(root.isValid());
        audio = root.filePath("audio");
        QVERIFY(QDir().mkpath(audio + "/sub"));
        writeFile(root.filePath("engine.json"), pocketsphinxConfiguration());
        QVERIFY(QFile::copy(clip("0880"), audio + "/0880.wav"));
        QVERIFY(QFile::copy(clip("0930"), audio + "/0930.wav"));
        QVERIFY(QFile::copy(clip("0890"), audio + "/0890.wav"));
        // A real recording that would be transcribed if it were read, so the refusals in refuses()
        // come from where it lies and not from what it holds.
        QVERIFY(QFile::copy(clip("0880"), root.filePath("outside.wav")));
        shared.start(root.filePath("engine.json"), audio);
        QVERIFY2(shared.waitForHealth(200), "the engine did not load its model");
    }

    // Recorded speech from the model's test data: the word error rate stays
    // close to what the recogniser's own test expects on the same clips (7
    // errors in 31 words, 22.6 %).
    void transcribesRecordedSpeech()
    {
        const QMap<QString, QString> reference{
            {"0880", "he was not an ill disposed young man"},
            {"0930", "he might even have been made amiable himself"},
            {"0890", "unless to be rather cold hearted and rather selfish is to be ill disposed"},
        };
        // Errors and words are summed over the clips before dividing, so a long sentence weighs
        // more than a short one. The references hold 8 + 8 + 14 = 30 words: the limit of 35 % lets
        // 10 errors pass (33.3 %) and stops 11 (36.7 %).
        int errors = 0, total = 0;
        for (auto it = reference.begin(); it != reference.end(); ++it) {
            const QString heard = text(shared.transcribe(audio + "/" + it.key() + ".wav"));
            qInfo("%s: %s", qPrintable(it.key()), qPrintable(heard));
            // Kept for resamplesAndForgetsEarlierRequests(), which fails when it is run without
            // this test before it.
            if (it.key() == "0880")
                heard0880 = heard;
            errors += editDistance(words(it.value()), words(heard));
            total += int(words(it.value()).size());
        }
        const double wer = 100.0 * errors / total;
        qInfo("word error rate: %.1f %% (%d errors in %d words)", wer, errors, total);
        QVERIFY2(wer <= 35, qPrintable(QString::number(wer)));
    }

    // Any rate is resampled to the model's; a result never depends on the
    // requests before it.
    void resamplesAndForgetsEarlierRequests()
    {
        const QString original = heard0880;
        QVERIFY(!original.isEmpty());
        QProcess sox;
        // -R makes sox use the same random numbers at every run, so its dither does not change the
        // file from one run to the next.
        sox.start("sox", {"-R", audio + "/0880.wav", "-r", "48000", audio + "/sub/0880-48k.wav"});
        QVERIFY(sox.waitForFinished() && sox.exitCode() == 0);
        const QString resampled = text(shared.transcribe(audio + "/sub/0880-48k.wav"));
        // A changed rate changes the samples slightly, so two words of difference are allowed. The
        // same file asked again below has to give exactly the same text, even though another
        // recording was decoded in between.
        QVERIFY2(editDistance(words(original), words(resampled)) <= 2, qPrintable(original + " / " + resampled));
        QCOMPARE(text(shared.transcribe(audio + "/sub/../0880.wav")), original);

        // Silence and an empty recording are heard as nothing.
        writeFile(audio + "/silence.wav", wavBytes({16000, std::vector<int16_t>(8000, 0)}));
        writeFile(audio + "/empty.wav", wavBytes({44100, {}}));
        // An empty transcript with status 200: text() would give a "<failed" string for an error,
        // so this also shows that neither file is refused.
        QCOMPARE(text(shared.transcribe(audio + "/silence.wav")), QString());
        QCOMPARE(text(shared.transcribe(audio + "/empty.wav")), QString());
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("headers"); // "Name: value" lines
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code"); // of a 422 answer
        const QByteArray json = "application/json";
        // Builds the usual body for a path, so that in the rows using it the JSON is well formed
        // and only the file, the content type or a header is at fault.
        auto path = [](const QString &p) { return QByteArray::fromStdString(Engine::QJsonLikeBody(p)); };
        const Audio tone{16000, std::vector<int16_t>(1600, 1000)};
        QByteArray stereo = wavBytes(tone), eightBit = wavBytes(tone), floating = wavBytes(tone);
        // The offsets are those of the standard 44-byte WAV header: channels at 22, bits per
        // sample at 34, format code at 20, where 3 means floating point. The fields are
        // little-endian and their values small, so changing the low byte is enough. The samples
        // stay as they were.
        stereo[22] = 2;
        eightBit[34] = 8;
        floating[20] = 3;
        writeFile(audio + "/stereo.wav", stereo);
        writeFile(audio + "/8bit.wav", eightBit);
        writeFile(audio + "/float.wav", floating);
        writeFile(audio + "/text.wav", "hello, this is not a WAV file");
        // Thirty bytes end inside the 44-byte header.
        writeFile(audio + "/truncated.wav", wavBytes(tone).left(30));
        writeFile(audio + "/1000hz.wav", wavBytes({1000, std::vector<int16_t>(100000, 1000)}));
        writeFile(audio + "/7999hz.wav", wavBytes({7999, std::vector<int16_t>(8000, 1000)}));
        // A header and just over two hours of (sparse) silence at 16 kHz.
        QByteArray endless = wavBytes({16000, {}});
        // Bytes 40 to 43 are the size of the data chunk, set here to the largest value so that the
        // header puts no lower limit on the length than the file does.
        endless.replace(40, 4, QByteArray("\xff\xff\xff\xff", 4));
        writeFile(audio + "/endless.wav", endless);
        // 7201 s is one second over two hours: 44 + 7201 × 16000 × 2 = 230432044 bytes. Growing
        // the file by resize() writes no samples, so on most Linux file systems it takes almost no
        // disk space.
        QVERIFY(QFile(audio + "/endless.wav").resize(44 + qint64(7201) * 16000 * 2));
        QFile::link(root.filePath("outside.wav"), audio + "/escape.wav");
        QFile::link(root.path(), audio + "/up");
        // This link leads to a file that may be read, and is refused like the others: a symbolic
        // link on the way is enough.
        QFile::link(audio + "/0930.wav", audio + "/sub/inside-link.wav");
        ::link(QFile::encodeName(root.filePath("outside.wav")).constData(),
               QFile::encodeName(audio + "/hard.wav").constData());
        ::mkfifo(QFile::encodeName(audio + "/fifo.wav").constData(), 0600);
        // 10 MB of spaces, deflated to a few kilobytes.
        const QByteArray deflated = qCompress(QByteArray(10'000'000, ' ')).mid(4);

        const QByteArray none;
        QTest::newRow("not JSON") << QByteArray("path=/x") << json << none << 400 << none;
        QTest::newRow("array") << QByteArray("[\"/x\"]") << json << none << 400 << none;
        QTest::newRow("no path") << QByteArray("{\"file\":\"/x\"}") << json << none << 400 << none;
        QTest::newRow("path not a string") << QByteArray("{\"path\":3}") << json << none << 400 << none;
        QTest::newRow("stream not a string") << QByteArray("{\"path\":\"/x\",\"stream\":1,\"start\":0}") << json << none << 400 << none;
        QTest::newRow("empty stream") << QByteArray("{\"path\":\"/x\",\"stream\":\"\",\"start\":0}") << json << none << 400 << none;
        // The two members go together: a stream without its place is a malformed request, not one
        // that starts at 0.
        QTest::newRow("stream without start") << QByteArray("{\"path\":\"/x\",\"stream\":\"s\"}") << json << none << 400 << none;
        QTest::newRow("negative start") << QByteArray("{\"path\":\"/x\",\"stream\":\"s\",\"start\":-1}") << json << none << 400 << none;
        QTest::newRow("start not whole") << QByteArray("{\"path\":\"/x\",\"stream\":\"s\",\"start\":1.5}") << json << none << 400 << none;
        QTest::newRow("another member") << QByteArray("{\"path\":\"/x\",\"y\":1}") << json << none << 400 << none;
        // The JSON escape is decoded to a NUL character inside the path. C functions would stop
        // there and open "/x", a different path from the one that was sent.
        QTest::newRow("NUL in path") << QByteArray("{\"path\":\"/x\\u0000y\"}") << json << none << 400 << none;
        QTest::newRow("too large") << QByteArray(100000, ' ') << json << none << 413 << none;
        // qCompress() puts a length of four bytes before its zlib stream. With those removed it is
        // what HTTP calls "deflate". The body is small as sent, and it is refused for its encoding
        // (415), not for the size it would have once inflated (413).
        QTest::newRow("deflated body") << deflated << json << QByteArray("Content-Encoding: deflate") << 415 << none;
        QTest::newRow("not JSON content") << path(audio + "/0880.wav") << QByteArray("text/plain") << none << 415 << none;
        QTest::newRow("other host name") << path(audio + "/0880.wav") << json << QByteArray("Host: example.com") << 403 << none;
        QTest::newRow("relative") << QByteArray("{\"path\":\"0880.wav\"}") << json << none << 403 << none;
        QTest::newRow("outside") << path(root.filePath("outside.wav")) << json << none << 403 << none;
        QTest::newRow("dot-dot") << path(audio + "/../outside.wav") << json << none << 403 << none;
        QTest::newRow("link out") << path(audio + "/escape.wav") << json << none << 403 << none;
        QTest::newRow("folder link out") << path(audio + "/up/outside.wav") << json << none << 403 << none;
        QTest::newRow("link inside") << path(audio + "/sub/inside-link.wav") << json << none << 403 << none;
        QTest::newRow("hard link") << path(audio + "/hard.wav") << json << none << 403 << none;
        // A missing file gets the same status as one out of bounds, not a 404.
        QTest::newRow("missing") << path(audio + "/nothing.wav") << json << none << 403 << none;
        QTest::newRow("folder itself") << path(audio) << json << none << 403 << none;
        QTest::newRow("sub-folder") << path(audio + "/sub") << json << none << 403 << none;
        // Opening a pipe for reading normally blocks until someone writes to it, and nobody does
        // here. The answer has to come all the same, within the client's time-out.
        QTest::newRow("fifo") << path(audio + "/fifo.wav") << json << none << 403 << none;
        // From here on the path is accepted and the contents are refused, which is 422 with a code
        // the caller can act on.
        QTest::newRow("not WAV") << path(audio + "/text.wav") << json << none << 422 << QByteArray("format");
        QTest::newRow("stereo") << path(audio + "/stereo.wav") << json << none << 422 << QByteArray("format");
        QTest::newRow("8-bit") << path(audio + "/8bit.wav") << json << none << 422 << QByteArray("format");
        QTest::newRow("float") << path(audio + "/float.wav") << json << none << 422 << QByteArray("format");
        QTest::newRow("truncated") << path(audio + "/truncated.wav") << json << none << 422 << QByteArray("format");
        QTest::newRow("1000 Hz") << path(audio + "/1000hz.wav") << json << none << 422 << QByteArray("sample-rate");
        QTest::newRow("7999 Hz") << path(audio + "/7999hz.wav") << json << none << 422 << QByteArray("sample-rate");
        QTest::newRow("over two hours") << path(audio + "/endless.wav") << json << none << 422 << QByteArray("too-long");
    }
    void refuses()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        httplib::Headers extra;
        for (const QByteArray &line : headers.split('\n')) {
            // "Host: example.com" has its colon at 4 and gives the name Host and the value
            // example.com. A row without headers splits into one empty line, which has no colon
            // and adds nothing.
            if (const qsizetype colon = line.indexOf(':'); colon > 0)
                extra.emplace(line.left(colon).toStdString(), line.mid(colon + 1).trimmed().toStdString());
        }
        auto result = shared.client().Post("/transcribe", extra, body.toStdString(), contentType.constData());
        QVERIFY(result);
        QCOMPARE(result->status, status);
        QVERIFY2(!result->body.empty(), "a refusal gives its reason");
        if (!code.isEmpty()) {
            const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
            QCOMPARE(answer.value("code").toString(), QString::fromLatin1(code));
        }
        QCOMPARE(shared.health(), 200); // and the engine carries on
    }

    // Header tricks the HTTP client will not send: several Host or length
    // headers; a request without the launch secret or with another one.
    void refusesMalformedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        // Rows that test something else than the secret carry this valid line, so a missing or
        // wrong secret cannot be the cause of their refusal.
        const QByteArray authorization = "Authorization: Bearer " + QByteArray::fromStdString(secret) + "\r\n";
        const QByteArray health = "GET /health HTTP/1.1\r\n";
        QTest::newRow("two Host headers")
            << health + "Host: 127.0.0.1:PORT\r\nHost: example.com\r\n" + authorization + "\r\n" << QByteArray("HTTP/1.1 400");
        QTest::newRow("no Host header") << health + authorization + "\r\n" << QByteArray("HTTP/1.1 400");
        // The body is 2 bytes long, as the first length says; the second claims 40. Two readers of
        // such a request could disagree on where it ends, so it is refused instead of one length
        // being picked.
        QTest::newRow("two lengths")
            << "POST /transcribe HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + authorization
                   + "Content-Type: application/json\r\nContent-Length: 2\r\nContent-Length: 40\r\n\r\n{}"
            << QByteArray("HTTP/1.1 400");
        // The same ambiguity in another form: the body ends after 2 bytes by the length, and after
        // the last chunk by the transfer encoding.
        QTest::newRow("length and chunks")
            << "POST /transcribe HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + authorization
                   + "Content-Type: application/json\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "2\r\n{}\r\n0\r\n\r\n"
            << QByteArray("HTTP/1.1 400");
        // A length the HTTP layer would read as a number anyway (strtoull):
        // refused before the request is served.
        const QByteArray withLength = health + "Host: 127.0.0.1:PORT\r\n" + authorization + "Content-Length: ";
        // In these four rows the value would be read as zero, and the request is otherwise
        // complete and carries the secret. An engine that let it through would answer 200, so the
        // 400 comes from the length alone.
        QTest::newRow("signed length") << withLength + "+0\r\n\r\n" << QByteArray("HTTP/1.1 400");
        QTest::newRow("length listed twice") << withLength + "0, 0\r\n\r\n" << QByteArray("HTTP/1.1 400");
        QTest::newRow("length in hexadecimal") << withLength + "0x0\r\n\r\n" << QByteArray("HTTP/1.1 400");
        QTest::newRow("empty length") << withLength + "\r\n\r\n" << QByteArray("HTTP/1.1 400");
        QTest::newRow("header line too long")
            << health + "Host: 127.0.0.1:PORT\r\nX-Long: " + QByteArray(9000, 'a') + "\r\n" + authorization + "\r\n"
            << QByteArray("HTTP/1.1 431");
        QByteArray many;
        // Each line is short; it is their number, 100 beside Host and Authorization, that is
        // refused.
        for (int i = 0; i < 100; ++i)
            many += "X-Many-" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("too many header lines")
            << health + "Host: 127.0.0.1:PORT\r\n" + many + authorization + "\r\n" << QByteArray("HTTP/1.1 431");
        QTest::newRow("request line too long")
            << "GET /health?" + QByteArray(9000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + authorization + "\r\n"
            << QByteArray("HTTP/1.1 414");
        QTest::newRow("no secret") << health + "Host: 127.0.0.1:PORT\r\n\r\n" << QByteArray("HTTP/1.1 401");
        QTest::newRow("another secret") << health + "Host: 127.0.0.1:PORT\r\nAuthorization: Bearer "
                + QByteArray(64, 'j') + "\r\n\r\n" << QByteArray("HTTP/1.1 401");
        // 63 of the 64 characters, all of them right: a comparison that stopped at the end of the
        // shorter text would accept it.
        QTest::newRow("secret's prefix") << health + "Host: 127.0.0.1:PORT\r\nAuthorization: Bearer "
                + QByteArray(63, 'k') + "\r\n\r\n" << QByteArray("HTTP/1.1 401");
        QTest::newRow("another scheme") << health + "Host: 127.0.0.1:PORT\r\nAuthorization: Basic "
                + QByteArray::fromStdString(secret) + "\r\n\r\n" << QByteArray("HTTP/1.1 401");
        // The control row: the same request with nothing wrong is answered 200, so the refusals
        // above come from what each row changed.
        QTest::newRow("with the secret") << health + "Host: 127.0.0.1:PORT\r\n" + authorization + "\r\n"
                                        << QByteArray("HTTP/1.1 200");
    }
    void refusesMalformedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        // The rows carry the word PORT where the Host header needs the engine's port. The fetched
        // request is a copy, so replacing it there leaves the row untouched.
        const QByteArray answer = shared.raw(request.replace("PORT", QByteArray::number(shared.port)));
        QVERIFY2(answer.startsWith(statusLine), answer.constData());
        QCOMPARE(shared.health(), 200);
    }

    // A folder on the path swapped for a link to an outside folder while
    // requests run: the engine answers from the inside file or refuses, and
    // never reads the outside one (a silent WAV, the only file here that
    // would be transcribed).
    void neverFollowsALinkSwappedIn()
    {
        const QString inside = audio + "/race", outside = root.filePath("race-outside");
        QVERIFY(QDir().mkpath(inside) && QDir().mkpath(outside));
        // The status tells which file was read: 422 for this one, 200 for the silence outside. Any
        // other refusal means that neither was used.
        writeFile(inside + "/clip.wav", "not a WAV file: answered 422");
        writeFile(outside + "/clip.wav", wavBytes({16000, std::vector<int16_t>(1600, 0)}));
        std::atomic<bool> done{false};
        // Each turn of the loop moves the real folder aside, puts a link in its place, and then
        // undoes both. A turn always runs to its end, so the real folder is back under its name
        // when the thread is joined.
        std::thread swapper([&] {
            const QByteArray in = QFile::encodeName(inside), aside = QFile::encodeName(inside + ".real");
            const QByteArray out = QFile::encodeName(outside);
            while (!done) {
                ::rename(in.constData(), aside.constData());
                ::symlink(out.constData(), in.constData());
                std::this_thread::yield();
                ::unlink(in.constData());
                ::rename(aside.constData(), in.constData());
                // The inside folder stays in place as long as the link did:
                // without, on two cores, 400 requests could all meet the link.
                std::this_thread::yield();
            }
        });
        QMap<int, int> statuses;
        // 400 requests, and more (4000 at most) until one has reached the
        // inside file: which state a request meets is the scheduler's choice.
        for (int i = 0; i < 4000 && (i < 400 || statuses.value(422) == 0); ++i) {
            auto result = shared.transcribe(inside + "/clip.wav");
            // Key 0 counts the requests that got no answer at all.
            ++statuses[result ? result->status : 0];
        }
        // No check stands between the start of the thread and this join. A QVERIFY that returned
        // in between would destroy a thread still running, which ends the whole test program.
        done = true;
        swapper.join();
        qInfo() << "answers by status:" << statuses;
        QCOMPARE(statuses.value(200), 0);
        QVERIFY(statuses.value(422) > 0); // the swap left time for requests to reach the inside file
    }

    // The same rules when the kernel lacks openat2 and the path is walked one
    // component at a time.
    void opensBeneathTheFolderWithoutLinks_data()
    {
        QTest::addColumn<bool>("kernelWalk");
        QTest::newRow("openat2") << true;
        QTest::newRow("component walk") << false;
    }
    // Uses AudioFile inside the test process instead of asking an engine, since the switch between
    // the two ways of opening is a static flag and would not reach another program.
    void opensBeneathTheFolderWithoutLinks()
    {
        QFETCH(bool, kernelWalk);
        const QString dir = root.filePath("walk"), outside = root.filePath("walk-outside");
        QVERIFY(QDir().mkpath(dir + "/a/b") && QDir().mkpath(outside));
        // The 160 samples are the mark of this file: a case counts as opened when exactly that
        // many are read back.
        writeFile(dir + "/a/b/in.wav", wavBytes({16000, std::vector<int16_t>(160, 7)}));
        writeFile(outside + "/out.wav", wavBytes({16000, {}}));
        QFile::link(outside, dir + "/a/link");
        QFile::link(dir + "/a/b/in.wav", dir + "/a/b/file-link.wav");
        ::link(QFile::encodeName(outside + "/out.wav").constData(), QFile::encodeName(dir + "/hard.wav").constData());
        const std::string base = dir.toStdString();
        const QMap<QString, bool> cases{
            {dir + "/a/b/in.wav", true},           {dir + "/./a//b/../b/in.wav", true},
            {dir + "/a/link/out.wav", false},      {dir + "/a/b/file-link.wav", false},
            {dir + "/hard.wav", false},            {dir + "/../walk-outside/out.wav", false},
            {dir + "/a/b", false},                 {dir + "/a/b/none.wav", false},
            {root.filePath("walk-outside/out.wav"), false},
        };
        // Static state shared by every AudioFile of this process; it is set back after the loop
        // for whatever runs later.
        AudioFile::useOpenat2 = kernelWalk;
        for (auto it = cases.begin(); it != cases.end(); ++it) {
            bool opened = false;
            // Only ForbiddenPath counts as a refusal. Any other exception leaves the loop and
            // fails the test, so a case cannot pass because of an unrelated error.
            try {
                const AudioFile file(it.key().toStdString(), base);
                opened = file.samples(file.layout()).samples.size() == 160;
            } catch (const ForbiddenPath &) {
            }
            QVERIFY2(opened == it.value(), qPrintable(it.key()));
        }
        AudioFile::useOpenat2 = true;
    }

    // Idle connections and connections that send a header line now and then
    // hold no thread /health needs.
    void slowClientsDoNotBlockHealth()
    {
        std::vector<int> sockets;
        // Opens a connection and sends nothing. The descriptor is also added to `sockets`, so the
        // dripping ones below are closed with the others, once each.
        auto open = [&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(shared.port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            sockets.push_back(fd);
            return fd;
        };
        // Idle ones wait without a thread: many more than there are workers.
        for (int i = 0; i < 400; ++i)
            open();
        // These 40 send a request line of 22 bytes but never the empty line that ends the headers,
        // so their requests stay incomplete for the whole test.
        std::vector<int> dripping;
        for (int i = 0; i < 40; ++i) {
            dripping.push_back(open());
            ::send(dripping.back(), "GET /health HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
        }
        // Four rounds, half a second apart, so each dripping connection stays active but gives
        // only four short header lines, far from the sizes refused in refusesMalformedRequests().
        // A fresh client has to get through in every round.
        for (int round = 0; round < 4; ++round) {
            QTest::qWait(500);
            for (int fd : dripping)
                ::send(fd, "X-Drip: 1\r\n", 11, MSG_NOSIGNAL);
            auto c = shared.client();
            // Blocked, it would never answer; a loaded machine may take a moment.
            c.set_read_timeout(5);
            c.set_connection_timeout(5);
            auto result = c.Get("/health");
            QVERIFY2(result && result->status == 200, "/health did not answer within 5 s");
        }
        for (int fd : sockets)
            ::close(fd);
    }

    void listensOnLoopbackOnly()
    {
        QVERIFY(shared.client("127.0.0.1").Get("/health"));
        QVERIFY(!shared.client("127.0.0.2").Get("/health"));
        QVERIFY(!shared.client("::1").Get("/health"));
    }

    void secondEngineOnSamePortFails()
    {
        Engine second;
        // A port other than 0 makes the engine bind it itself, and `shared` already listens there.
        second.start(root.filePath("engine.json"), audio, shared.port);
        QVERIFY(second.process.waitForFinished(20000));
        // 1 stands for a socket the engine could not use, as in refusesHandedDescriptor(); the bad
        // arguments of refusesBadLaunch() give 2.
        QCOMPARE(second.process.exitCode(), 1);
        QCOMPARE(shared.health(), 200);
    }

    // Told port 0, the engine takes one the system chooses and says which.
    void reportsThePortItChose()
    {
        QProcess engine;
        engine.setProcessEnvironment(engineEnvironment());
        // Started without Engine::start(), which would hand over a socket or count 0 as "no port
        // given".
        engine.start(engineProgram(),
                     {echoConfiguration(), audio, "0"});
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)\n"));
        QByteArray said;
        QRegularExpressionMatch match;
        QVERIFY2(QTest::qWaitFor([&] {
                     // Collects the pieces until the line is complete. The wait also stops when
                     // the engine ends, so a failed start is reported with its message at once and
                     // not after 20 s.
                     said += engine.readAllStandardError();
                     match = listening.match(QString::fromUtf8(said));
                     return match.hasMatch() || engine.state() == QProcess::NotRunning;
                 }, 20000),
                 said.constData());
        QVERIFY2(match.hasMatch(), said.constData());
        // Used only for its requests: its own process is never started, so its destructor has
        // nothing to end.
        Engine chosen;
        chosen.port = match.captured(1).toInt();
        QVERIFY(chosen.port > 0);
        QVERIFY(chosen.waitForHealth(200));
        engine.terminate();
        QVERIFY(engine.waitForFinished(20000));
    }

    // A descriptor handed as its socket is served only when it is a TCP
    // socket listening on 127.0.0.1: anything else ends the engine (1).
    void refusesHandedDescriptor_data()
    {
        QTest::addColumn<QString>("handed");
        QTest::newRow("nothing there") << "nothing";
        QTest::newRow("a file") << "file";
        QTest::newRow("a socket not listening") << "bound";
        QTest::newRow("a socket listening on every address") << "any";
    }
    void refusesHandedDescriptor()
    {
        QFETCH(QString, handed);
        int fd = -1;
        if (handed == "file") {
            // Close-on-exec keeps the original descriptor out of the engine. The copy that dup2()
            // makes below does not inherit the flag, so only that copy survives into the program.
            fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        } else if (handed != "nothing") {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            // Port 0 is left in the address, so the system picks a free one. "any" differs from a
            // good socket in its address only, "bound" in that listen() was never called.
            address.sin_addr.s_addr = htonl(handed == "any" ? INADDR_ANY : INADDR_LOOPBACK);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            if (handed == "any")
                QCOMPARE(::listen(fd, 4), 0);
        }
        QProcess engine;
        engine.setProcessEnvironment(engineEnvironment());
        // Runs in the child between fork and exec, where little more than plain system calls is
        // allowed. For "nothing" the descriptor is closed, so that one inherited by chance cannot
        // take its place.
        engine.setChildProcessModifier([fd] {
            if (fd >= 0)
                ::dup2(fd, LoopbackListener::handedDescriptor);
            else
                ::close(LoopbackListener::handedDescriptor);
        });
        engine.start(engineProgram(),
                     {echoConfiguration(), audio, QString::fromStdString(LoopbackListener::argument())});
        const bool ended = engine.waitForFinished(20000);
        // Closed before the checks, since a failed check returns and would leave it open.
        if (fd >= 0)
            ::close(fd);
        QVERIFY(ended);
        const QByteArray said = engine.readAllStandardError();
        QCOMPARE(engine.exitCode(), 1);
        QVERIFY2(said.contains("cannot listen on fd:3"), said.constData());
    }

    // /health answers 503 while the model loads (held back here by a
    // dictionary that arrives through a pipe), then 200; SIGTERM ends an
    // engine that is still loading.
    void loadsInBackground()
    {
        // Opening a pipe to read blocks until a writer opens it, so the model stays half loaded
        // for as long as the test wants.
        const QString fifo = root.filePath("dict.fifo");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        writeFile(root.filePath("slow.json"), pocketsphinxConfiguration(fifo));

        Engine loading;
        loading.start(root.filePath("slow.json"), audio);
        // Any answer will do at first; the exact status is compared on the next line. The engine
        // thus already serves HTTP while its model loads.
        QVERIFY(QTest::qWaitFor([&] { return loading.health() != 0; }, 20000));
        QCOMPARE(loading.health(), 503);
        auto early = loading.transcribe(audio + "/0880.wav");
        QVERIFY(early);
        QCOMPARE(early->status, 503);

        // The dictionary is read twice (counted, then loaded): serve every reader.
        QFile dictionary(model + "cmudict-en-us.dict");
        QVERIFY(dictionary.open(QIODevice::ReadOnly));
        const QByteArray content = dictionary.readAll();
        std::atomic<bool> done{false};
        // Opening the pipe to write blocks until the engine opens it to read, so each turn serves
        // one reader: it writes the whole dictionary, or as much as the reader takes, then closes
        // so that the reader sees the end.
        std::thread writer([&] {
            while (!done) {
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
                for (qsizetype at = 0; fd >= 0 && !done && at < content.size();) {
                    const ssize_t n = ::write(fd, content.constData() + at, size_t(content.size() - at));
                    if (n <= 0)
                        break;
                    at += n;
                }
                ::close(fd);
                // One copy per reader: let this one see the end and close.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
        const bool ready = loading.waitForHealth(200);
        // Set before the writer is woken. It may be blocked in open() waiting for a reader; the
        // non-blocking open below gives it one, and it then finds `done` set, writes nothing and
        // leaves its loop. The result is checked only after the join, since an early return would
        // destroy a running thread.
        done = true;
        ::close(::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK)); // wakes the writer
        writer.join();
        QVERIFY(ready);

        // No writer is left, so this engine can never finish loading. It must still exit with 0 on
        // SIGTERM.
        Engine stuck;
        stuck.start(root.filePath("slow.json"), audio);
        QVERIFY(QTest::qWaitFor([&] { return stuck.health() == 503; }, 20000));
        QCOMPARE(stuck.terminate(), 0);
    }

    void commandBackend_data()
    {
        QTest::addColumn<QString>("script");
        // Pasted into the "command" object right after the arguments, which is why a value starts
        // with a comma.
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("status");
        // For a 200 this is the whole transcript, without the blanks and line breaks around what
        // the program printed. For any other status it is a part of the error's body.
        QTest::addColumn<QString>("answer");
        // The WAV handed over is at the configured rate; the arguments reach
        // the program unchanged, without a shell.
        QTest::newRow("transcript") << "rate=$(od -An -tu4 -j24 -N4 \"$2\" | tr -d ' ')\n"
                                       "printf '  heard %s at %s\\n\\n' \"$1\" \"$rate\"\n"
                                    << ", \"sampleRate\": 16000" << 200 << "heard $(touch x); 'y' at 16000";
        // The program printed something before it failed, but its exit status decides: "partial"
        // is not returned as a transcript.
        QTest::newRow("failure") << "echo partial; exit 3\n" << "" << 500 << "exited with status 3";
        QTest::newRow("time-out") << "sleep 30\n" << ", \"timeoutSeconds\": 1" << 500 << "did not finish";
        // \351 is the octal for the byte E9, an é in Latin-1 but an unfinished sequence in UTF-8.
        // It becomes the replacement character, so the answer is still valid JSON text.
        QTest::newRow("invalid UTF-8") << "printf 'caf\\351'\n" << "" << 200 << "caf\uFFFD";
    }
    void commandBackend()
    {
        QFETCH(QString, script);
        QFETCH(QString, extra);
        QFETCH(int, status);
        QFETCH(QString, answer);
        const QString program = root.filePath("recogniser.sh");
        // The one script file is rewritten for each row, with the execute bit, without which the
        // configuration would be refused.
        writeFile(program, "#!/bin/sh\n" + script.toUtf8(),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(root.filePath("command.json"),
                  QStringLiteral("{\"backend\":\"command\",\"command\":{\"arguments\":[\"%1\",\"$(touch x); 'y'\",\"{wav}\"]%2}}")
                      .arg(program, extra)
                      .toUtf8());
        Engine engine;
        engine.start(root.filePath("command.json"), audio);
        QVERIFY(engine.waitForHealth(200, 20000));
        // The sleeping script would take 30 s, so an answer under 20 s shows that it was cut off.
        QElapsedTimer timer;
        timer.start();
        auto result = engine.transcribe(audio + "/0880.wav");
        QVERIFY(result);
        QCOMPARE(result->status, status);
        if (status == 200)
            QCOMPARE(text(result), answer);
        else
            QVERIFY2(QString::fromStdString(result->body).contains(answer), result->body.c_str());
        QVERIFY(timer.elapsed() < 20000);
        // The engine inherits the working directory of the test. Had a shell expanded the argument
        // $(touch x), the file would be there.
        QVERIFY(!QFile::exists(QDir::current().filePath("x")));
        QCOMPARE(engine.terminate(), 0);
    }

    // SIGTERM during a transcription ends the engine without waiting for it.
    void stopsWhileTranscribing()
    {
        const QString program = root.filePath("slow.sh");
        writeFile(program, "#!/bin/sh\nsleep 30\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(root.filePath("slow-command.json"),
                  QStringLiteral("{\"backend\":\"command\",\"command\":{\"arguments\":[\"%1\",\"{wav}\"]}}")
                      .arg(program)
                      .toUtf8());
        Engine engine;
        engine.start(root.filePath("slow-command.json"), audio);
        QVERIFY(engine.waitForHealth(200, 20000));
        // The request blocks until the engine ends, so it needs a thread of its own; its result
        // does not matter.
        std::thread request([&] { engine.transcribe(audio + "/0880.wav"); });
        // Gives the request time to reach the engine and start the script, so that the signal
        // arrives during the transcription.
        QTest::qWait(500);
        QElapsedTimer timer;
        timer.start();
        // Kept and compared only after the join: a failed comparison here would return with the
        // thread still running.
        const int status = engine.terminate();
        request.join();
        QCOMPARE(status, 0);
        QVERIFY2(timer.elapsed() < 10000, "the engine waited for the recogniser");
    }

    // A client that hangs up ends its transcription: the recogniser's
    // program is stopped long before its 30 s.
    void stopsWhenTheClientLeaves()
    {
        const QString program = root.filePath("pid.sh"), pidFile = root.filePath("recogniser.pid");
        // $$ is the process number of the shell that runs the script, written to the file named by
        // the first argument.
        writeFile(program, "#!/bin/sh\necho $$ > \"$1\"\nsleep 30\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(root.filePath("pid-command.json"),
                  QStringLiteral("{\"backend\":\"command\",\"command\":{\"arguments\":[\"%1\",\"%2\",\"{wav}\"],"
                                 "\"timeoutSeconds\":60}}")
                      .arg(program, pidFile)
                      .toUtf8());
        Engine engine;
        engine.start(root.filePath("pid-command.json"), audio);
        QVERIFY(engine.waitForHealth(200, 20000));
        const int fd = engine.sendTranscribe(Engine::QJsonLikeBody(audio + "/0880.wav"));
        QVERIFY(fd >= 0);
        // Waits for a size and not for the file, because the shell creates it empty before echo
        // writes the number.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(pidFile).size() > 0; }, 20000));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(file.readAll().trimmed().toInt());
        // Signal 0 is not delivered; kill() only tells whether the process exists. It is checked
        // before hanging up, so that its end below means something.
        QVERIFY(pid > 0 && ::kill(pid, 0) == 0);
        ::close(fd);
        // A process that has ended but has not been waited for still exists for kill(), so this
        // passes only once it has been reaped too.
        QVERIFY2(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, 15000), "the recogniser still runs");
        QCOMPARE(engine.health(), 200);
        QCOMPARE(engine.terminate(), 0);
    }

    void refusesBadLaunch_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("withSecret");
        // A configuration that works, so that only the argument or the secret named by the row can
        // be the reason for the refusal.
        const QByteArray usable = "{\"backend\":\"command\",\"command\":{\"arguments\":[\"/bin/echo\",\"{wav}\"]}}";
        writeFile(root.filePath("c.json"), usable);
        // One number above the range would do; TCP ports end at 65535.
        QTest::newRow("bad port") << QStringList{"c.json", "/tmp", "70000"} << true;
        QTest::newRow("bad descriptor") << QStringList{"c.json", "/tmp", "fd:three"} << true;
        QTest::newRow("too few arguments") << QStringList{"c.json", "/tmp"} << true;
        QTest::newRow("no launch secret") << QStringList{"c.json", "/tmp", "4000"} << false;
    }
    void refusesBadLaunch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withSecret);
        QProcess engine;
        engine.setProcessEnvironment(engineEnvironment(withSecret));
        // The rows name c.json without a folder, so the engine has to start where that file lies.
        engine.setWorkingDirectory(root.path());
        engine.start(engineProgram(), arguments);
        QVERIFY(engine.waitForFinished(20000));
        QCOMPARE(engine.exitCode(), 2);
        QVERIFY(!engine.readAllStandardError().isEmpty());
    }

    // A configuration the engine cannot use, checked fully at launch, keeps
    // it up but failed: /health answers 503 {"status": "failed", "reason"}
    // naming what is wrong (and the language when the file states it), a
    // transcription is refused with the reason, and the log says it too.
    void reportsAnUnusableConfiguration_data()
    {
        // Empty means that no file is written at all; the test then names missing.json.
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("language");
        const QString folder = root.path();
        // The two models named here exist, so rows that use them fail on the dictionary or the
        // option and not on these.
        const QByteArray models = QStringLiteral(R"("hmm":"%1en-us","lm":"%1en-us.lm.bin")").arg(model).toUtf8();
        QTest::newRow("missing file") << QByteArray() << "missing.json: cannot read" << QString();
        QTest::newRow("not JSON") << QByteArray("{") << "c.json: not valid JSON" << QString();
        // The file states a language, yet none is expected on /health: the reason is the unknown
        // backend, and "language" comes back empty.
        QTest::newRow("unknown backend") << QByteArray(R"({"language":"fr","backend":"kaldi"})")
                                         << "c.json: unknown backend \"kaldi\"" << QString();
        QTest::newRow("Whisper model missing")
            << QByteArray(R"({"language":"fr","backend":"whisper","whisper":{"model":"/nowhere/ggml-small-q8_0.bin"}})")
            << "model /nowhere/ggml-small-q8_0.bin: No such file or directory" << "fr";
        QTest::newRow("no placeholder") << QByteArray(R"({"backend":"command","command":{"arguments":["/bin/echo"]}})")
                                        << "no argument contains the placeholder {wav}" << QString();
        QTest::newRow("bad language") << QByteArray(R"({"language":"français","backend":"command","command":{"arguments":["/bin/echo","{wav}"]}})")
                                      << "\"language\" must be a language code" << QString();
        QTest::newRow("option without dash")
            << QByteArray(R"({"backend":"pocketsphinx","pocketsphinx":{)" + models + R"(,"dict":"/m.dict","options":{"beam":"1e-48"}}})")
            << "option \"beam\" must start with -" << QString();
        QTest::newRow("program missing")
            << QByteArray(R"({"language":"fr","backend":"command","command":{"arguments":["/usr/local/bin/whisper-cli-absent","--file","{wav}"]}})")
            << "c.json: cannot run /usr/local/bin/whisper-cli-absent: No such file or directory" << "fr";
        // A name without a slash is looked up in PATH, so the reason differs from that of a full
        // path that does not exist.
        QTest::newRow("program not on PATH")
            << QByteArray(R"({"language":"fr","backend":"command","command":{"arguments":["whisper-cli-absent","{wav}"]}})")
            << "cannot run whisper-cli-absent: not found in PATH" << "fr";
        // c.json names itself as the program: a file that surely exists but was written without
        // the execute bit.
        QTest::newRow("program not executable")
            << QByteArray(R"({"language":"fr","backend":"command","command":{"arguments":[")" + folder.toUtf8()
                          + R"(/c.json","{wav}"]}})")
            << "c.json: not executable" << "fr";
        QTest::newRow("command model missing")
            << QByteArray(R"({"language":"fr","backend":"command","command":{"arguments":["/bin/echo","--model","/nowhere/ggml-small.bin","{wav}"]}})")
            << "argument /nowhere/ggml-small.bin: No such file or directory" << "fr";
        // The reason names the folder /nowhere and not out.txt: an output file may be yet to be
        // written, but its folder has to be there.
        QTest::newRow("output folder missing")
            << QByteArray(R"({"language":"fr","backend":"command","command":{"arguments":["/bin/echo","--output","/nowhere/out.txt","{wav}"]}})")
            << "argument /nowhere: No such file or directory" << "fr";
        QTest::newRow("pocketsphinx model missing")
            << QByteArray(R"({"language":"en","backend":"pocketsphinx","pocketsphinx":{)" + models + R"(,"dict":"/nowhere/x.dict"}})")
            << "model /nowhere/x.dict: No such file or directory" << "en";
    }
    void reportsAnUnusableConfiguration()
    {
        QFETCH(QByteArray, configuration);
        QFETCH(QString, reason);
        QFETCH(QString, language);
        const QString file = root.filePath(configuration.isEmpty() ? "missing.json" : "c.json");
        // The rows share one file name, so the former row's configuration goes first.
        QFile::remove(root.filePath("c.json"));
        if (!configuration.isEmpty())
            writeFile(file, configuration);
        const QString log = root.filePath("engine.log");
        Engine engine;
        engine.start(file, audio, 0, log);
        // An engine that is still loading answers 503 as well, so the status alone proves little;
        // the "failed" compared below makes the difference.
        QVERIFY(engine.waitForHealth(503, 20000));
        QTest::qWait(300); // it stays up, and stays failed
        QCOMPARE(engine.process.state(), QProcess::Running);
        const auto health = engine.client().Get("/health");
        QVERIFY(health);
        QCOMPARE(health->status, 503);
        const auto answer = nlohmann::json::parse(health->body);
        QCOMPARE(QString::fromStdString(answer.value("status", "")), QStringLiteral("failed"));
        const QString given = QString::fromStdString(answer.value("reason", ""));
        QVERIFY2(given.contains(reason) && given.startsWith("configuration: "), qPrintable(given));
        QCOMPARE(QString::fromStdString(answer.value("language", "")), language);

        // A recording that a working engine would accept, so the 503 comes from the configuration.
        writeFile(audio + "/short.wav", wavBytes(Audio{16000, std::vector<int16_t>(1600, 0)}));
        const auto refused = engine.transcribe(audio + "/short.wav");
        QVERIFY(refused);
        QCOMPARE(refused->status, 503);
        QVERIFY2(QString::fromStdString(refused->body).contains(reason), refused->body.c_str());
        // The log is read after the engine has ended, when nothing more can be added to it.
        QCOMPARE(engine.terminate(), 0);
        QVERIFY(QString::fromUtf8(readFile(log)).contains(reason));
    }

    // A usable configuration states its language on /health once ready.
    void reportsItsLanguage()
    {
        writeFile(root.filePath("c.json"),
                  R"({"language":"fr","backend":"command","command":{"arguments":["/bin/echo","bonjour","{wav}"]}})");
        Engine engine;
        engine.start(root.filePath("c.json"), audio);
        QVERIFY(engine.waitForHealth(200, 20000));
        const auto health = engine.client().Get("/health");
        QVERIFY(health);
        const auto answer = nlohmann::json::parse(health->body);
        QCOMPARE(QString::fromStdString(answer.value("status", "")), QStringLiteral("ready"));
        QCOMPARE(QString::fromStdString(answer.value("language", "")), QStringLiteral("fr"));
        // "reason" belongs to a failed engine only.
        QVERIFY(!answer.contains("reason"));
        QCOMPARE(engine.terminate(), 0);
    }

    // A session's growing tails and commits decoded as one stream give what
    // the same ranges give decoded whole, within a few words and at most 2
    // points more errors against what was said (measured 23.9 % streamed
    // against 25.4 % and 22.5 % whole), at the model's rate and at another.
    void streamsLikeWholeDecodes_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("16 kHz") << 16000;
        QTest::newRow("44.1 kHz") << 44100;
    }
    void streamsLikeWholeDecodes()
    {
        QFETCH(int, rate);
        const Audio recording = recordedSession(rate);
        // The rate is part of the stream's name, so the second row does not continue the stream
        // the first one left in the shared engine.
        Dictation session(shared, audio, recording, "session-" + std::to_string(rate));
        session.run();
        QVERIFY(session.ranges().size() >= 3); // the segmenter committed at least twice

        QString whole;
        // Decodes the same cuts again, each as a file without a stream, and joins the texts with
        // the segmenter's own join(). What differs in the end is then the decoding and not the
        // cutting or the joining. range.wav is overwritten for each range, since a request is
        // answered before the next one is written.
        for (const SampleRange &range : session.ranges()) {
            writeFile(audio + "/range.wav", wavBytes(Dictation::slice(recording, range)));
            whole = Tessary::LiveSegmenter::join(whole, text(shared.transcribe(audio + "/range.wav")));
        }
        qInfo("streamed: %s", qPrintable(session.transcript()));
        qInfo("whole:    %s", qPrintable(whole));
        const int difference = editDistance(words(whole), words(session.transcript()));
        QStringList said;
        QFile transcription(librivox + "transcription");
        QVERIFY(transcription.open(QIODevice::ReadOnly));
        // Each line is taken to open with a mark of four characters, then the words, then </s> and
        // the clip's name in brackets. A clip is found by its number followed by the closing
        // bracket.
        const QString lines = QString::fromUtf8(transcription.readAll());
        for (const char *number : sessionClips)
            for (const QString &line : lines.split('\n'))
                if (line.contains(QLatin1String(number) + ")"))
                    said += words(line.section("</s>", 0, 0).mid(4));
        // Errors for each hundred words that were said. Both rates use the same reference, so a
        // recogniser that hears these clips badly raises both, and only the gap between them is
        // limited.
        const double streamedWER = 100.0 * editDistance(said, words(session.transcript())) / said.size();
        const double wholeWER = 100.0 * editDistance(said, words(whole)) / said.size();
        qInfo("%d word(s) apart in %d; WER streamed %.1f %%, whole %.1f %%", difference, int(words(whole).size()),
              streamedWER, wholeWER);
        QVERIFY2(difference <= 5, qPrintable(QString::number(difference)));
        QVERIFY2(streamedWER <= wholeWER + 2, qPrintable(QString::number(streamedWER)));
    }

    // A client that hangs up while its stream decodes stops the decode; the
    // stream is forgotten, so its next request starts it afresh and is
    // answered as in a new session.
    void streamedClientHangsUp()
    {
        const QString log = root.filePath("hang-up.log");
        Engine engine;
        engine.start(root.filePath("engine.json"), audio, 0, log);
        QVERIFY(engine.waitForHealth(200));
        const Audio session = recordedSession(16000);
        // The session three times over, about 75 s. It begins with the same samples as opening.wav
        // and at the same start, so it continues the stream, and it is long enough for the hang-up
        // to fall within the decode.
        Audio longer{16000, {}};
        for (int i = 0; i < 3; ++i)
            longer.samples.insert(longer.samples.end(), session.samples.begin(), session.samples.end());
        writeFile(audio + "/opening.wav", wavBytes(Dictation::slice(session, {0, 16000 * 5})));
        writeFile(audio + "/longer.wav", wavBytes(longer));
        auto post = [&](const QString &path, const std::string &stream) {
            return text(engine.client().Post("/transcribe", placedBody(path, stream, 0), "application/json"));
        };
        QVERIFY(!post(audio + "/opening.wav", "leaver").startsWith("<failed"));

        const int fd = engine.sendTranscribe(placedBody(audio + "/longer.wav", "leaver", 0));
        QVERIFY(fd >= 0);
        ::close(fd);
        const auto logged = [&] { return readFile(log); };
        // The engine logs 499 for a request whose client has gone. Waiting for it makes sure that
        // the hang-up was noticed before the stream is used again.
        QVERIFY2(QTest::qWaitFor([&] { return logged().contains("transcribe: 499"); }, 60000), logged().constData());

        QCOMPARE(engine.health(), 200);
        // The reference: the same file on a stream that never existed. Had the engine kept
        // anything of the interrupted decode, the answer to "leaver" below could differ from it.
        const QString fresh = post(audio + "/opening.wav", "fresh");
        QVERIFY(!fresh.isEmpty());
        QCOMPARE(post(audio + "/opening.wav", "leaver"), fresh);
        QCOMPARE(engine.terminate(), 0);
    }

    // After a whole decode of over a minute the engine reloads its
    // recogniser while idle, to hand back what that decode made it keep,
    // and answers as before.
    void reloadsAfterALongDecode()
    {
        const QString log = root.filePath("reload.log");
        Engine engine;
        engine.start(root.filePath("engine.json"), audio, 0, log);
        QVERIFY(engine.waitForHealth(200));
        const QString before = text(engine.transcribe(audio + "/0880.wav"));
        QVERIFY2(!before.isEmpty() && !before.startsWith("<failed"), qPrintable(before + "\n" + readFile(log)));
        // What counts is the length of the recording, not what it says:
        // speech, then silence, which decodes faster.
        Audio longer = readWav(audio + "/0880.wav");
        // resize() fills up with zeros, which is silence: 16000 × 62 = 992000 samples make 62 s,
        // just over the minute.
        longer.samples.resize(size_t(16000 * 62));
        writeFile(audio + "/minute.wav", wavBytes(longer));
        const QString heard = text(engine.transcribe(audio + "/minute.wav"));
        // The words are not compared, since only the length matters here; the request just must
        // not fail.
        QVERIFY2(!heard.startsWith("<failed"), qPrintable(heard + "\n" + readFile(log)));
        const auto logged = [&] { return readFile(log); };
        QVERIFY2(QTest::qWaitFor([&] { return logged().contains("release: the recogniser reloaded"); }, 60000),
                 logged().constData());
        // Must match exactly, which shows that the reloaded recogniser hears like the first one.
        QCOMPARE(text(engine.transcribe(audio + "/0880.wav")), before);
        QCOMPARE(engine.terminate(), 0);
    }

    // A request that does not continue its stream is decoded whole, as
    // without a stream, and the stream restarts from it.
    void streamFallsBack_data()
    {
        QTest::addColumn<QString>("firstClip");
        QTest::addColumn<int>("firstStart");
        QTest::addColumn<QString>("secondClip");
        QTest::addColumn<int>("secondStart");
        QTest::addColumn<int>("secondRate");
        // The first clip starts at 0 and ends before sample 60000, so there are samples the stream
        // has never heard between the two files.
        QTest::newRow("gap") << "0880" << 0 << "0890" << 60000 << 16000;
        // The second file starts inside the first, but holds another clip: the place fits and the
        // samples do not.
        QTest::newRow("other samples") << "0880" << 0 << "0890" << 16000 << 16000;
        // The second file starts 16000 samples before the point where the stream itself began.
        QTest::newRow("before the stream") << "0880" << 32000 << "0890" << 16000 << 16000;
        QTest::newRow("other rate") << "0880" << 0 << "0890" << 16000 << 22050;
    }
    void streamFallsBack()
    {
        QFETCH(QString, firstClip);
        QFETCH(int, firstStart);
        QFETCH(QString, secondClip);
        QFETCH(int, secondStart);
        QFETCH(int, secondRate);
        // The row's name serves as the stream's name, so each row starts with a stream of its own.
        const std::string stream = QTest::currentDataTag();
        const QString second = clipAt(secondClip, secondRate);
        const QString expected = heardWhole(second);
        QVERIFY(!expected.isEmpty());

        auto post = [&](const QString &path, int start) {
            return text(shared.client().Post("/transcribe", placedBody(path, stream, start), "application/json"));
        };
        QVERIFY(!post(audio + "/" + firstClip + ".wav", firstStart).startsWith("<failed"));
        // Compared word for word, without the margin that streamed text gets elsewhere, because
        // this request has to be decoded exactly like a plain one.
        QCOMPARE(post(second, secondStart), expected);

        // The stream goes on from the file that restarted it.
        const QString third = clipAt("0930", secondRate);
        const QString alone = heardWhole(third);
        // Starts at the sample right after the second file: its start plus its number of samples,
        // both at the same rate. That continues the restarted stream, so a few words may differ
        // from a decode of the clip alone.
        const QString next = post(third, secondStart + int(readWav(second).samples.size()));
        QVERIFY2(editDistance(words(alone), words(next)) <= 3, qPrintable(alone + " / " + next));
    }

    // Two sessions at once keep their own streams: each hears what it hears
    // alone, and a plain request in between is answered as ever. Every switch
    // makes a stream replay its open utterance, so the passes come at twice
    // the application's interval: half as many switches, each of the same kind.
    void interleavedSessionsDoNotMix()
    {
        const Audio recording = recordedSession(16000);
        const Audio first = Dictation::slice(recording, {0, 16000 * 9});
        // From 13 s to 22 s of the recording, away from the first one's 0 to 9 s, so words that
        // crossed from one stream to the other would show. Each slice counts its own samples from
        // 0, so both streams claim the same places.
        const Audio second = Dictation::slice(recording, {16000 * 13, 16000 * 22});
        const auto pass = 2 * Tessary::DictationConstants::Timing::previewInterval;
        // The references run one after the other, each under its own stream name, before the mixed
        // sessions start.
        Dictation aloneA(shared, audio, first, "alone-a", pass), aloneB(shared, audio, second, "alone-b", pass);
        aloneA.run();
        aloneB.run();

        const QString plain = text(shared.transcribe(audio + "/0880.wav"));
        QVERIFY2(!plain.isEmpty() && !plain.startsWith("<failed"), qPrintable(plain));
        Dictation a(shared, audio, first, "mixed-a", pass), b(shared, audio, second, "mixed-b", pass);
        for (bool going = true; going;) {
            going = a.advance();
            // advance() stands first so that it is called in every round. Written as going ||
            // b.advance(), the second session would be skipped for as long as the first still had
            // audio. The loop ends when both have returned false.
            going = b.advance() || going;
            QCOMPARE(text(shared.transcribe(audio + "/0880.wav")), plain);
        }
        QCOMPARE(a.transcript(), aloneA.transcript());
        QCOMPARE(b.transcript(), aloneB.transcript());
    }

    // A resampled recording is heard the same way by every engine: nothing
    // random (such as dither) enters the conversion to the model's rate. The
    // shared engine is the first of three.
    void resampledFileGivesOneTranscript()
    {
        QProcess sox;
        sox.start("sox", {"-R", audio + "/0890.wav", "-r", "22050", audio + "/0890-22k.wav"});
        QVERIFY(sox.waitForFinished() && sox.exitCode() == 0);
        // A set keeps equal texts once, so three engines that agree leave a single entry.
        QSet<QString> heard{text(shared.transcribe(audio + "/0890-22k.wav"))};
        for (int run = 0; run < 2; ++run) {
            Engine fresh;
            fresh.start(root.filePath("engine.json"), audio);
            QVERIFY(fresh.waitForHealth(200));
            heard << text(fresh.transcribe(audio + "/0890-22k.wav"));
            QCOMPARE(fresh.terminate(), 0);
        }
        QCOMPARE(heard.size(), 1);
        // Three engines that failed in the same way would leave one entry too.
        QVERIFY(!heard.begin()->startsWith("<failed"));
    }

    // Last: the shared engine ends cleanly on SIGTERM.
    // "start" is checked as the number it is before anything adds to it:
    // past the bound, past 64 bits, negative or not whole, it is refused;
    // in range, it is decoded, and the engine lives on.
    void streamFieldsAreCheckedBeforeUse_data()
    {
        // Placed into the body as it stands, so a row can hold any JSON value, a string or null
        // included.
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<int>("status");
        const QByteArray maximum = QByteArray::number(qint64(StreamPlace::maximumStart));
        QTest::newRow("0") << QByteArray("0") << 200;
        QTest::newRow("the largest") << maximum << 200;
        // Together with the row above, this pins the limit to the exact number.
        QTest::newRow("one past the largest") << QByteArray::number(qint64(StreamPlace::maximumStart) + 1) << 400;
        // It fits in a signed 64-bit number, but adding the file's 3200 samples would go past
        // 9223372036854775807. It has to be refused before that sum is made.
        QTest::newRow("near the 64-bit limit") << QByteArray("9223372036854775800") << 400;
        QTest::newRow("the 64-bit limit") << QByteArray("9223372036854775807") << 400;
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << 400;
        QTest::newRow("2^64 - 1") << QByteArray("18446744073709551615") << 400;
        QTest::newRow("beyond 64 bits") << QByteArray("184467440737095516150") << 400;
        QTest::newRow("negative limit") << QByteArray("-9223372036854775808") << 400;
        QTest::newRow("huge float") << QByteArray("1e300") << 400;
        QTest::newRow("string") << QByteArray("\"12\"") << 400;
        QTest::newRow("null") << QByteArray("null") << 400;
        QTest::newRow("true") << QByteArray("true") << 400;
    }
    void streamFieldsAreCheckedBeforeUse()
    {
        QFETCH(QByteArray, start);
        QFETCH(int, status);
        writeFile(audio + "/short.wav", wavBytes({16000, std::vector<int16_t>(3200, 300)}));
        std::string body = Engine::QJsonLikeBody(audio + "/short.wav");
        // The body is built by hand because placedBody() takes a qint64 and could not carry most
        // of these values.
        body.pop_back();
        body += ",\"stream\":\"fuzz\",\"start\":" + start.toStdString() + "}";
        auto result = shared.client().Post("/transcribe", body, "application/json");
        QVERIFY(result);
        QCOMPARE(result->status, status);
        QCOMPARE(shared.health(), 200);
    }

    // Random places near the edges of the range, for one stream and a few:
    // every answer is 200 or 400, and the engine never goes down.
    void streamFieldsFuzzed()
    {
        writeFile(audio + "/short.wav", wavBytes({16000, std::vector<int16_t>(1600, 300)}));
        // A fixed seed gives the same 60 requests at every run, so a failure can be repeated.
        std::mt19937_64 random(27);
        const quint64 edges[] = {0, quint64(StreamPlace::maximumStart), quint64(std::numeric_limits<qint64>::max()),
                                 std::numeric_limits<quint64>::max()};
        for (int i = 0; i < 60; ++i) {
            const quint64 edge = edges[random() % std::size(edges)];
            const quint64 offset = random() % 5000;
            // Below an edge the result stops at 0: edge 0 with offset 300 stays 0. Above the last
            // edge it wraps round: the largest 64-bit number plus 300 is 299, a valid start. The
            // check below uses the computed value, so it expects 200 there.
            const quint64 start = (random() & 1) ? edge - std::min(edge, offset) : edge + offset;
            // Three names only, so a request often meets a stream that an earlier one left at a
            // quite different place.
            const std::string stream = "s" + std::to_string(random() % 3);
            std::string body = Engine::QJsonLikeBody(audio + "/short.wav");
            body.pop_back();
            body += ",\"stream\":\"" + stream + "\",\"start\":" + std::to_string(start) + "}";
            auto result = shared.client().Post("/transcribe", body, "application/json");
            QVERIFY2(result, qPrintable(QString::fromStdString(body)));
            QVERIFY2(result->status == 200 || result->status == 400, qPrintable(QString::fromStdString(body)));
            QCOMPARE(result->status == 200, start <= quint64(StreamPlace::maximumStart));
        }
        QCOMPARE(shared.health(), 200);
    }

    // Endless header lines on many connections at once cost the engine a
    // few kilobytes each: its resident memory stays low during the flood
    // and after it.
    void headerFloodKeepsMemoryLow()
    {
        const QString configuration = root.filePath("echo-command.json");
        // A recogniser without a model keeps the engine small, so growth caused by the connections
        // is not hidden by the memory of a model.
        writeFile(configuration, "{\"backend\":\"command\",\"command\":{\"arguments\":[\"/bin/echo\",\"{wav}\"]}}");
        Engine engine;
        engine.start(configuration, audio);
        QVERIFY(engine.waitForHealth(200, 20000));
        const pid_t pid = pid_t(engine.process.processId());
        const qint64 before = residentKilobytes(pid);
        QVERIFY(before > 0);

        std::atomic<qint64> peak{before};
        std::atomic<bool> flooding{true};
        // Reads the engine's memory every 20 ms, to catch a peak that would be over by the end. It
        // is the only thread that writes `peak` after its creation, so the separate load and store
        // lose nothing.
        std::thread sampler([&] {
            while (flooding) {
                peak = std::max(peak.load(), residentKilobytes(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::vector<std::thread> attackers;
        for (int i = 0; i < 32; ++i)
            attackers.emplace_back([port = engine.port] {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(uint16_t(port));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // When the engine stops reading without closing, a send() would block for good;
                // after 3 s without progress it fails and the thread ends.
                timeval patience{3, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
                if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                    ::send(fd, "GET /health HTTP/1.1\r\nX-Endless: ", 33, MSG_NOSIGNAL);
                    // 512 chunks of 64 KiB are 32 MiB for each connection and 1 GiB for the 32
                    // together, so an engine that stored the header would go far past the limits
                    // checked below. The line never ends, since no line break is sent.
                    const std::string chunk(64 * 1024, 'a');
                    // At most 32 MiB each, until the engine closes.
                    for (int sent = 0; sent < 512; ++sent)
                        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0)
                            break;
                }
                ::close(fd);
            });
        for (std::thread &attacker : attackers)
            attacker.join();
        // The sampler stops only after the last connection has closed, and both kinds of threads
        // are joined before the first check that could return.
        flooding = false;
        sampler.join();
        QTest::qWait(500);
        // Taken half a second later, when the connections are gone: what is left is what the
        // engine keeps.
        const qint64 after = residentKilobytes(pid);
        qInfo("resident: %lld kB before, %lld kB at most during the flood, %lld kB after", before, peak.load(), after);
        QVERIFY2(peak - before < 64 * 1024, "the flood grew the engine by 64 MB or more");
        QVERIFY2(after < 150 * 1024, "the engine keeps 150 MB or more after the flood");
        QCOMPARE(engine.health(), 200);
        QCOMPARE(engine.terminate(), 0);
    }

    // Another local account (nobody, when the tests run as root) can neither
    // use the engine nor hold it up: its connections are closed before a
    // byte is read, whatever it sends, and the owner's requests still pass.
    void otherUsersAreClosedUnread()
    {
        // Taking on another user's identity needs root, so under an ordinary account the test is
        // skipped rather than failed.
        if (::geteuid() != 0 || !QFileInfo::exists("/usr/bin/setpriv"))
            QSKIP("needs root and setpriv to run a client as another user");
        // Opens 300 connections and sends a request on every third, 100 in all, then looks at what
        // became of each. Any data counts as answered. An end of stream counts as closed, and so
        // does a reset, which is what a client sees when its bytes were never read. A connection
        // still open after 3 s counts as neither, so it would be missing from the totals.
        const QString script = QStringLiteral(R"py(
import socket, sys, time
port = int(sys.argv[1])
held, answered, closed = [], 0, 0
for i in range(300):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    if i % 3 == 0:
        s.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
    held.append(s)
time.sleep(1)
for s in held:
    s.settimeout(3)
    try:
        data = s.recv(100)
    except ConnectionResetError:
        data = b""
    except socket.timeout:
        data = None
    if data:
        answered += 1
    elif data == b"":
        closed += 1
print(answered, closed, flush=True)
)py");
        QProcess attacker;
        attacker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        attacker.start("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3",
                                            "-c", script, QString::number(shared.port)});
        QVERIFY(attacker.waitForStarted());
        // While it holds its connections, the owner's requests pass.
        for (int round = 0; round < 4; ++round) {
            // The rounds fall within the time the other user's client needs to connect, wait and
            // count, and each uses a new connection.
            QTest::qWait(300);
            auto c = shared.client();
            c.set_read_timeout(5);
            c.set_connection_timeout(5);
            auto result = c.Get("/health");
            QVERIFY2(result && result->status == 200, "/health did not answer within 5 s");
        }
        // It may well have finished while the owner's requests went through.
        QVERIFY(attacker.state() == QProcess::NotRunning || attacker.waitForFinished(60000));
        QCOMPARE(attacker.exitStatus(), QProcess::NormalExit);
        const QList<QByteArray> counts = attacker.readAllStandardOutput().trimmed().split(' ');
        // Two numbers, "answered closed"; a script that stopped on an error prints none and fails
        // here.
        QCOMPARE(counts.size(), 2);
        QCOMPARE(counts.at(0).toInt(), 0);   // no answer, not even a refusal
        QCOMPARE(counts.at(1).toInt(), 300); // every connection closed
    }

    // A command that leaves its session (setsid) is still ended at its
    // time-out and when the engine stops.
    void commandTreeEnds_data()
    {
        QTest::addColumn<bool>("stopEngine");
        QTest::newRow("time-out") << false;
        QTest::newRow("engine stopped") << true;
    }
    void commandTreeEnds()
    {
        QFETCH(bool, stopEngine);
        const QString program = root.filePath("escape.sh"), pidFile = root.filePath("escaped.pid");
        // The file of the row before would otherwise be found at once, with the number of a
        // process that has already ended.
        QFile::remove(pidFile);
        // setsid puts the sleep into a session of its own, outside the script's process group, so
        // a signal to that group does not reach it. $! is its process number. The script then
        // sleeps on, so the transcription is still running when it is stopped.
        writeFile(program, "#!/bin/sh\nsetsid sleep 300 &\necho $! > \"$1\"\nsleep 30\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(root.filePath("escape-command.json"),
                  QStringLiteral("{\"backend\":\"command\",\"command\":{\"arguments\":[\"%1\",\"%2\",\"{wav}\"],"
                                 "\"timeoutSeconds\":%3}}")
                      .arg(program, pidFile, stopEngine ? "60" : "2")
                      .toUtf8());
        Engine engine;
        engine.start(root.filePath("escape-command.json"), audio);
        QVERIFY(engine.waitForHealth(200, 20000));
        // The descriptor stays open until the child is gone: a hang-up would also end the
        // transcription and hide which cause was at work.
        const int fd = engine.sendTranscribe(Engine::QJsonLikeBody(audio + "/0880.wav"));
        QVERIFY(fd >= 0);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(pidFile).size() > 0; }, 20000));
        const pid_t escaped = pid_t(readFile(pidFile).trimmed().toInt());
        QVERIFY(escaped > 0 && ::kill(escaped, 0) == 0);
        if (stopEngine)
            QCOMPARE(engine.terminate(), 0);
        const auto gone = [escaped] {
            // The line reads like "123 (sleep) S 1 ...", and the state is the letter two
            // characters after the last closing bracket; the last one, because a program's name
            // may contain brackets itself. A zombie (Z) counts as gone: it no longer runs, even if
            // nobody has reaped it yet.
            const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(escaped));
            return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
        };
        QVERIFY2(QTest::qWaitFor(gone, 15000), "the setsid child still runs");
        ::close(fd);
        if (!stopEngine)
            QCOMPARE(engine.terminate(), 0);
    }

    // A live preview in progress gives way to the request that comes next
    // (the final pass at stop): that one is answered at once, the preview
    // with 409. The stand-in recogniser takes 30 s over a file of more than
    // 150 kB (the long clip), no time over a short one.
    void previewGivesWayToTheNextRequest()
    {
        const QString program = root.filePath("slow-preview.sh"), started = root.filePath("preview-started");
        // The size decides which request this is: over 150000 bytes it leaves the marker file and
        // sleeps, otherwise it answers "final" at once. The marker tells the test that the preview
        // has really begun.
        writeFile(program,
                  "#!/bin/sh\nif [ \"$(stat -c %s \"$2\")\" -gt 150000 ]; then : > \"$1\"; sleep 30; echo preview; "
                  "else echo final; fi\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(root.filePath("slow-preview.json"),
                  QStringLiteral("{\"backend\":\"command\",\"command\":{\"arguments\":[\"%1\",\"%2\",\"{wav}\"],"
                                 "\"timeoutSeconds\":60}}")
                      .arg(program, started)
                      .toUtf8());
        QVERIFY(QFile::copy(clip("0870"), audio + "/preview-long.wav"));
        QVERIFY(QFile::copy(clip("0880"), audio + "/preview-short.wav"));
        Engine engine;
        engine.start(root.filePath("slow-preview.json"), audio);
        QVERIFY(engine.waitForHealth(200, 20000));

        std::string preview = Engine::QJsonLikeBody(audio + "/preview-long.wav");
        // Inserted before the closing brace, so the members join the same object after the path.
        preview.insert(preview.size() - 1, ",\"preview\":true,\"language\":\"fr\",\"prompt\":\"Dupont\"");
        const int fd = engine.sendTranscribe(preview);
        QVERIFY(fd >= 0);
        // The second request has to meet a preview in progress; sent too soon, it could be served
        // first and show nothing.
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(started); }, 20000), "the preview did not start");
        QCOMPARE(text(engine.transcribe(audio + "/preview-short.wav")), QStringLiteral("final"));
        // Less than the 30 s the script sleeps, so an answer within it cannot be the preview's own
        // result.
        timeval timeout{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[512] = {};
        // One byte of the zeroed buffer is left unused, so the text is terminated whatever
        // arrives.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
        ::close(fd);
        QVERIFY2(n > 0 && QByteArray(buffer).startsWith("HTTP/1.1 409"), buffer);
        QCOMPARE(engine.terminate(), 0);
    }

    void refusesMalformedHints_data()
    {
        // One JSON member added to a body that is otherwise valid, for a recording that exists, so
        // the 400 comes from that member.
        QTest::addColumn<QString>("member");
        QTest::newRow("language not a code") << "\"language\":\"fr; rm\"";
        QTest::newRow("language not a string") << "\"language\":7";
        QTest::newRow("prompt too long") << "\"prompt\":\"" + QString(5000, 'a') + "\"";
        QTest::newRow("preview not a boolean") << "\"preview\":\"yes\"";
        // A member the engine does not know is refused and not ignored, so a misspelt hint is
        // noticed.
        QTest::newRow("unknown member") << "\"temperature\":1";
    }
    void refusesMalformedHints()
    {
        QFETCH(QString, member);
        std::string body = Engine::QJsonLikeBody(audio + "/0880.wav");
        body.insert(body.size() - 1, "," + member.toStdString());
        const httplib::Result result = shared.client().Post("/transcribe", body, "application/json");
        QVERIFY(result);
        QCOMPARE(result->status, 400);
    }

    // Has to stay the last slot: the tests above use the shared engine, and none of them starts it
    // again.
    void stopsOnSigterm() { QCOMPARE(shared.terminate(), 0); }
};

// The guiless form creates a QCoreApplication, so the tests need no display, yet QProcess and
// qWaitFor() still have the event handling they rely on.
QTEST_GUILESS_MAIN(TestEngineServer)
#include "tst_engineserver.moc"
