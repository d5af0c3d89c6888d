#include "TessaryCommand.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The `tessary` executable's command-line modes, run as a user would, with
// no display.
class CliTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void transcribesRecordedSpeech_data();
    void transcribesRecordedSpeech();
    void analysesWithTheTool();
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
    void installPlacesEverything();

private:
    using Run = Tessary::Testing::TessaryCommand::Run;
    Run tessary(const QStringList &arguments) { return m_command.run(arguments); }
    QString writeClaude(const QByteArray &answer);

    Tessary::Testing::TessaryCommand m_command;
    QTemporaryDir &m_home = m_command.home();
    QString m_clip;
};

void CliTest::initTestCase()
{
    QVERIFY(QFileInfo(m_command.executable()).isExecutable());
    m_clip = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";
    if (!QFileInfo::exists(m_clip))
        QSKIP("pocketsphinx-testdata is not installed");
}

QString CliTest::writeClaude(const QByteArray &answer)
{
    const QString path = m_home.filePath(".local/bin/claude");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\nprintf '%s' \"$2\" > \"$HOME/claude-input\"\ncat <<'EOF'\n" + answer + "\nEOF\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void CliTest::transcribesRecordedSpeech_data()
{
    QTest::addColumn<QStringList>("soxEffects");
    QTest::newRow("16 kHz mono as recorded") << QStringList{};
    QTest::newRow("44.1 kHz stereo float") << QStringList{"-e", "floating-point", "-b", "32", "-c", "2", "-r", "44100"};
}

void CliTest::transcribesRecordedSpeech()
{
    QFETCH(QStringList, soxEffects);
    QString input = m_clip;
    if (!soxEffects.isEmpty()) {
        input = m_home.filePath("converted.wav");
        QCOMPARE(QProcess::execute("sox", QStringList{"-R", m_clip} + soxEffects + QStringList{input}), 0);
    }
    const Run run = tessary({"--transcribe", input});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    const QString transcript = result.value("transcript").toString();
    QVERIFY2(transcript.contains("leisure") && transcript.contains("consider"), qPrintable(transcript));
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
    QCOMPARE(QString::fromUtf8(input.readAll()), result.value("transcript").toString());

    // Without the tool: the transcript, and the error the app would show.
    QFile::remove(m_home.filePath(".local/bin/claude"));
    const Run missing = tessary({"--transcribe", m_clip, "--analyse"});
    QCOMPARE(missing.exitCode, 1);
    const QJsonObject partial = QJsonDocument::fromJson(missing.out).object();
    QVERIFY(!partial.value("transcript").toString().isEmpty());
    QCOMPARE(partial.value("error").toString(),
             QStringLiteral("Claude Code est introuvable. Installe-le et lance « claude auth login »."));
    QVERIFY(missing.err.contains("Claude Code est introuvable"));
}

void CliTest::refusesWhatItCannotRead_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString notWav = QFINDTESTDATA("tst_cli.cpp");
    QTest::newRow("missing file") << QStringList{"--transcribe", "/nonexistent/a.wav"} << 1
                                  << "Fichier introuvable : /nonexistent/a.wav";
    QTest::newRow("not a WAV file") << QStringList{"--transcribe", notWav} << 1
                                    << "Le fichier " + notWav + " n’est pas un fichier WAV lisible.";
    QTest::newRow("toggle, nothing running") << QStringList{"--toggle"} << 1 << "Tessary n’est pas lancé";
    QTest::newRow("cancel, nothing running") << QStringList{"--cancel"} << 1 << "Tessary n’est pas lancé";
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
    QCOMPARE(run.out, QByteArray());
}

void CliTest::installPlacesEverything()
{
    QTemporaryDir root;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DESTDIR", root.path());
    QProcess install;
    install.setProcessEnvironment(environment);
    install.start("cmake", {"--install", qEnvironmentVariable("TESSARY_BUILD_DIR")});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

    QFile infoFile(qEnvironmentVariable("TESSARY_BUILD_DIR") + "/app/installed/Info.json");
    QVERIFY(infoFile.open(QIODevice::ReadOnly));
    const QJsonObject info = QJsonDocument::fromJson(infoFile.readAll()).object();
    const QString engine = info.value("TessarySidecarPython").toString();
    const QString configuration = info.value("TessarySidecarScript").toString();
    for (const QString &path : {engine, configuration}) {
        QVERIFY2(QFileInfo(root.path() + path).isFile(), qPrintable(path));
        QVERIFY2(!path.contains(qEnvironmentVariable("TESSARY_BUILD_DIR")), qPrintable(path));
    }
    QVERIFY(QFileInfo(root.path() + engine).isExecutable());
    const QString share = QFileInfo(configuration).absolutePath();
    QVERIFY(QFileInfo(root.path() + share + "/Info.json").isFile());
    const QString identifier = info.value("CFBundleIdentifier").toString();
    const QString desktop = root.path() + QFileInfo(share).absolutePath() + "/applications/" + identifier + ".desktop";
    QFile entry(desktop);
    QVERIFY2(entry.open(QIODevice::ReadOnly), qPrintable(desktop));
    const QByteArray text = entry.readAll();
    QVERIFY(text.contains("MimeType=x-scheme-handler/" + info.value("TessaryCallbackScheme").toString().toUtf8() + ";"));
    QVERIFY(text.contains(" %u\n"));
    QVERIFY(text.contains("\nIcon=tessary\n"));
    for (const int side : {48, 64, 128, 256, 512}) {
        const QString icon = root.path() + QFileInfo(share).absolutePath()
            + QStringLiteral("/icons/hicolor/%1x%1/apps/tessary.png").arg(side);
        QFile png(icon);
        QVERIFY2(png.open(QIODevice::ReadOnly) && png.read(8) == "\x89PNG\r\n\x1a\n", qPrintable(icon));
    }
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        QCOMPARE(QProcess::execute("desktop-file-validate", {desktop}), 0);
    const QString binary = root.path() + QFileInfo(share + "/../../bin/tessary").absoluteFilePath();
    QVERIFY2(QFileInfo(binary).isExecutable(), qPrintable(binary));
}

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
