#include "ClaudeFixture.h"
#include "FakeSleep.h"
#include "PrivateHome.h"

#include "analysis/AnalysisConstants.h"
#include "analysis/ClaudeParser.h"
#include "analysis/ClaudeParserError.h"
#include "analysis/ToolProcesses.h"
#include "analysis/ToolEnvironment.h"

#include <CoroutineTest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <ctime>
#include <memory>
#include <variant>

#include <sys/types.h>
#include <unistd.h>

using namespace Tessary;

namespace {

using Outcome = std::variant<TaskDraft, ClaudeParserError>;

const QString validEnvelope = QStringLiteral(
    R"({"type":"result","is_error":false,"result":"","structured_output":{"intent":"create_task","title":"Faire le proto Dupont","client":"Dupont","due_date":"2026-12-18","status":"in_progress","text":null}})");

TaskDraft validDraft()
{
    return TaskDraft{TaskIntent::createTask, QStringLiteral("Faire le proto Dupont"), QStringLiteral("Dupont"),
                     QStringLiteral("2026-12-18"), TaskStatus::inProgress, std::nullopt};
}

ClaudeParser applicationParser()
{
    return ClaudeParser(AnalysisConstants::glossary(), {}, AnalysisConstants::model());
}

// Sunday 23:30 in UTC, already Monday 00:30 in Paris.
QDateTime parisMondayHalfPastMidnight()
{
    return QDateTime(QDate(2026, 12, 13), QTime(23, 30), Qt::UTC);
}

Outcome decodeOutcome(const QByteArray &bytes)
{
    try {
        return ClaudeParser::decode(bytes);
    } catch (const ClaudeParserError &error) {
        return error;
    }
}

Outcome parseOutcome(const ClaudeParser &parser, const QString &sentence, const QDateTime &now)
{
    try {
        return TessaryTest::runCoroutine(parser.parse(sentence, now), std::chrono::seconds(60));
    } catch (const ClaudeParserError &error) {
        return error;
    }
}

QString describe(const Outcome &outcome)
{
    if (const auto *draft = std::get_if<TaskDraft>(&outcome))
        return QStringLiteral("draft ") + QString::fromUtf8(QJsonDocument(draft->toJson()).toJson(QJsonDocument::Compact));
    const auto &error = std::get<ClaudeParserError>(outcome);
    return QStringLiteral("error %1 \"%2\"").arg(int(error.kind)).arg(error.detail);
}

bool systemCandidatePresent()
{
    for (const QString &path : AnalysisConstants::Binary::systemCandidates())
        if (QFileInfo::exists(path))
            return true;
    return false;
}

// Child processes of this test process, from /proc.
QList<pid_t> childProcesses()
{
    QList<pid_t> result;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == ::getpid())
            result.append(pid);
    }
    return result;
}

// Whether a process has ended (gone, or a zombie waiting for its parent).
bool gone(pid_t process)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

class TestClaudeParser : public QObject {
    Q_OBJECT

    std::unique_ptr<TessaryTest::PrivateHome> m_home;

    QString homeFile(const QString &relative) const { return m_home->filePath(relative); }

    // A stand-in `claude` under the temporary home directory.
    QString writeTool(const QString &relative, const QByteArray &script, QFile::Permissions permissions =
                                                                             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
    {
        const QString path = homeFile(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            qFatal("cannot write %s", qPrintable(path));
        file.close();
        file.setPermissions(permissions);
        return path;
    }

    QByteArray readHomeFile(const QString &relative) const
    {
        QFile file(homeFile(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The system's zone is Paris for the whole run: the command line must
        // use it rather than UTC.
        qputenv("TZ", "Europe/Paris");
        ::tzset();
    }

    void init()
    {
        m_home = std::make_unique<TessaryTest::PrivateHome>();
        QVERIFY(m_home->isValid());
        m_home->useHere(TessaryTest::PrivateHome::Home::replaced);
    }

    void cleanup()
    {
        m_home.reset();
    }

    void fixedTextsHaveTheirLength()
    {
        QCOMPARE(QString::fromUtf16(ClaudeFixture::instructions).size(), 1086);
        QCOMPARE(AnalysisConstants::glossary().size(), 17);
        QCOMPARE(AnalysisConstants::model(), QStringLiteral("haiku"));
    }

    void argumentsAreTheExpectedNineteen()
    {
        const QStringList arguments = applicationParser().arguments(parisMondayHalfPastMidnight());
        const QString prompt = QString::fromUtf16(ClaudeFixture::instructions)
            + QStringLiteral(" Date du jour : lundi 2026-12-14, fuseau Europe/Paris. ")
            + QString::fromUtf16(ClaudeFixture::tailWithoutClients);
        const QStringList expected = ClaudeFixture::arguments(prompt);
        QCOMPARE(arguments.size(), 19);
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(arguments.at(i), expected.at(i));
    }

    void systemPrompt_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("clients");
        QTest::addColumn<QStringList>("glossary");
        QTest::addColumn<QString>("dateLine");
        QTest::addColumn<QString>("tail");
        const QString glossaryTail = QStringLiteral(". Glossaire technique : Next.js, Tailwind, shadcn, BetterAuth, "
                                                    "Dokploy, Postgres, Drizzle, n8n, MCP, Claude Code, R2, Figma, "
                                                    "CSV, staging, pull request, to do, done.");
        QTest::newRow("Paris, already Monday")
            << QByteArray("Europe/Paris") << QStringList() << AnalysisConstants::glossary()
            << "lundi 2026-12-14, fuseau Europe/Paris" << "aucun connu" + glossaryTail;
        QTest::newRow("UTC, still Sunday")
            << QByteArray("UTC") << QStringList() << AnalysisConstants::glossary()
            << "dimanche 2026-12-13, fuseau UTC" << "aucun connu" + glossaryTail;
        QTest::newRow("two clients")
            << QByteArray("Europe/Paris") << QStringList{"Acme", "Dupont"} << AnalysisConstants::glossary()
            << "lundi 2026-12-14, fuseau Europe/Paris" << "Acme, Dupont" + glossaryTail;
        QTest::newRow("empty glossary")
            << QByteArray("America/New_York") << QStringList{"Acme"} << QStringList()
            << "dimanche 2026-12-13, fuseau America/New_York" << "Acme. Glossaire technique : .";
    }
    void systemPrompt()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, clients);
        QFETCH(QStringList, glossary);
        QFETCH(QString, dateLine);
        QFETCH(QString, tail);
        const QTimeZone timeZone(zone);
        QVERIFY(timeZone.isValid());
        const ClaudeParser parser(glossary, clients, QStringLiteral("haiku"));
        const QString expected = QString::fromUtf16(ClaudeFixture::instructions) + " Date du jour : " + dateLine
            + ". Corrige les mots mal transcrits par proximité phonétique avec le glossaire. Clients connus : " + tail;
        QCOMPARE(parser.systemPrompt(parisMondayHalfPastMidnight(), timeZone), expected);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("expected");

        const auto failed = [](const QString &detail) { return describe(ClaudeParserError::failed(detail)); };
        const QString none = describe(ClaudeParserError::noStructuredOutput());

        QTest::newRow("valid draft") << validEnvelope.toUtf8() << describe(validDraft());
        QTest::newRow("dictation draft, members ignored")
            << QByteArray(R"({"session_id":"x","usage":{"input_tokens":3},"structured_output":{"intent":"dictation",)"
                          R"("title":"","client":null,"due_date":null,"status":"todo","text":"Bonjour à tous."}})")
            << describe(TaskDraft{TaskIntent::dictation, "", std::nullopt, std::nullopt, TaskStatus::todo,
                                  QStringLiteral("Bonjour à tous.")});
        QTest::newRow("error with result")
            << QByteArray(R"({"is_error":true,"result":"Not logged in · Please run /login"})")
            << failed(QStringLiteral("Not logged in · Please run /login"));
        QTest::newRow("error without result") << QByteArray(R"({"is_error":true})") << failed("erreur inconnue");
        QTest::newRow("error with null result")
            << QByteArray(R"({"is_error":true,"result":null})") << failed("erreur inconnue");
        QTest::newRow("error wins over a draft")
            << QByteArray(R"({"is_error":true,"result":"quota","structured_output":{"intent":"add_note","title":"t",)"
                          R"("status":"done"}})")
            << failed("quota");
        QTest::newRow("no structured output")
            << QByteArray(R"({"is_error":false,"result":"Voici la tâche."})") << none;
        QTest::newRow("null structured output") << QByteArray(R"({"structured_output":null})") << none;
        QTest::newRow("empty output") << QByteArray() << failed("");
        QTest::newRow("unknown intent")
            << QByteArray(R"({"structured_output":{"intent":"delete_task","title":"t","status":"todo"}})")
            << failed(R"({"structured_output":{"intent":"delete_task","title":"t","status":"todo"}})");
        QTest::newRow("array, not an object") << QByteArray("[1,2]") << failed("[1,2]");
        QTest::newRow("is_error of the wrong type")
            << QByteArray(R"({"is_error":"yes","structured_output":null})")
            << failed(R"({"is_error":"yes","structured_output":null})");

        QByteArray page = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>";
        while (page.size() < 1986)
            page += "<p>upstream unavailable</p>";
        page = page.left(1986) + "</body></html>";
        QCOMPARE(page.size(), 2000);
        QTest::newRow("2 000-byte HTML page") << page << failed(QString::fromUtf8(page.left(300)));

        // The cut falls inside a two-byte character: it reads as a replacement character.
        const QByteArray accented = QByteArray(299, 'a') + "é et la suite";
        QTest::newRow("cut inside a character") << accented << failed(QString(299, 'a') + QChar(0xFFFD));
    }
    void decode()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, expected);
        QCOMPARE(describe(decodeOutcome(output)), expected);
    }

    void candidatesInOrder()
    {
        const QStringList expected{"/home/u/.local/bin/claude", "/home/u/.claude/local/claude",
                                   "/opt/homebrew/bin/claude", "/usr/local/bin/claude"};
        QCOMPARE(ClaudeParser::claudeCandidates("/home/u"), expected);
        QCOMPARE(ClaudeParser::claudeCandidates("/home/u/"), expected);
    }

    void firstExecutable_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("expected");
        QTest::newRow("first of several") << QStringList{"exec", "exec", "exec"} << 0;
        QTest::newRow("not executable is skipped") << QStringList{"plain", "exec", "exec"} << 1;
        QTest::newRow("folder is skipped") << QStringList{"folder", "missing", "exec"} << 2;
        QTest::newRow("link to an executable") << QStringList{"link", "exec"} << 0;
        QTest::newRow("dangling link is skipped") << QStringList{"dangling", "exec"} << 1;
        QTest::newRow("none") << QStringList{"missing", "plain", "folder"} << -1;
    }
    void firstExecutable()
    {
        QFETCH(QStringList, kinds);
        QFETCH(int, expected);
        const QString target = writeTool("real/claude", "#!/bin/sh\n");
        QStringList candidates;
        for (int i = 0; i < kinds.size(); ++i) {
            const QString relative = QStringLiteral("c%1/claude").arg(i);
            const QString path = homeFile(relative);
            QDir().mkpath(QFileInfo(path).absolutePath());
            const QString &kind = kinds.at(i);
            if (kind == "exec")
                writeTool(relative, "#!/bin/sh\n");
            else if (kind == "plain")
                writeTool(relative, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner);
            else if (kind == "folder")
                QVERIFY(QDir().mkpath(path));
            else if (kind == "link")
                QVERIFY(QFile::link(target, path));
            else if (kind == "dangling")
                QVERIFY(QFile::link(homeFile("nowhere"), path));
            candidates.append(path);
        }
        const std::optional<QString> found = ClaudeParser::firstExecutable(candidates);
        QCOMPARE(found.value_or(QString()), expected < 0 ? QString() : candidates.at(expected));
    }

    // The well-known places first, then PATH (where npm puts it), in order;
    // a PATH entry that is relative or holds no executable is passed over.
    void locatesTheWellKnownPlacesThenPath()
    {
        if (systemCandidatePresent())
            QSKIP("a system-wide claude is installed on this machine");
        const QByteArray savedPath = qgetenv("PATH");
        const QString savedFolder = QDir::currentPath();
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", savedPath);
            QDir::setCurrent(savedFolder);
        });
        const QString notExecutable = writeTool("npm-a/bin/claude", "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner);
        const QString onPath = writeTool("npm-b/bin/claude", "#!/bin/sh\n");
        writeTool("relative/claude", "#!/bin/sh\n");
        QDir::setCurrent(homeFile(QString()));
        qputenv("PATH", "relative:" + QFile::encodeName(QFileInfo(notExecutable).absolutePath()) + "::"
                            + QFile::encodeName(QFileInfo(onPath).absolutePath()) + "/:" + savedPath);
        QCOMPARE(ClaudeParser::locateClaude().value_or(QString()), onPath);

        const QString second = writeTool(".claude/local/claude", "#!/bin/sh\n");
        QCOMPARE(ClaudeParser::locateClaude().value_or(QString()), second);
        const QString first = writeTool(".local/bin/claude", "#!/bin/sh\n");
        QCOMPARE(ClaudeParser::locateClaude().value_or(QString()), first);

        QCOMPARE(ClaudeParser::pathCandidates(QStringLiteral("/usr/bin/:bin::/:/opt/x")),
                 (QStringList{"/usr/bin/claude", "/claude", "/opt/x/claude"}));
    }

    void runsTheToolWithItsArgumentsFolderAndEnvironment_data()
    {
        QTest::addColumn<QString>("sentence");
        QTest::newRow("plain") << QStringLiteral("Passe la facture Acme en cours");
        QTest::newRow("leading hyphen") << QStringLiteral("-3 degrés demain, annule la sortie");
        QTest::newRow("option-like") << QStringLiteral("--help");
        QTest::newRow("quotes and substitutions")
            << QStringLiteral(R"x(Écris "$(touch pwned)" et 'ça' `touch pwned2` ; touch pwned3 $HOME \n)x");
        QTest::newRow("line break") << QStringLiteral("ligne une\nligne deux");
    }
    void runsTheToolWithItsArgumentsFolderAndEnvironment()
    {
        QFETCH(QString, sentence);
        writeTool(".local/bin/claude",
                  "#!/bin/sh\n"
                  "printf '%s\\0' \"$@\" > \"$HOME/args\"\n"
                  "cat /proc/$$/cmdline > \"$HOME/cmdline\"\n"
                  "pwd -P > \"$HOME/cwd\"\n"
                  "env -0 > \"$HOME/env\"\n"
                  "cat > \"$HOME/stdin\"\n"
                  "printf '%s' '" + validEnvelope.toUtf8() + "'\n");
        qputenv("ANTHROPIC_API_KEY", "sk-ant-inherited");
        qputenv("TESSARY_PROBE", "kept as is");
        const ClaudeParser parser = applicationParser();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const Outcome outcome = parseOutcome(parser, sentence, now);
        const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
        qunsetenv("ANTHROPIC_API_KEY");
        qunsetenv("TESSARY_PROBE");

        QCOMPARE(describe(outcome), describe(validDraft()));

        QByteArray rawArguments = readHomeFile("args");
        QVERIFY(rawArguments.endsWith('\0'));
        rawArguments.chop(1);
        QStringList received;
        for (const QByteArray &argument : rawArguments.split('\0'))
            received.append(QString::fromUtf8(argument));
        QCOMPARE(received.size(), 19);
        QCOMPARE(received.at(9), QString());
        QCOMPARE(received, parser.arguments(now));
        // The sentence comes through standard input only: what other users
        // may read of the process (its command line) does not hold it.
        QCOMPARE(readHomeFile("stdin"), sentence.toUtf8());
        const QByteArray commandLine = readHomeFile("cmdline");
        QVERIFY(commandLine.contains("--json-schema"));
        QVERIFY(!commandLine.contains(sentence.toUtf8()));

        const QString folder = QDir(m_home->filePath("XDG_RUNTIME_DIR")).canonicalPath() + "/tessary-claude";
        QCOMPARE(QString::fromUtf8(readHomeFile("cwd")).trimmed(), folder);
        QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFile::Permissions());
        QVERIFY(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        QVERIFY(!QFileInfo::exists(homeFile("pwned")));

        QMap<QString, QString> environment;
        for (const QByteArray &entry : readHomeFile("env").split('\0')) {
            const qsizetype equals = entry.indexOf('=');
            if (equals > 0)
                environment.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
        }
        QVERIFY(!environment.contains("ANTHROPIC_API_KEY"));
        QCOMPARE(environment.value("TESSARY_PROBE"), QStringLiteral("kept as is"));
        QCOMPARE(environment.value("HOME"), m_home->path());
        QCOMPARE(environment.value("PATH"),
                 ToolEnvironment::adding(ToolEnvironment::toolDirectories(), ours).value("PATH"));
    }

    void decodesTheOutputWhateverTheExitStatus()
    {
        // Much noise on standard error, a valid answer on standard output, a failure status.
        writeTool(".local/bin/claude",
                  "#!/bin/sh\n"
                  "head -c 300000 /dev/zero | tr '\\0' x >&2\n"
                  "printf '%s' '" + validEnvelope.toUtf8() + "'\n"
                  "exit 3\n");
        QCOMPARE(describe(parseOutcome(applicationParser(), "Fais le devis", QDateTime::currentDateTimeUtc())),
                 describe(validDraft()));
    }

    void garbageIsAFailure()
    {
        writeTool(".claude/local/claude", "#!/bin/sh\necho 'Oups, <b>pas du JSON</b>' >&1\n");
        QCOMPARE(describe(parseOutcome(applicationParser(), "Fais le devis", QDateTime::currentDateTimeUtc())),
                 describe(ClaudeParserError::failed("Oups, <b>pas du JSON</b>\n")));
    }

    void noToolIsClaudeNotFound()
    {
        if (systemCandidatePresent())
            QSKIP("a system-wide claude is installed on this machine");
        writeTool(".local/bin/claude", "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(describe(parseOutcome(applicationParser(), "Fais le devis", QDateTime::currentDateTimeUtc())),
                 describe(ClaudeParserError::claudeNotFound()));
        QVERIFY(!QFileInfo::exists(m_home->filePath("XDG_RUNTIME_DIR/tessary-claude")));
    }

    void launchFailureIsAFailure()
    {
        writeTool(".local/bin/claude", "#!/nonexistent/interpreter\n");
        const Outcome outcome = parseOutcome(applicationParser(), "Fais le devis", QDateTime::currentDateTimeUtc());
        const auto *error = std::get_if<ClaudeParserError>(&outcome);
        QVERIFY2(error, qPrintable(describe(outcome)));
        QCOMPARE(error->kind, ClaudeParserError::Kind::failed);
        QVERIFY(!error->detail.isEmpty());
    }

    void unusableWorkingFolderIsNotAnAnalysisError()
    {
        // A file stands where the working folder should be: the run stops
        // with the file-system error, which the session reports differently
        // from an unusable answer.
        writeTool(".local/bin/claude", "#!/bin/sh\ntouch \"$HOME/ran\"\n");
        QFile blocker(m_home->filePath("XDG_RUNTIME_DIR/tessary-claude"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        bool fileSystemError = false;
        try {
            TessaryTest::runCoroutine(applicationParser().parse("Fais le devis", QDateTime::currentDateTimeUtc()));
        } catch (const std::filesystem::filesystem_error &) {
            fileSystemError = true;
        }
        QVERIFY(fileSystemError);
        QVERIFY(!QFileInfo::exists(homeFile("ran")));
    }

    void aToolThatNeverExitsHoldsOnlyItsOwnProcess()
    {
        writeTool(".local/bin/claude", "#!/bin/sh\necho $$ > \"$HOME/pid.part\"\nmv \"$HOME/pid.part\" \"$HOME/pid\"\n"
                                       "exec sleep 600\n");
        QVERIFY(childProcesses().isEmpty());
        bool done = false;
        std::optional<ClaudeParserError> error;
        auto driver = [](ClaudeParser parser, bool &done, std::optional<ClaudeParserError> &error) -> QCoro::Task<void> {
            try {
                co_await parser.parse(QStringLiteral("Fais le devis"), QDateTime::currentDateTimeUtc());
            } catch (const ClaudeParserError &caught) {
                error = caught;
            }
            done = true;
        };
        // The call hands control back while the tool runs.
        auto running = driver(applicationParser(), done, error);
        QVERIFY(!done);
        QVERIFY(TessaryTest::waitUntil([&] { return QFileInfo::exists(homeFile("pid")); }));
        const pid_t pid = readHomeFile("pid").trimmed().toInt();
        QVERIFY(pid > 0);
        QTest::qWait(200);
        QCOMPARE(childProcesses(), QList<pid_t>{pid});
        QVERIFY(!done);

        QCOMPARE(::kill(pid, SIGKILL), 0);
        QVERIFY(TessaryTest::waitUntil([&] { return done; }, std::chrono::seconds(30)));
        QVERIFY(error);
        QCOMPARE(describe(*error), describe(ClaudeParserError::failed("")));
        QVERIFY(TessaryTest::waitUntil([] { return childProcesses().isEmpty(); }));
    }

    // A tool that never answers is ended at its deadline, and a stop ends
    // it at once; either way with everything it started (a child in its
    // group, one that left it), and the call returns.
    void aToolThatDoesNotAnswerIsEnded_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("deadline") << false;
        QTest::newRow("stop") << true;
    }
    void aToolThatDoesNotAnswerIsEnded()
    {
        QFETCH(bool, stopped);
        writeTool(".local/bin/claude", "#!/bin/sh\nsleep 600 &\necho $! > \"$HOME/grouped\"\n"
                                       "setsid sleep 600 &\necho $! > \"$HOME/escaped\"\n"
                                       "echo $$ > \"$HOME/pid.part\"\nmv \"$HOME/pid.part\" \"$HOME/pid\"\n"
                                       "exec sleep 600\n");
        TessaryTest::FakeSleep clock;
        ClaudeParser parser = applicationParser();
        parser.sleep = clock.function();
        const QString sentence = QStringLiteral("Fais le devis");
        std::stop_source stop;
        std::optional<ClaudeParserError> error;
        bool done = false;
        auto driver = [](ClaudeParser parser, QString sentence, std::stop_token token, bool &done,
                         std::optional<ClaudeParserError> &error) -> QCoro::Task<void> {
            try {
                co_await parser.parse(sentence, QDateTime::currentDateTimeUtc(), token);
            } catch (const ClaudeParserError &caught) {
                error = caught;
            }
            done = true;
        };
        auto running = driver(parser, sentence, stop.get_token(), done, error);
        QVERIFY(TessaryTest::waitUntil([&] { return QFileInfo::exists(homeFile("pid")); }));
        const QList<pid_t> started{pid_t(readHomeFile("pid").trimmed().toInt()),
                                   pid_t(readHomeFile("grouped").trimmed().toInt()),
                                   pid_t(readHomeFile("escaped").trimmed().toInt())};
        for (const pid_t pid : started)
            QVERIFY(pid > 0 && ::kill(pid, 0) == 0);
        const std::chrono::seconds deadline = AnalysisConstants::deadline(sentence);
        QCOMPARE(clock.requests(), std::vector<std::chrono::milliseconds>{deadline});

        clock.advance(deadline - std::chrono::seconds(1));
        QVERIFY(!done);
        if (stopped)
            stop.request_stop();
        else
            clock.advance(std::chrono::seconds(1));
        QVERIFY(TessaryTest::waitUntil([&] { return done; }));
        QVERIFY(error);
        QCOMPARE(describe(*error), describe(stopped ? ClaudeParserError::cancelled()
                                                    : ClaudeParserError::timedOut(deadline)));
        for (const pid_t pid : started)
            QVERIFY2(TessaryTest::waitUntil([&] { return gone(pid); }), qPrintable(QString::number(pid)));
        QVERIFY(childProcesses().isEmpty());
        if (!stopped)
            QCOMPARE(ClaudeParser::logReason(*error, sentence),
                     QString::fromUtf8("l’outil n’a pas répondu dans son délai de 20 s : arrêté"));
    }

    // The deadline grows with the sentence, up to a minute.
    void deadlineFollowsTheSentence_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("seconds");
        QTest::newRow("short") << 13 << 20;
        QTest::newRow("a paragraph") << 800 << 40;
        QTest::newRow("very long") << 100'000 << 60;
    }
    void deadlineFollowsTheSentence()
    {
        QFETCH(int, characters);
        QFETCH(int, seconds);
        QCOMPARE(AnalysisConstants::deadline(QString(characters, QLatin1Char('a'))), std::chrono::seconds(seconds));
    }

    // The tool's own error text reaches the log without any word of the
    // sentence it was given, whatever the case; other words stay.
    void logReasonLeavesTheInputOut_data()
    {
        QTest::addColumn<QString>("toolText");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("masked");
        QTest::newRow("echoed whole") << QStringLiteral("Invalid API key for prompt: Passe la facture Acme en cours")
                                      << QStringLiteral("Passe la facture Acme en cours")
                                      << QStringList{"Invalid", "API", "key", "prompt"}
                                      << QStringList{"Passe", "facture", "Acme", "cours"};
        QTest::newRow("echoed in part, other case") << QStringLiteral("rate limited while reading « FACTURE acmé »")
                                                    << QStringLiteral("La facture Acmé du lundi")
                                                    << QStringList{"rate", "limited", "reading"}
                                                    << QStringList{"FACTURE", "acmé"};
        QTest::newRow("nothing echoed") << QStringLiteral("Credit balance is too low")
                                        << QStringLiteral("Rappelle-moi le devis")
                                        << QStringList{"Credit balance is too low"} << QStringList();
    }
    void logReasonLeavesTheInputOut()
    {
        QFETCH(QString, toolText);
        QFETCH(QString, sentence);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, masked);
        const QString reason = ClaudeParser::logReason(ClaudeParserError::toolReported(toolText), sentence);
        for (const QString &word : kept)
            QVERIFY2(reason.contains(word), qPrintable(reason));
        for (const QString &word : masked)
            QVERIFY2(!reason.contains(word, Qt::CaseInsensitive), qPrintable(reason));
    }

    // The application's end ends a running tool with what it started, a
    // child that left its session included, and a daemon whose parent has
    // already gone (a new session from a subshell that exited at once).
    void endsWithTheApplication()
    {
        writeTool(".local/bin/claude", "#!/bin/sh\nsetsid sleep 600 &\necho $! > \"$HOME/escaped\"\n"
                                       "( setsid sleep 600 & echo $! > \"$HOME/daemon\" )\n"
                                       "echo $$ > \"$HOME/pid.part\"\nmv \"$HOME/pid.part\" \"$HOME/pid\"\n"
                                       "exec sleep 600\n");
        auto driver = [](ClaudeParser parser) -> QCoro::Task<void> {
            try {
                co_await parser.parse(QStringLiteral("Fais le devis"), QDateTime::currentDateTimeUtc());
            } catch (const ClaudeParserError &) {
            }
        };
        auto running = driver(applicationParser());
        QVERIFY(TessaryTest::waitUntil([&] { return QFileInfo::exists(homeFile("pid")); }));
        const pid_t pid = readHomeFile("pid").trimmed().toInt();
        const pid_t escaped = readHomeFile("escaped").trimmed().toInt();
        const pid_t daemon = readHomeFile("daemon").trimmed().toInt();
        QVERIFY(pid > 0 && escaped > 0 && daemon > 0 && ::kill(escaped, 0) == 0 && ::kill(daemon, 0) == 0);
        ToolProcesses::endAll();
        QVERIFY(TessaryTest::waitUntil([&] { return gone(pid) && gone(escaped) && gone(daemon); }));
    }
};

QTEST_GUILESS_MAIN(TestClaudeParser)
#include "tst_claudeparser.moc"
