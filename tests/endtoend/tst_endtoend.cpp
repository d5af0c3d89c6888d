#include "EndToEnd.h"
#include "LoopbackHttpServer.h"
#include "PrivateHome.h"

#include "dictation/DictationConstants.h"
#include "dictation/SoundDesign.h"
#include "audio/WAVEncoder.h"
#include "platform/HotKey.h"
#include "DisplayReport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QEventLoop>
#include <QTimer>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace Tessary;
namespace EndToEnd = TessaryTest::EndToEnd;

namespace {

constexpr quint32 escapeKeyCode = 53;

struct Engine {
    qint64 pid = 0;
    int port = 0;
};

// The engine process started by `parent`, read from /proc, once it has said
// in its `log` which port it serves.
std::optional<Engine> engineOf(qint64 parent, const QString &log)
{
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields[0] == "Z" || fields[1].toLongLong() != parent)
            continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (arguments.size() < 4 || !arguments[0].endsWith("tessary-engine"))
            continue;
        // The log is emptied before each launch: what it says is this engine's.
        QFile said(log);
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)\n"));
        const QRegularExpressionMatch match =
            said.open(QIODevice::ReadOnly) ? listening.match(QString::fromUtf8(said.readAll())) : QRegularExpressionMatch();
        return match.hasMatch() ? std::optional(Engine{pid, match.captured(1).toInt()}) : std::nullopt;
    }
    return std::nullopt;
}

bool processExists(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// The engine answers only the application (401 to the test, which has no
// secret); it is ready once its log says the model is loaded.
bool healthy(int port, const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly) || !file.readAll().contains("model loaded"))
        return false;
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(port))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401;
    delete reply;
    return ok;
}

QString clipboard()
{
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard"});
    xclip.waitForFinished(5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Probing takes the grab for an instant: never probe while the application
// may be taking it, or its own grab is refused.
bool escapeFree()
{
    return HotKey::create(escapeKeyCode, 0, [] {}) != nullptr;
}

// The process records: its stream is open on the sound server.
bool recording(qint64 pid)
{
    QProcess pactl;
    pactl.start("pactl", {"list", "source-outputs"});
    pactl.waitForFinished(5000);
    return pactl.readAllStandardOutput().contains(QStringLiteral("application.process.id = \"%1\"").arg(pid).toUtf8());
}

// One spinning process per core this test may run on, until end().
class BusyCores {
public:
    BusyCores()
    {
        QProcess nproc;
        nproc.start("nproc");
        nproc.waitForFinished(5000);
        const int cores = std::max(1, nproc.readAllStandardOutput().trimmed().toInt());
        for (int i = 0; i < cores; ++i) {
            auto spinner = std::make_unique<QProcess>();
            spinner->start("sh", {"-c", "while :; do :; done"});
            m_spinners.push_back(std::move(spinner));
        }
    }
    ~BusyCores() { end(); }
    void end()
    {
        for (const auto &spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished();
        }
        m_spinners.clear();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

} // namespace

// The real executable on real parts: an X server, a virtual microphone, the
// real engine, a stand-in `claude` in a temporary home and a loopback backend.
class EndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { TessaryTest::reportOnFailure(m_home.filePath("stderr")); }
    void initTestCase();
    void cleanupTestCase();
    void dictationReachesTheClipboard();
    void secondLaunchesHandOverAndEnd();
    void killedEngineIsReplacedAndUsed();
    void quittingStopsTheEngine();
    void interruptedDictationsAreRecoveredAtLaunch();
    void slowRecogniserKeepsTheDictationBesideALongRecovery();

private:
    // The engine's standard output and error, emptied at each launch.
    QString engineLog() const { return m_home.filePath("XDG_STATE_HOME/tessary/moteur.log"); }
    // Starts and stops with the global shortcut, or with `tessary --toggle`
    // (how Wayland desktops drive it).
    void dictate(const QString &expected, bool byCommand);
    int tessary(const QStringList &arguments);
    // `tessary --history`, parsed.
    QJsonArray history();
    // Starts the application again and waits until its engine answers.
    void relaunch();
    QStringList recordings() const;

    TessaryTest::PrivateHome m_home;
    TessaryTest::LoopbackHttpServer m_backend;
    QProcess m_app;
    QString m_speech;
    std::optional<Engine> m_engine;
};

void EndToEndTest::initTestCase()
{
    // The application in a folder of its own, with the real engine and the
    // loopback backend.
    const QString executable =
        EndToEnd::install(m_home, {"ai.zarvik.tessary.e2e", "tessary-e2e", m_backend.baseUrl()});
    QVERIFY(!executable.isEmpty());

    // The stand-in analysis tool answers "dictation" with the text of a file.
    // The sentence arrives on its standard input; its command line is kept
    // to show that the sentence is not there.
    QVERIFY(EndToEnd::writeStandInClaude(
        m_home, "cat > \"$HOME/claude-input\"\ncat /proc/$$/cmdline > \"$HOME/claude-cmdline\"\n"
                "text=$(cat \"$HOME/claude-text\")\n"
                "printf '{\"type\":\"result\",\"is_error\":false,\"structured_output\":{\"intent\":\"dictation\","
                "\"title\":\"\",\"client\":null,\"due_date\":null,\"status\":\"todo\",\"text\":\"%s\"}}' \"$text\"\n"));

    m_speech = m_home.filePath("speech.wav");
    QVERIFY(EndToEnd::writeSpeech(m_speech));

    const QProcessEnvironment environment = m_home.environment();
    // Recordings left by a killed run: an old one (removed at launch) and one
    // of a moment ago (kept: it may belong to a running --transcribe).
    const QString audio = m_home.filePath("XDG_RUNTIME_DIR/tessary-audio");
    QVERIFY(QDir().mkpath(audio));
    QFile::setPermissions(audio, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const char *name : {"stale.wav", "fresh.wav"}) {
        QFile leftover(audio + "/" + name);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("RIFF");
    }
    {
        QFile stale(audio + "/stale.wav");
        QVERIFY(stale.open(QIODevice::ReadWrite));
        QVERIFY(stale.setFileTime(QDateTime::currentDateTime().addSecs(-11 * 60), QFileDevice::FileModificationTime));
    }

    m_app.setProcessEnvironment(environment);
    m_app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    m_app.setStandardErrorFile(m_home.filePath("stderr"));
    m_app.start(executable);
    QVERIFY(m_app.waitForStarted());

    QTRY_VERIFY_WITH_TIMEOUT((m_engine = engineOf(m_app.processId(), engineLog())).has_value(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(healthy(m_engine->port, engineLog()), 30000);

    QVERIFY(!QFileInfo::exists(audio + "/stale.wav"));
    QVERIFY(QFileInfo::exists(audio + "/fresh.wav"));
    QFile::remove(audio + "/fresh.wav");
}

void EndToEndTest::cleanupTestCase()
{
    if (m_app.state() != QProcess::NotRunning) {
        m_app.kill();
        m_app.waitForFinished();
    }
}

int EndToEndTest::tessary(const QStringList &arguments)
{
    return EndToEnd::runBeside(m_app, arguments);
}

void EndToEndTest::dictate(const QString &expected, bool byCommand)
{
    QFile text(m_home.filePath("claude-text"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(expected.toUtf8());
    text.close();
    QFile::remove(m_home.filePath("claude-input"));

    const auto toggle = [&] {
        return byCommand ? tessary({"--toggle"}) : QProcess::execute("xdotool", {"key", "ctrl+alt+space"});
    };
    QVERIFY(escapeFree());
    QTRY_VERIFY_WITH_TIMEOUT(!recording(m_app.processId()), 10000); // the previous session's stream is closed
    QCOMPARE(toggle(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recording(m_app.processId()), 10000);
    QTest::qWait(1000); // the start cue, which the recording skips
    // The session runs: Escape is now held by the application.
    QVERIFY(!escapeFree());
    QCOMPARE(QProcess::execute("paplay", {"-d", "vmic_sink", m_speech}), 0);
    QTest::qWait(300);
    QCOMPARE(toggle(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(clipboard(), expected, 60000);
    QFile input(m_home.filePath("claude-input"));
    QVERIFY(input.open(QIODevice::ReadOnly));
    const QByteArray transcript = input.readAll();
    QVERIFY2(transcript.contains("leisure") || transcript.contains("consider") || transcript.contains("power"),
             transcript.constData()); // the recorded words reached the tool
    QFile commandLine(m_home.filePath("claude-cmdline"));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    const QByteArray arguments = commandLine.readAll();
    QVERIFY(arguments.contains("--json-schema"));
    QVERIFY2(!arguments.contains(transcript), arguments.constData());
    // Back at rest (3 s after copied), Escape is released.
    QTRY_VERIFY_WITH_TIMEOUT(escapeFree(), 15000);
}

void EndToEndTest::dictationReachesTheClipboard()
{
    dictate("Texte nettoyé par l’outil.", false);
}

void EndToEndTest::secondLaunchesHandOverAndEnd()
{
    // The running instance is the only one: a plain second launch ends at once.
    QCOMPARE(tessary({}), 0);
    QVERIFY(m_app.state() == QProcess::Running);
    // Run from its own folder, it registered its desktop entry for the callback scheme.
    const QString entry = m_home.filePath("XDG_DATA_HOME/applications/ai.zarvik.tessary.e2e.build.desktop");
    QFile file(entry);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(entry));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("Exec=" + m_app.program().toUtf8() + " %u\n"));
    QVERIFY(text.contains("MimeType=x-scheme-handler/tessary-e2e;\n"));
}

void EndToEndTest::killedEngineIsReplacedAndUsed()
{
    const Engine before = *m_engine;
    ::kill(pid_t(before.pid), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT((m_engine = engineOf(m_app.processId(), engineLog())).has_value() && m_engine->pid != before.pid,
                             20000);
    QVERIFY(m_engine->port != before.port);
    QTRY_VERIFY_WITH_TIMEOUT(healthy(m_engine->port, engineLog()), 30000);
    dictate("Deuxième dictée, nouveau moteur.", true);
}

QJsonArray EndToEndTest::history()
{
    QProcess process;
    process.setProcessEnvironment(m_app.processEnvironment());
    process.start(m_app.program(), {"--history"});
    if (!process.waitForFinished(15000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

QStringList EndToEndTest::recordings() const
{
    return QDir(m_home.filePath("XDG_STATE_HOME/tessary/recordings")).entryList(QDir::Files);
}

void EndToEndTest::relaunch()
{
    m_app.start(m_app.program());
    QVERIFY(m_app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT((m_engine = engineOf(m_app.processId(), engineLog())).has_value(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(healthy(m_engine->port, engineLog()), 30000);
}

// SIGTERM in the middle of a recording (live preview passes under way)
// ends the application cleanly: no temporary audio file is left, the engine
// stops, and the recording waits for the next launch.
void EndToEndTest::quittingStopsTheEngine()
{
    QVERIFY(m_engine && processExists(m_engine->pid));
    QTRY_VERIFY_WITH_TIMEOUT(!recording(m_app.processId()), 10000);
    QCOMPARE(tessary({"--toggle"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recording(m_app.processId()), 10000);
    QProcess speech;
    speech.start("paplay", {"-d", "vmic_sink", m_speech});
    QTest::qWait(2500);
    ::kill(pid_t(m_app.processId()), SIGTERM);
    QVERIFY(m_app.waitForFinished(15000));
    speech.kill(); // the rest of the words has no one left to hear it
    speech.waitForFinished();
    QCOMPARE(QDir(m_home.filePath("XDG_RUNTIME_DIR/tessary-audio")).entryList(QDir::Files), QStringList());
    QCOMPARE(recordings().size(), 1);
    const QFileInfo recording(m_home.filePath("XDG_STATE_HOME/tessary/recordings/" + recordings().first()));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(recording.filePath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QVERIFY(recording.size() > 44 + 48000); // at least a second of it
    QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
    QTRY_VERIFY_WITH_TIMEOUT(!processExists(m_engine->pid), 10000);

    // Xvfb has no tray host: the application said so once and worked all along.
    QFile log(m_home.filePath("stderr"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).count("aucune zone de notification"), 1);
}

// The recording of the session ended by SIGTERM above, then of one ended by
// SIGKILL in the middle of its words, come back at the next launch: each
// transcribed once, in the history as `recovered`, its file gone.
void EndToEndTest::interruptedDictationsAreRecoveredAtLaunch()
{
    const auto kinds = [](const QJsonArray &entries) {
        QStringList out;
        for (const QJsonValue &entry : entries)
            out << entry.toObject().value("kind").toString();
        return out;
    };
    // The dictations of the earlier tests, newest first.
    QJsonArray before = history();
    QCOMPARE(kinds(before), (QStringList{"dictation", "dictation"}));
    QCOMPARE(before.first().toObject().value("text").toString(), QStringLiteral("Deuxième dictée, nouveau moteur."));
    QVERIFY(!before.first().toObject().value("transcript").toString().isEmpty());
    QVERIFY(QDateTime::fromString(before.first().toObject().value("date").toString(), Qt::ISODate).isValid());

    relaunch();
    QTRY_COMPARE_WITH_TIMEOUT(recordings(), QStringList(), 30000);
    // Dated when it was said: after the two dictations.
    QTRY_COMPARE_WITH_TIMEOUT(kinds(history()), (QStringList{"recovered", "dictation", "dictation"}), 10000);
    const QJsonObject recovered = history().first().toObject();
    QVERIFY2(!recovered.value("text").toString().trimmed().isEmpty(), qPrintable(recovered.value("text").toString()));

    // Killed outright 6 s into a dictation while every core it may use is
    // busy: the recording holds all that was captured but the last half
    // second. The stream existed before the test saw it, so the time from
    // then to the kill, less the start the recording skips (the start cue),
    // is at most what was captured.
    QTRY_VERIFY_WITH_TIMEOUT(!recording(m_app.processId()), 10000);
    BusyCores busy;
    QCOMPARE(tessary({"--toggle"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recording(m_app.processId()), 10000);
    QElapsedTimer sinceOpened;
    sinceOpened.start();
    QProcess speech;
    speech.start("paplay", {"-d", "vmic_sink", m_speech});
    QTest::qWait(6000);
    const double captured =
        sinceOpened.elapsed() / 1000.0 - (SoundDesign::startDuration() + DictationConstants::Timing::startCueMargin);
    ::kill(pid_t(m_app.processId()), SIGKILL);
    QVERIFY(m_app.waitForFinished(15000));
    busy.end();
    speech.kill();
    speech.waitForFinished();
    if (m_engine)
        ::kill(pid_t(m_engine->pid), SIGKILL); // orphaned by the kill
    QCOMPARE(recordings().size(), 1);
    QFile kept(m_home.filePath("XDG_STATE_HOME/tessary/recordings/" + recordings().first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray header = kept.read(44);
    QCOMPARE(header.size(), 44);
    const auto rate = qFromLittleEndian<quint32>(header.constData() + 24); // its sizes may be stale, its rate is not
    QVERIFY(rate > 0);
    const double journaled = double(kept.size() - 44) / 2 / rate;
    qInfo("%.2f s on disk, at least %.2f s captured", journaled, captured);
    QVERIFY2(journaled >= captured - 0.5,
             qPrintable(QStringLiteral("%1 s on disk of at least %2 s captured").arg(journaled).arg(captured)));

    relaunch();
    QTRY_COMPARE_WITH_TIMEOUT(recordings(), QStringList(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(kinds(history()), (QStringList{"recovered", "recovered", "dictation", "dictation"}),
                              10000);

    // Another launch finds nothing more.
    ::kill(pid_t(m_app.processId()), SIGTERM);
    QVERIFY(m_app.waitForFinished(15000));
    relaunch();
    QTest::qWait(2000);
    QCOMPARE(kinds(history()).count("recovered"), 2);
    ::kill(pid_t(m_app.processId()), SIGTERM);
    QVERIFY(m_app.waitForFinished(15000));
}

// A command recogniser slower than the half-minute the application once
// waited (32 s a dictation; it may take 60), and a six-minute recording
// left by a killed run: the user's dictation keeps its text, and the
// recovery, which gives way to it, is transcribed again after it. Had the
// recovery kept the engine, its single try would have run into the
// recogniser's time-out and been set aside, never retried.
void EndToEndTest::slowRecogniserKeepsTheDictationBesideALongRecovery()
{
    if (m_app.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_app.processId()), SIGTERM);
        QVERIFY(m_app.waitForFinished(15000));
    }
    const QString recogniser = m_home.filePath("slow-recogniser");
    QVERIFY(EndToEnd::writeExecutable(recogniser, "#!/bin/sh\n"
                                                  "if [ \"$(stat -c %s \"$1\")\" -gt 5000000 ]; then\n"
                                                  "  echo start >> \"$HOME/recovery-runs\"\n"
                                                  "  while [ ! -e \"$HOME/recovery-may-end\" ]; do sleep 0.2; done\n"
                                                  "  echo \"six minutes retrouvées\"\n"
                                                  "  exit 0\n"
                                                  "fi\n"
                                                  "sleep 32\n"
                                                  "echo \"lente mais entière\"\n"));
    const QString configuration = m_home.filePath("XDG_CONFIG_HOME/tessary/engine.json");
    QVERIFY(QDir().mkpath(QFileInfo(configuration).path()));
    {
        QFile file(configuration);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"language": "fr", "backend": "command", "command": {"arguments": ["%1", "{wav}"],
                                      "timeoutSeconds": 60, "sampleRate": 16000}})")
                       .arg(recogniser)
                       .toUtf8());
    }
    const QString folder = m_home.filePath("XDG_STATE_HOME/tessary/recordings");
    QVERIFY(QDir().mkpath(folder));
    const QString name = QDateTime::currentDateTimeUtc().addSecs(-3600).toString("yyyyMMdd'T'HHmmss'Z'")
                         + "-0123456789ab.wav";
    {
        std::vector<float> samples(size_t(360 * 16000));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * std::sin(float(i) * 0.05f);
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(WAVEncoder::encode(samples, 16000));
    }

    relaunch();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_home.filePath("recovery-runs")), 30000);

    QFile text(m_home.filePath("claude-text"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("Dictée lente, gardée.");
    text.close();
    QTRY_VERIFY_WITH_TIMEOUT(!recording(m_app.processId()), 10000);
    QCOMPARE(tessary({"--toggle"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recording(m_app.processId()), 10000);
    QTest::qWait(1000); // the start cue, which the recording skips
    QCOMPARE(QProcess::execute("paplay", {"-d", "vmic_sink", m_speech}), 0);
    QCOMPARE(tessary({"--toggle"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(), QStringLiteral("Dictée lente, gardée."), 150000);
    QFile input(m_home.filePath("claude-input"));
    QVERIFY(input.open(QIODevice::ReadOnly));
    QVERIFY2(input.readAll().contains("lente mais entière"), "the slow recogniser's words did not reach the tool");

    QFile(m_home.filePath("recovery-may-end")).open(QIODevice::WriteOnly);
    const auto recovered = [this] {
        for (const QJsonValue &entry : history()) {
            if (entry.toObject().value("kind").toString() == "recovered"
                && entry.toObject().value("text").toString() == QStringLiteral("six minutes retrouvées"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(recovered(), 30000);
    QCOMPARE(history().first().toObject().value("text").toString(), QStringLiteral("Dictée lente, gardée."));
    QFile runs(m_home.filePath("recovery-runs"));
    QVERIFY(runs.open(QIODevice::ReadOnly));
    QCOMPARE(runs.readAll(), QByteArray("start\nstart\n"));
    QVERIFY(!QFileInfo::exists(folder + "/" + name));

    ::kill(pid_t(m_app.processId()), SIGTERM);
    QVERIFY(m_app.waitForFinished(15000));
    QFile::remove(configuration);
}

QTEST_MAIN(EndToEndTest)

#include "tst_endtoend.moc"
