#include "EndToEnd.h"
#include "TessaryCommand.h"

#include "history/HistoryStore.h"

#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The `tessary` executable's command-line modes, run as a user would, with
// no display.
class CliTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this by its name before the test functions, which then run in the order they
    // are declared here.
    void initTestCase();
    void transcribesRecordedSpeech_data();
    void transcribesRecordedSpeech();
    void analysesWithTheTool();
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
    void hugeFileRefusedFromItsHeader();
    void refusedCommandExitsWithTheReason();
    void analysisFailureIsLoggedWithoutTheTranscript();
    void userEngineConfigurationReplacesTheShippedOne();
    void brokenUserEngineConfigurationIsReported();
    void nonRegularUserEngineConfigurationIsIgnored();
    void installedElsewhereTranscribes();
    void historyIsReadWhileTheInstanceWrites();
    void speaksTheDesktopLanguage_data();
    void speaksTheDesktopLanguage();
    // Kept last, so that the slow run started in initTestCase overlaps the other tests instead of
    // adding its whole length to the total.
    void longFileWaitsAsLongAsTheEngineMayNeed();

private:
    using Run = Tessary::Testing::TessaryCommand::Run;
    Run tessary(const QStringList &arguments, const QString &executable = {})
    {
        return m_command.run(arguments, false, executable);
    }
    // A 16-bit mono WAV header at `rate` declaring `dataBytes`, then `data`.
    static void writeWav(const QString &path, quint32 rate, qint64 dataBytes, const QByteArray &data);
    QString writeClaude(const QByteArray &answer);

    // Starts longFileWaitsAsLongAsTheEngineMayNeed's run, which mostly
    // waits, so that the other tests run meanwhile.
    void startLongFileRun();

    Tessary::Testing::TessaryCommand m_command;
    // Refers into m_command and must be declared after it, since members are initialised in the
    // order of declaration.
    const TessaryTest::PrivateHome &m_home = m_command.home();
    QString m_clip;
    // The long file's run, in a home of its own: its engine configuration
    // must not reach the other tests.
    Tessary::Testing::TessaryCommand m_longFileCommand;
    // Declared after m_longFileCommand and so destroyed before it: if a failure leaves the child
    // running, QProcess's destructor kills it first.
    QProcess m_longFileRun;
};

void CliTest::initTestCase()
{
    QVERIFY(QFileInfo(m_command.executable()).isExecutable());
    m_clip = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";
    // A skip inside initTestCase skips the test functions too, and it comes before the long run is
    // started.
    if (!QFileInfo::exists(m_clip))
        QSKIP("pocketsphinx-testdata is not installed");
    startLongFileRun();
}

// The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk and 8 for the data
// chunk's name and size. dataBytes may exceed what data holds; callers then lengthen the file with
// resize so that its size agrees with the header.
void CliTest::writeWav(const QString &path, quint32 rate, qint64 dataBytes, const QByteArray &data)
{
    // WAV numbers are little-endian whatever the machine: 16000, or 0x3E80, becomes the bytes 80
    // 3E 00 00.
    auto u32 = [](quint32 v) {
        QByteArray bytes(4, Qt::Uninitialized);
        qToLittleEndian(v, bytes.data());
        return bytes;
    };
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The RIFF size leaves out its own first 8 bytes, hence 36 plus the data: 236 for 200 bytes.
    // The explicit length 4 keeps the zero bytes that would otherwise end each literal. Those
    // fields say PCM with one channel, then 2 bytes a frame and 16 bits a sample, which is why the
    // byte rate is twice the sample rate.
    file.write("RIFF" + u32(quint32(36 + dataBytes)) + "WAVEfmt " + u32(16) + QByteArray("\x01\x00\x01\x00", 4)
               + u32(rate) + u32(rate * 2) + QByteArray("\x02\x00\x10\x00", 4) + "data" + u32(quint32(dataBytes))
               + data);
}

// The script first saves its input in the home folder, where a test can read it back, then prints
// the answer. The quoted EOF keeps the shell from expanding dollar signs or backquotes in it. A
// failed write only warns, because QVERIFY cannot be used in a function that returns a value.
QString CliTest::writeClaude(const QByteArray &answer)
{
    // The sentence arrives on standard input.
    if (!TessaryTest::EndToEnd::writeStandInClaude(m_home, "cat > \"$HOME/claude-input\"\ncat <<'EOF'\n" + answer + "\nEOF\n"))
        qWarning("the stand-in claude could not be written");
    return m_home.filePath(".local/bin/claude");
}

void CliTest::transcribesRecordedSpeech_data()
{
    QTest::addColumn<QStringList>("soxEffects");
    QTest::newRow("16 kHz mono as recorded") << QStringList{};
    // These are sox options for the output file: 32-bit float samples, two channels, 44100 Hz. An
    // empty list means that the clip is passed unchanged.
    QTest::newRow("44.1 kHz stereo float") << QStringList{"-e", "floating-point", "-b", "32", "-c", "2", "-r", "44100"};
}

void CliTest::transcribesRecordedSpeech()
{
    QFETCH(QStringList, soxEffects);
    QString input = m_clip;
    if (!soxEffects.isEmpty()) {
        input = m_home.filePath("converted.wav");
        // sox applies format options to the file name that follows them, so they must stand before
        // the output. A sox that is missing gives a negative result and fails the comparison.
        QCOMPARE(QProcess::execute("sox", QStringList{"-R", m_clip} + soxEffects + QStringList{input}), 0);
    }
    const Run run = tessary({"--transcribe", input});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    const QString transcript = result.value("transcript").toString();
    QVERIFY2(transcript.contains("leisure") && transcript.contains("consider"), qPrintable(transcript));
    // Without --analyse the object must hold neither a draft nor an error.
    QCOMPARE(result.keys(), QStringList{"transcript"});
    // Nothing is left behind in the private audio folder.
    QCOMPARE(QDir(m_home.filePath("XDG_RUNTIME_DIR/tessary-audio")).entryList(QDir::Files), QStringList());
}

void CliTest::analysesWithTheTool()
{
    writeClaude(R"({"type":"result","is_error":false,"structured_output":{"intent":"create_task","title":"Prendre du temps Dupont","client":"Dupont","due_date":"2026-12-18","status":"todo","text":null}})");
    const Run run = tessary({"--transcribe", m_clip, "--analyse"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    const QJsonObject draft = result.value("draft").toObject();
    QCOMPARE(draft.value("intent").toString(), QStringLiteral("create_task"));
    QCOMPARE(draft.value("client").toString(), QStringLiteral("Dupont"));
    QFile input(m_home.filePath("claude-input"));
    QVERIFY(input.open(QIODevice::ReadOnly));
    // The tool must receive exactly the sentence that the command prints, with no prompt or
    // newline added on standard input.
    QCOMPARE(QString::fromUtf8(input.readAll()), result.value("transcript").toString());

    // Without the tool: the transcript, and the error the app would show.
    QFile::remove(m_home.filePath(".local/bin/claude"));
    const Run missing = tessary({"--transcribe", m_clip, "--analyse"});
    QCOMPARE(missing.exitCode, 1);
    // The run failed, yet standard output is still valid JSON: it carries the transcript beside
    // the error, and the error is repeated on standard error.
    const QJsonObject partial = QJsonDocument::fromJson(missing.out).object();
    QVERIFY(!partial.value("transcript").toString().isEmpty());
    QCOMPARE(partial.value("error").toString(),
             QStringLiteral("Claude Code est introuvable (cherché dans ~/.local/bin, ~/.claude/local, /opt/homebrew/bin, "
                            "/usr/local/bin et les dossiers du PATH). Installe-le, lance « claude » une fois dans un "
                            "terminal et connecte-toi avec « /login »."));
    QVERIFY(missing.err.contains("Claude Code est introuvable"));
}

// Also creates the files its rows name. Qt Test calls it before the first row runs, so they exist
// by then.
void CliTest::refusesWhatItCannotRead_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // This source file serves as a file that exists but is no WAV.
    const QString notWav = QFINDTESTDATA("tst_cli.cpp");
    QTest::newRow("missing file") << QStringList{"--transcribe", "/nonexistent/a.wav"} << 1
                                  << "Fichier introuvable : /nonexistent/a.wav";
    QTest::newRow("not a WAV file") << QStringList{"--transcribe", notWav} << 1
                                    << "Le fichier " + notWav + " n’est pas un fichier WAV lisible.";
    // Files the engine would refuse, refused from their header.
    const QString slow = m_home.filePath("1hz.wav"), endless = m_home.filePath("endless.wav");
    writeWav(slow, 1, 200, QByteArray(200, '\1'));
    // 7201 seconds is one second over two hours. At 16000 samples of 2 bytes that makes
    // 230,432,000 bytes, of which only 200 are written.
    writeWav(endless, 16000, 7201LL * 16000 * 2, QByteArray(200, '\1'));
    // Lengthens the file to the size its header declares, so the duration is the reason for the
    // refusal and not a truncated file.
    QVERIFY(QFile(endless).resize(44 + 7201LL * 16000 * 2));
    QTest::newRow("1 Hz") << QStringList{"--transcribe", slow} << 1
                          << "Fréquence d'échantillonnage non prise en charge (1 Hz).";
    QTest::newRow("over two hours") << QStringList{"--transcribe", endless} << 1
                                    << "Ce fichier est trop long (plus de 2 heures).";
    QTest::newRow("toggle, nothing running") << QStringList{"--toggle"} << 1 << "Tessary n’est pas lancé";
    QTest::newRow("cancel, nothing running") << QStringList{"--cancel"} << 1 << "Tessary n’est pas lancé";
    // A wrong command line exits with 2, whereas a valid command that cannot be carried out exits
    // with 1.
    QTest::newRow("unknown option") << QStringList{"--toggle", "--bogus"} << 2 << "Option inconnue : bogus";
}

void CliTest::refusesWhatItCannotRead()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const Run run = tessary(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    // A refusal leaves standard output empty, so a caller reading JSON there never receives an
    // error text in its place.
    QCOMPARE(run.out, QByteArray());
}

// A valid header declaring 2 GiB of samples (a sparse file): refused at once
// from the header, with little memory, and nothing written.
void CliTest::hugeFileRefusedFromItsHeader()
{
    const QString huge = m_home.filePath("huge.wav");
    // 0x7FFFFFD0 is 2,147,483,600 bytes, about 18.6 hours at 32,000 bytes a second. Adding 36 for
    // the RIFF size still fits in 32 bits.
    writeWav(huge, 16000, 0x7FFFFFD0, QByteArray(1000, '\1'));
    QVERIFY(QFile(huge).resize(44 + 0x7FFFFFD0LL));

    // Spawned by hand to read the child's own peak memory (wait4).
    const QByteArray program = QFile::encodeName(m_command.executable()), option = "--transcribe",
                     file = QFile::encodeName(huge), errors = QFile::encodeName(m_home.filePath("huge.err"));
    // The array points into the byte arrays above, which must live until the spawn. The casts only
    // satisfy the signature: posix_spawn does not modify the strings.
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(option.constData()),
                    const_cast<char *>(file.constData()), nullptr};
    QList<QByteArray> variables;
    for (const QString &variable : m_command.environment().toStringList())
        variables << variable.toLocal8Bit();
    // Holds pointers into variables, so that list must stay unchanged from here until the spawn.
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    // The null pointer marks the end of the environment; without it the spawn would read past the
    // array.
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Standard error goes to a file rather than a pipe, so the child cannot block on a full pipe
    // while the test sits in wait4.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, and does not search
    // the PATH, so argv[0] has to be a path.
    QCOMPARE(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. getrusage for children would give the largest of
    // those already waited for, which includes sox and the earlier runs.
    QCOMPARE(::wait4(pid, &status, 0, &usage), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 1);
    QFile err(m_home.filePath("huge.err"));
    QVERIFY(err.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(err.readAll()).trimmed(), QStringLiteral("Ce fichier est trop long (plus de 2 heures)."));
    qInfo("peak memory: %ld kB", usage.ru_maxrss);
    // Linux counts ru_maxrss in kB, so the limit is 50 MiB, far below the 2 GiB that reading the
    // samples into memory would take.
    QVERIFY2(usage.ru_maxrss < 50 * 1024, qPrintable(QString::number(usage.ru_maxrss)));
    QCOMPARE(QDir(m_home.filePath("XDG_RUNTIME_DIR/tessary-audio")).entryList(QDir::Files), QStringList());
    QFile::remove(huge);
}

// An instance that does not understand a command says why; the command
// exits 1 with that reason in French.
void CliTest::refusedCommandExitsWithTheReason()
{
    const QByteArray path = QFile::encodeName(m_home.filePath("XDG_RUNTIME_DIR/ai.zarvik.tessary.dev.instance"));
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed first, so that the path copied in without its terminator still ends in a zero byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ::unlink(path.constData());
    // bind fails when the path already exists, which is why any leftover socket file is unlinked
    // just before.
    QCOMPARE(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening starts before the command is run, so its connection is queued even if the thread
    // has not reached accept yet.
    QCOMPARE(::listen(server, 4), 0);
    QByteArray received;
    // A thread is needed because tessary() blocks this one until the command ends, and the command
    // waits for the reply.
    std::thread instance([&] {
        const int client = ::accept(server, nullptr, nullptr);
        char buffer[512];
        // A stream may deliver the line in pieces, so reading goes on until the newline, or until
        // the end or an error.
        while (!received.contains('\n')) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received.append(buffer, n);
        }
        const QByteArray reply = "{\"ok\":false,\"error\":\"commande inconnue : toggle.\"}\n";
        [[maybe_unused]] const ssize_t written = ::write(client, reply.constData(), size_t(reply.size()));
        ::close(client);
    });
    const Run run = tessary({"--toggle"});
    // The join must come before received is read below: until then the thread may still be
    // appending to it.
    instance.join();
    ::close(server);
    ::unlink(path.constData());
    // Fixes the exact line the command sends to an instance: one JSON object and a newline.
    QCOMPARE(received, QByteArray("{\"command\":\"toggle\"}\n"));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(QString::fromUtf8(run.err).trimmed(),
             QStringLiteral("Tessary a refusé « tessary --toggle » : commande inconnue : toggle."));
}

void CliTest::analysisFailureIsLoggedWithoutTheTranscript()
{
    writeClaude(R"({"type":"result","is_error":true,"result":"Invalid API key · Please run /login"})");
    const Run run = tessary({"--transcribe", m_clip, "--analyse"});
    QCOMPARE(run.exitCode, 1);
    const QString transcript = QJsonDocument::fromJson(run.out).object().value("transcript").toString();
    // Guards the loop below: with an empty transcript it would have no word to look for and would
    // pass for nothing.
    QVERIFY(transcript.contains("leisure"));

    QFile log(m_home.filePath("XDG_STATE_HOME/tessary/tessary.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The mask keeps the owner, group and other digits of Qt's flags and drops the 0x0700 one,
    // which describes the current user. What remains must be read and write for the owner, that is
    // mode 0600.
    QCOMPARE(log.permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY2(text.contains(" analyse : l’outil a signalé une erreur : Invalid API key · Please run /login\n"),
             qPrintable(text));
    for (const QString &word : transcript.split(' ', Qt::SkipEmptyParts)) {
        if (word.size() > 4) // long words only: short ones may be in any message
            QVERIFY2(!text.contains(word), qPrintable(word));
    }
}

// The documented French configuration, its recogniser replaced by a stand-in
// that checks what it is given and answers a fixed sentence.
void CliTest::userEngineConfigurationReplacesTheShippedOne()
{
    QFile example(qEnvironmentVariable("TESSARY_SOURCE_DIR") + "/app/resources/engine-command-fr.example.json");
    QVERIFY(example.open(QIODevice::ReadOnly));
    QJsonObject configuration = QJsonDocument::fromJson(example.readAll()).object();
    QJsonObject command = configuration.value("command").toObject();
    QJsonArray arguments = command.value("arguments").toArray();
    QVERIFY(arguments.contains("fr") && arguments.contains("{wav}"));

    const QString standIn = m_home.filePath("recogniser");
    QFile script(standIn);
    // In the script below, od reads the four bytes at offset 24 of the WAV header, its sample
    // rate. Exit codes 3 and 4 tell a wrong language from a wrong rate.
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Answers only when asked for French with a 16 kHz WAV file.
    script.write("#!/bin/sh\nlanguage=; wav=\n"
                 "while [ $# -gt 0 ]; do case $1 in --language) language=$2;; --file) wav=$2;; esac; shift; done\n"
                 "[ \"$language\" = fr ] || exit 3\n"
                 "[ \"$(od -An -t u4 -j 24 -N 4 \"$wav\" | tr -d ' ')\" = 16000 ] || exit 4\n"
                 "echo \"Rappelle-moi d’appeler Dupont vendredi.\"\n");
    // Closing flushes the text, and Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The first argument is the program to run; the others stay as the example has them, apart
    // from the model.
    arguments[0] = standIn;
    // The model must exist (the engine checks it at launch): a stand-in too.
    const qsizetype model = arguments.toVariantList().indexOf(QStringLiteral("--model")) + 1;
    // indexOf gives -1 when the option is missing, which the added 1 turns into 0 and this check
    // refuses. Found at 3, it gives 4, the place of the option's value.
    QVERIFY(model > 0);
    const QString modelFile = m_home.filePath("ggml-small.bin");
    // Opening for writing is enough to create the file, which stays empty.
    QFile(modelFile).open(QIODevice::WriteOnly);
    arguments[model] = modelFile;
    // Qt's JSON values are copies, so the changed arguments go back into the command, and the
    // command into the configuration; otherwise the edits would be lost.
    command.insert("arguments", arguments);
    configuration.insert("command", command);

    const QString userFile = m_home.filePath("XDG_CONFIG_HOME/tessary/engine.json");
    QDir().mkpath(QFileInfo(userFile).path());
    QFile user(userFile);
    QVERIFY(user.open(QIODevice::WriteOnly));
    user.write(QJsonDocument(configuration).toJson());
    user.close();

    const Run run = tessary({"--transcribe", m_clip});
    // Removed before the checks, since a failing one returns at once and would leave this engine
    // configuration to the tests that follow.
    QFile::remove(userFile);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(QJsonDocument::fromJson(run.out).object().value("transcript").toString(),
             QStringLiteral("Rappelle-moi d’appeler Dupont vendredi."));
}

// Follows one configuration error to its three places: a general sentence for the user, the
// precise reason in the engine's log, and that reason again in the application's log.
void CliTest::brokenUserEngineConfigurationIsReported()
{
    const QString userFile = m_home.filePath("XDG_CONFIG_HOME/tessary/engine.json");
    QDir().mkpath(QFileInfo(userFile).path());
    QFile user(userFile);
    QVERIFY(user.open(QIODevice::WriteOnly));
    user.write(R"({"backend": "kaldi"})");
    user.close();

    const Run run = tessary({"--transcribe", m_clip});
    QFile::remove(userFile);
    // The engine stays up and says why it cannot transcribe; no relaunch.
    const QString logFile = m_home.filePath("XDG_STATE_HOME/tessary/tessary.log");
    const QByteArray said = "Le moteur de transcription ne peut pas transcrire : sa configuration n’est pas "
                            "utilisable. La raison est écrite dans tessary.log.";
    QCOMPARE(run.exitCode, 1);
    // The user's message points to the log and must not show the offending value itself.
    QVERIFY2(run.err.contains(said) && !run.err.contains("kaldi"), run.err.constData());
    QFile engineLog(m_home.filePath("XDG_STATE_HOME/tessary/moteur.log"));
    QVERIFY(engineLog.open(QIODevice::ReadOnly));
    const QByteArray reason = engineLog.readAll();
    // The reason names the file as well as the value, so that it can be found and corrected.
    QVERIFY2(reason.contains(userFile.toUtf8() + ": unknown backend \"kaldi\""), reason.constData());
    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains(" moteur : le moteur de transcription ne peut pas transcrire : configuration: "
                                   + userFile.toUtf8() + ": unknown backend \"kaldi\""));
}

// A FIFO in place of the user's engine.json neither holds the start nor
// reaches the engine: the shipped configuration is used, and the log says why.
void CliTest::nonRegularUserEngineConfigurationIsIgnored()
{
    const QString userFile = m_home.filePath("XDG_CONFIG_HOME/tessary/engine.json");
    QDir().mkpath(QFileInfo(userFile).path());
    // Opening a FIFO for reading blocks until a writer appears, so a start that simply opened it
    // would hang. mkfifo also fails if the path exists, so this relies on the previous tests
    // having removed their engine.json.
    QCOMPARE(::mkfifo(QFile::encodeName(userFile).constData(), 0600), 0);
    const Run run = tessary({"--transcribe", m_clip});
    QFile::remove(userFile);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The real words of the clip show that the shipped recogniser did the work.
    QVERIFY(QJsonDocument::fromJson(run.out).object().value("transcript").toString().contains("leisure"));
    QFile log(m_home.filePath("XDG_STATE_HOME/tessary/tessary.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll()).contains(userFile + QStringLiteral(" n’est pas un fichier ordinaire")));
}

// Installed under a prefix of its own (and staged under DESTDIR), the
// application finds its engine and resources from where it lies.
void CliTest::installedElsewhereTranscribes()
{
    QTemporaryDir root;
    // The space in the prefix is there to exercise quoting, both in the desktop entry and in the
    // paths the application derives.
    const QString prefix = "/opt/tessary test";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // DESTDIR is put in front of the prefix at install time, so the files land in the temporary
    // folder followed by /opt/tessary test, and nothing is written to the real /opt.
    environment.insert("DESTDIR", root.path());
    QProcess install;
    install.setProcessEnvironment(environment);
    install.start("cmake", {"--install", qEnvironmentVariable("TESSARY_BUILD_DIR"), "--prefix", prefix});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    const QString installed = root.path() + prefix;

    // Info.json names the installed files relative to its own folder.
    QFile infoFile(installed + "/share/tessary/Info.json");
    QVERIFY(infoFile.open(QIODevice::ReadOnly));
    const QJsonObject info = QJsonDocument::fromJson(infoFile.readAll()).object();
    // Taken from share/tessary, two levels up lead to the prefix, then down to
    // libexec/tessary/tessary-engine, the file checked just below.
    QCOMPARE(info.value("TessaryEngineExecutable").toString(), QStringLiteral("../../libexec/tessary/tessary-engine"));
    QCOMPARE(info.value("TessaryEngineConfiguration").toString(), QStringLiteral("engine.json"));
    QVERIFY(QFileInfo(installed + "/libexec/tessary/tessary-engine").isExecutable());
    QVERIFY(QFileInfo(installed + "/share/tessary/engine-command-fr.example.json").isFile());

    // The desktop entry runs the executable of that prefix.
    const QString identifier = info.value("TessaryApplicationId").toString();
    const QString desktop = installed + "/share/applications/" + identifier + ".desktop";
    QFile entry(desktop);
    QVERIFY2(entry.open(QIODevice::ReadOnly), qPrintable(desktop));
    const QByteArray text = entry.readAll();
    // The entry names the final prefix without the staging folder, and quotes the path because of
    // its space.
    QVERIFY2(text.contains("\nExec=\"" + prefix.toUtf8() + "/bin/tessary\" %u\n"), text.constData());
    QVERIFY(text.contains("MimeType=x-scheme-handler/" + info.value("TessaryCallbackScheme").toString().toUtf8() + ";"));
    QVERIFY(text.contains("\nIcon=tessary\n"));
    QVERIFY(text.contains("\nComment[en]=Voice dictation: text or tasks\n"));
    for (const int side : {48, 64, 128, 256, 512}) {
        const QString icon = installed + QStringLiteral("/share/icons/hicolor/%1x%1/apps/tessary.png").arg(side);
        QFile png(icon);
        // The first eight bytes are the fixed PNG signature, so an empty file or another format
        // under this name fails.
        QVERIFY2(png.open(QIODevice::ReadOnly) && png.read(8) == "\x89PNG\r\n\x1a\n", qPrintable(icon));
    }
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        QCOMPARE(QProcess::execute("desktop-file-validate", {desktop}), 0);

    // The installed executable, run from its staged place, transcribes.
    const QString binary = installed + "/bin/tessary";
    // The staged binary runs in the same private home as the built one; only the executable
    // differs.
    const Run run = tessary({"--transcribe", m_clip}, binary);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(QJsonDocument::fromJson(run.out).object().value("transcript").toString().contains("leisure"));

    // Without its engine it says how to mend an installation.
    QVERIFY(QFile::remove(installed + "/libexec/tessary/tessary-engine"));
    // With the staged engine gone, the run must fail rather than fall back on the engine of the
    // build folder.
    const Run broken = tessary({"--transcribe", m_clip}, binary);
    QCOMPARE(broken.exitCode, 1);
    QVERIFY2(broken.err.contains("Le moteur de transcription est introuvable. Réinstalle Tessary."),
             broken.err.constData());
}

// `tessary --history` reads the store itself: nothing is created when there
// is none, and while the instance keeps adding entries each run prints a
// whole, newer state, newest first.
void CliTest::historyIsReadWhileTheInstanceWrites()
{
    const QString store = m_command.xdgFolder("XDG_STATE_HOME") + "/tessary/historique.sqlite3";
    // Earlier runs may have created a store; the first part needs it absent, to show that reading
    // prints an empty array and creates nothing.
    QFile::remove(store);
    Run run = tessary({"--history"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(run.out).array(), QJsonArray());
    QVERIFY(!QFileInfo::exists(store));

    std::atomic<bool> stop = false;
    std::atomic<int> written = 0;
    // The store is opened, used and closed inside this thread, while the test reads the same file
    // through separate processes.
    std::thread writer([&] {
        Tessary::HistoryStore history(store);
        while (!stop) {
            Tessary::HistoryEntry entry;
            // The parity of the count alternates the kinds: entry 0 is a dictation, entry 1 a
            // task.
            entry.kind = written % 2 ? Tessary::HistoryEntry::Kind::task : Tessary::HistoryEntry::Kind::dictation;
            // The 3000 accented letters take 6000 bytes in UTF-8, so an entry read incompletely
            // would miss the ending that is checked below.
            entry.text = QStringLiteral("entrée %1 ").arg(written.load()) + QString(3000, u'é');
            entry.transcript = entry.text;
            if (entry.kind == Tessary::HistoryEntry::Kind::task)
                entry.draft = Tessary::TaskDraft::plainTask(entry.text);
            // Counts only successful additions; after a failure the loop tries again with the same
            // number.
            if (history.add(entry) > 0)
                ++written;
        }
    });
    // Faults are collected instead of checked on the spot: a failing QVERIFY would return with the
    // thread still joinable, and destroying it in that state ends the whole program.
    QStringList faults;
    qsizetype seen = 0;
    for (int i = 0; i < 12 && faults.isEmpty(); ++i) {
        run = tessary({"--history"});
        QJsonParseError error;
        const QJsonArray entries = QJsonDocument::fromJson(run.out, &error).array();
        if (run.exitCode != 0 || error.error != QJsonParseError::NoError)
            faults << QStringLiteral("run %1: exit %2, %3").arg(i).arg(run.exitCode).arg(error.errorString());
        // Entries are only being added, so a later run must never show fewer than the one before.
        if (entries.size() < seen)
            faults << QStringLiteral("run %1: %2 entries after %3").arg(i).arg(entries.size()).arg(seen);
        seen = entries.size();
        // Invalid at first, so the newest entry has nothing to be compared with. After that a date
        // may equal the one before it but not exceed it.
        QDateTime newer;
        for (const QJsonValue &value : entries) {
            const QJsonObject entry = value.toObject();
            const QDateTime date = QDateTime::fromString(entry.value("date").toString(), Qt::ISODate);
            const QString text = entry.value("text").toString();
            if (!date.isValid() || (newer.isValid() && date > newer) || !text.endsWith(QString(3000, u'é'))
                || entry.value("transcript").toString() != text
                || (entry.value("kind").toString() == "task") != entry.contains("task"))
                faults << QStringLiteral("run %1: entry %2").arg(i).arg(entry.value("id").toInt());
            newer = date;
        }
    }
    stop = true;
    writer.join();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    QVERIFY(seen > 0);
    // More entries written than the last run saw means that the writer was still adding after that
    // reading, so the runs did overlap the writing.
    QVERIFY(written > seen);
}

using Variables = QList<std::pair<QString, QString>>;

void CliTest::speaksTheDesktopLanguage_data()
{
    QTest::addColumn<Variables>("variables");
    QTest::addColumn<QStringList>("help");  // lines --help writes
    QTest::addColumn<QString>("error");     // what a wrong command line says
    const QStringList french{"Utilisation :", "  tessary --toggle                démarre ou arrête une dictée dans Tessary lancé"};
    const QStringList english{"Usage:", "  tessary --toggle                starts or stops a dictation in the running Tessary"};
    const QString frenchError = "Les options --toggle, --cancel, --quit, --transcribe, --history, --models et "
                                "--download-model s’excluent.";
    const QString englishError = "The options --toggle, --cancel, --quit, --transcribe, --history, --models and "
                                 "--download-model cannot be combined.";
    QTest::newRow("French locale") << Variables{{"LANG", "fr_FR.UTF-8"}} << french << frenchError;
    QTest::newRow("English locale") << Variables{{"LANG", "en_US.UTF-8"}} << english << englishError;
    // LANGUAGE is a list in order of preference: en_GB comes first and wins over the French LANG.
    QTest::newRow("LANGUAGE first") << Variables{{"LANGUAGE", "en_GB:fr"}, {"LANG", "fr_FR.UTF-8"}} << english
                                    << englishError;
    // With the C locale LANGUAGE is ignored, as gettext does, and the result is French, the
    // language used when no other applies.
    QTest::newRow("C locale") << Variables{{"LANGUAGE", "en"}, {"LC_ALL", "C.UTF-8"}} << french << frenchError;
    QTest::newRow("other language") << Variables{{"LC_MESSAGES", "de_DE.UTF-8"}} << french << frenchError;
}

void CliTest::speaksTheDesktopLanguage()
{
    // The alias is needed here: the comma inside the pair's type would split it into two arguments
    // of the QFETCH macro.
    QFETCH(Variables, variables);
    QFETCH(QStringList, help);
    QFETCH(QString, error);
    QProcessEnvironment environment = m_command.environment();
    // Clears the four variables first, so that a row depends on its own values and not on the
    // locale of whoever runs the tests.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        environment.remove(QString::fromLatin1(name));
    for (const auto &[name, value] : variables)
        environment.insert(name, value);
    // Starts the process directly because each row needs an environment of its own. Standard
    // output comes first in the joined text, followed by standard error.
    const auto run = [&](const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(m_command.executable(), arguments);
        process.waitForFinished(60000);
        return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()
                                                               + process.readAllStandardError())};
    };
    const auto [helpExit, helpText] = run({"--help"});
    QCOMPARE(helpExit, 0);
    const QStringList lines = helpText.split(u'\n');
    QCOMPARE(lines.first(), help.first());
    QVERIFY2(lines.contains(help.at(1)), qPrintable(helpText));
    // Two options that exclude each other make a wrong command line, hence exit code 2.
    const auto [errorExit, errorText] = run({"--toggle", "--quit"});
    QCOMPARE(errorExit, 2);
    // The usage text must follow the error on the very next line, in the same language.
    QVERIFY2(errorText.startsWith(error + u'\n' + help.first()), qPrintable(errorText));
}

// Six minutes of audio and a recogniser that takes 32 s (within its own
// 60 s time-out): the command waits for it instead of giving up at the 30 s
// a dictation's short files get (those count from the request, before the
// recogniser even starts). The run starts with the test case and is checked
// last, the other tests running meanwhile.
void CliTest::startLongFileRun()
{
    const TessaryTest::PrivateHome &home = m_longFileCommand.home();
    const QString input = home.filePath("six-minutes.wav");
    QProcess sox;
    sox.start("sox", {"-n", "-r", "16000", "-c", "1", "-b", "16", input, "synth", "360", "sine", "300", "vol", "0.1"});
    QVERIFY(sox.waitForFinished(60000) && sox.exitCode() == 0);
    const QString standIn = home.filePath("slow-recogniser");
    QFile script(standIn);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nsleep 32\necho \"six minutes\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString userFile = home.filePath("XDG_CONFIG_HOME/tessary/engine.json");
    QDir().mkpath(QFileInfo(userFile).path());
    QFile user(userFile);
    QVERIFY(user.open(QIODevice::WriteOnly));
    // The script's path replaces %1 now, while {wav} is left for the engine to fill in with the
    // audio file.
    user.write(QStringLiteral(R"({"backend":"command","command":{"arguments":["%1","{wav}"],"timeoutSeconds":60}})")
                   .arg(standIn)
                   .toUtf8());
    user.close();
    // The environment must be set before the start, as a running child keeps the one it was given.
    m_longFileRun.setProcessEnvironment(m_longFileCommand.environment());
    // Returns without waiting; the process lives in a member so that it outlasts this function.
    m_longFileRun.start(m_longFileCommand.executable(), {"--transcribe", input});
}

void CliTest::longFileWaitsAsLongAsTheEngineMayNeed()
{
    // It may have ended while the other cases' runs handled events.
    QTRY_VERIFY_WITH_TIMEOUT(m_longFileRun.state() == QProcess::NotRunning, 120000);
    // The exit status is tested as well, because an exit code means nothing after a crash. On
    // failure the child's own error text is shown.
    QVERIFY2(m_longFileRun.exitStatus() == QProcess::NormalExit && m_longFileRun.exitCode() == 0,
             m_longFileRun.readAllStandardError().constData());
    QCOMPARE(QJsonDocument::fromJson(m_longFileRun.readAllStandardOutput()).object().value("transcript").toString(),
             QStringLiteral("six minutes"));
}

// Creates a QCoreApplication, so the test program itself needs no display either.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
