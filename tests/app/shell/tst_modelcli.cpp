/*
 * Runs an installed copy of the program with --models, --download-model and --transcribe, and
 * judges it by its exit code, its two output streams and the files it leaves. One copy is
 * installed for the whole run, with a script as its engine, and init() clears models, preferences
 * and the launch record before each row. A test writes what it needs into the private home, calls
 * tessary(), then reads the answer. The hub lives in this process, so it can answer while the
 * command runs.
 */
#include "EndToEnd.h"
#include "LoopbackHttpServer.h"
#include "PrivateHome.h"
#include "TessaryCommand.h"

#include "models/ModelCatalogue.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QtEndian>

using namespace Tessary;
using namespace TessaryTest;

namespace {

// Builds a model file that has a header and no weights. The vocabulary decides the languages shown
// in the list: 51865 gives 99 languages, 51864 gives English.
QByteArray whisperHeader(qint32 vocabulary, qint32 audioLayers)
{
    QByteArray bytes(48, '\0');
    const qint32 words[12] = {0x67676d6c, vocabulary, 1500, 384, 6, audioLayers, 448, 384, 6, audioLayers, 80, 7};
    // Each number takes four bytes in little-endian order whatever the machine: the vocabulary
    // lands at offset 4 and the last number at 44, which fills the 48 bytes exactly.
    for (int i = 0; i < 12; ++i)
        qToLittleEndian(words[i], bytes.data() + 4 * i);
    return bytes;
}

// Creates the parent folders and replaces earlier content. A failed open marks the test as failed
// but returns from this function alone, so the caller carries on to its next line.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// The speech models' command line, run as a user would: the list, the
// download (against a loopback hub), and the transcription of several files
// on one engine with the language and the model asked for. The engine is a
// stand-in that says what it was asked (tests/app/shell/standin_whisper_engine.py).
class ModelCliTest : public QObject {
    Q_OBJECT

    using Run = Tessary::Testing::TessaryCommand::Run;

    // Runs the installed copy with the loopback hub and the launches' file;
    // this process's events are handled meanwhile, so the hub answers.
    Run tessary(const QStringList &arguments, QProcessEnvironment extra = {})
    {
        // Inserted after the caller's variables, so these two win if a test passes the same names.
        extra.insert(QStringLiteral("HF_ENDPOINT"), m_hub.baseUrl().toString());
        extra.insert(QStringLiteral("TESSARY_STANDIN_LAUNCHES"), m_home.filePath("launches"));
        return m_command.run(arguments, false, m_executable, extra);
    }

    QString models() const { return m_home.filePath("XDG_DATA_HOME/tessary/models"); }

    Tessary::Testing::TessaryCommand m_command;
    // Refers to the home owned by m_command, which therefore has to be declared first, as members
    // are initialised in that order.
    const PrivateHome &m_home = m_command.home();
    LoopbackHttpServer m_hub;
    QString m_executable;

private Q_SLOTS:
    void initTestCase()
    {
        QVariantMap info = EndToEnd::buildInfo({"ai.zarvik.tessary.models", "tessary-models", QUrl("http://127.0.0.1:9")});
        // The engine's path must be in the settings before install() is given them.
        info.insert("TessaryEngineExecutable", QFINDTESTDATA("standin_whisper_engine.py"));
        m_executable = EndToEnd::install(m_home, info);
        // A failure here makes Qt Test skip all the tests, which could not run without the
        // installed copy.
        QVERIFY(!m_executable.isEmpty());
    }

    // Qt Test calls this before every row too. Without it a model, a preferred language or a
    // launch line from one row would change the answers of the next.
    void init()
    {
        QDir(models()).removeRecursively();
        QFile::remove(m_home.filePath("XDG_CONFIG_HOME/tessary/defaults.json"));
        QFile::remove(m_home.filePath("launches"));
        m_hub.responder = {};
    }

    // One line per model, its name first; the views' words in the desktop's language.
    void listsTheModels_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("lines");
        // The catalogue's models come first in a fixed order, then the file it does not know,
        // under its own file name. <size> is filled in by the test.
        QTest::newRow("French desktop") << "fr_FR.UTF-8"
                                        << QStringList{"tiny\t44 Mo\t99 langues\tnon installé",
                                                       "base\t<size>\t99 langues\tinstallé, utilisé",
                                                       "small\t260 Mo\t99 langues\tnon installé\trecommandé",
                                                       "medium\t820 Mo\t99 langues\tnon installé",
                                                       "mine.bin\t<size>\tanglais\tinstallé"};
        QTest::newRow("English desktop") << "en_GB.UTF-8"
                                         << QStringList{"tiny\t44 MB\t99 languages\tnot installed",
                                                        "base\t<size>\t99 languages\tinstalled, in use",
                                                        "small\t260 MB\t99 languages\tnot installed\trecommended",
                                                        "medium\t820 MB\t99 languages\tnot installed",
                                                        "mine.bin\t<size>\tEnglish\tinstalled"};
    }

    void listsTheModels()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, lines);
        // The file name ties this model to the catalogue's "base". Being installed, it is the one
        // in use, although "small" is recommended.
        writeFile(models() + "/ggml-base-q8_0.bin", whisperHeader(51865, 6));
        writeFile(models() + "/mine.bin", whisperHeader(51864, 4));
        QProcessEnvironment environment;
        // LC_ALL and LC_MESSAGES take precedence over LANG, so all three are set, or the machine's
        // own language could win. LANGUAGE gets the first two letters, "fr" from "fr_FR.UTF-8".
        for (const char *name : {"LANG", "LC_ALL", "LC_MESSAGES"})
            environment.insert(name, lang);
        environment.insert("LANGUAGE", lang.left(2));
        const Run run = tessary({"--models"}, environment);
        QCOMPARE(run.exitCode, 0);
        // The files are 48 bytes long, which rounds to zero megabytes.
        const QString size = lang.startsWith("fr") ? "0 Mo" : "0 MB";
        lines.replaceInStrings("<size>", size);
        // Comparing the whole lists checks the order and the number of lines as well as their
        // text.
        QCOMPARE(QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts), lines);
    }

    // A model installed and whole is left alone: its path, nothing asked of the hub.
    void downloadOfAnInstalledModelDoesNothing()
    {
        // The command below names no model, and the path it prints shows that it settles on
        // "small".
        writeFile(models() + "/ggml-small-q8_0.bin", whisperHeader(51865, 12));
        const Run run = tessary({"--download-model"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), (models() + "/ggml-small-q8_0.bin").toUtf8());
        QVERIFY(m_hub.requests().isEmpty());
    }

    // A failed download says why in French on standard error and exits 1;
    // its progress came before.
    void downloadFailuresAreSaid_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("not on the hub") << 404 << "Le serveur des modèles ne propose pas ce modèle.";
        // The reply succeeds, but its body is not what the download expects, and that is reported
        // as a corrupt file.
        QTest::newRow("corrupt file") << 200 << "Fichier corrompu : le téléchargement a été annulé.";
    }

    void downloadFailuresAreSaid()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        // The status is copied into the function, which stays in the hub after this row's
        // variables are gone, until init() clears it.
        m_hub.responder = [status](const RecordedRequest &) { return CannedResponse{status, "{\"not\": \"it\"}"}; };
        const Run run = tessary({"--download-model", "base"});
        QCOMPARE(run.exitCode, 1);
        const QStringList err = QString::fromUtf8(run.err).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(err.last(), message);
        // Progress and the final message share standard error, so the first line is the progress
        // at 0 % and the last one the reason.
        QVERIFY2(err.first().startsWith("base : 0 % · 0 Mo sur 290 Mo"), run.err.constData());
        // The address names a fixed revision rather than a branch, so what is downloaded does not
        // change when the hub's copy does.
        QCOMPARE(m_hub.requests().first().target,
                 QByteArray("/openai/whisper-base/resolve/e37978b90ca9030d5170a5c07aadb050351a65bb/config.json"));
        // A failed download must leave no partial file, which could later pass for a model.
        QVERIFY(QDir(models()).entryList(QDir::Files).isEmpty());

        const Run unknown = tessary({"--download-model", "huge"});
        QCOMPARE(unknown.exitCode, 1);
        QCOMPARE(unknown.err.trimmed(), QByteArray("Modèle inconnu : huge (les modèles : tiny, base, small, medium)."));
    }

    // Several files on one engine, in order; each request carries the
    // language asked for (else the preference) and the user's words.
    void transcribesSeveralFilesOnOneEngine()
    {
        writeFile(models() + "/ggml-small-q8_0.bin", whisperHeader(51865, 12));
        writeFile(models() + "/ggml-base-q8_0.bin", whisperHeader(51865, 6));
        // The preference says "fr" while the first command asks for "en", so the answers show
        // which of the two wins.
        writeFile(m_home.filePath("XDG_CONFIG_HOME/tessary/defaults.json"),
                  R"({"speechLanguage": "fr", "vocabulary": ["Dupont", "Acme"]})");
        QVERIFY(EndToEnd::writeSpeech(m_home.filePath("a.wav")));
        QVERIFY(EndToEnd::writeSpeech(m_home.filePath("b.wav")));

        // The missing file sits in the middle, so the test shows that its error takes its own
        // place in the output and that the file after it is still transcribed.
        const Run run = tessary({"--transcribe", m_home.filePath("a.wav"), m_home.filePath("missing.wav"),
                                 m_home.filePath("b.wav"), "--language", "en"});
        QCOMPARE(run.exitCode, 1); // the missing file
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        // The engine returns the request it got as JSON text in place of a transcript, so the line
        // is parsed once for the result and once more for the text inside it.
        const auto asked = [](const QByteArray &line) {
            return QJsonDocument::fromJson(
                       QJsonDocument::fromJson(line).object().value("transcript").toString().toUtf8())
                .object();
        };
        QCOMPARE(asked(lines[0]).value("model"), QJsonValue("small"));
        QCOMPARE(asked(lines[0]).value("language"), QJsonValue("en"));
        // The vocabulary list reaches the engine as one string, joined with a comma and a space.
        QCOMPARE(asked(lines[0]).value("prompt"), QJsonValue("Dupont, Acme"));
        QVERIFY(QJsonDocument::fromJson(lines[1]).object().value("error").toString().startsWith("Fichier introuvable"));
        QCOMPARE(asked(lines[2]).value("language"), QJsonValue("en"));
        QFile launches(m_home.filePath("launches"));
        QVERIFY(launches.open(QIODevice::ReadOnly));
        // One line is recorded per launch. It is read before the next command, which starts the
        // engine again.
        QCOMPARE(launches.readAll().trimmed().split('\n').size(), 1);

        // Another installed model, and the preference's language.
        const Run base = tessary({"--transcribe", m_home.filePath("a.wav"), "--model", "base"});
        QCOMPARE(base.exitCode, 0);
        QCOMPARE(asked(base.out.trimmed()).value("model"), QJsonValue("base"));
        // No --language was given this time, so the preference applies.
        QCOMPARE(asked(base.out.trimmed()).value("language"), QJsonValue("fr"));

        // A model that is not installed is refused with the command that would install it; nothing
        // is downloaded on its own.
        const Run missing = tessary({"--transcribe", m_home.filePath("a.wav"), "--model", "medium"});
        QCOMPARE(missing.exitCode, 1);
        QCOMPARE(missing.err.trimmed(),
                 QByteArray("Le modèle medium n’est pas installé (tessary --download-model medium l’installe)."));
    }
};

QTEST_GUILESS_MAIN(ModelCliTest)
#include "tst_modelcli.moc"
