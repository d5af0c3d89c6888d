#include "analysis/ClaudeParser.h"
#include "support/Trace.h"

#include "analysis/AnalysisConstants.h"
#include "analysis/ClaudeParserError.h"
#include "analysis/ToolEnvironment.h"
#include "analysis/ToolProcesses.h"
#include "async/Job.h"
#include "async/Wakeup.h"
#include "support/ApplicationLog.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <QCoroProcess>
#include <QCoroSignal>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include <unistd.h>

namespace Tessary {

namespace {

// The fixed part of the system prompt: what the tool must decide and how.
const QString &instructions()
{
    static const QString text = QString::fromUtf8(
        "Tu reçois une phrase dictée (transcription automatique, avec des erreurs phonétiques). "
        "Décide d'abord de l'intention. "
        "create_task, update_status ou add_note : la personne demande de noter, créer, modifier ou commenter une tâche, ou énonce quelque chose qu'elle doit faire (« je dois… », « mets-moi… », « rappelle-moi… », « passe … en cours »). "
        "dictation : tout le reste, c'est-à-dire un texte destiné à être collé ailleurs (message, e-mail, note, question, consigne pour une IA, simple remarque). "
        "Dans le doute, choisis dictation. "
        "Pour dictation : mets dans text la phrase nettoyée (ponctuation, majuscules, hésitations et répétitions retirées, mots mal transcrits corrigés), sans la reformuler ni y répondre ; title vide, client et due_date à null, status todo. "
        "Pour une tâche : text à null. "
        "Titre court à l'infinitif, qui se termine par le nom du client quand il y en a un (« Faire le proto Dupont »), sans la date. "
        "Statut par défaut : todo. Une échéance exprimée par « avant X » ou « pour X » est le jour X lui-même. "
        "Laisse client et due_date à null quand la phrase ne les donne pas.");
    return text;
}

// Where an undecodable answer is cut for the error text.
constexpr qsizetype diagnosticBytes = 300;

ClaudeParserError unusableOutput(const QByteArray &output)
{
    // fromUtf8 replaces invalid (and cut) sequences with U+FFFD.
    return ClaudeParserError::failed(QString::fromUtf8(output.left(diagnosticBytes)));
}

// What the tool's child process sees: our own environment with the tool
// folders on PATH, and never an API key of ours.
QProcessEnvironment toolProcessEnvironment()
{
    QProcessEnvironment environment =
        ToolEnvironment::adding(ToolEnvironment::toolDirectories(), QProcessEnvironment::systemEnvironment());
    environment.remove(QStringLiteral("ANTHROPIC_API_KEY"));
    return environment;
}

QString workingDirectory()
{
    const QString name = QStringLiteral("tessary-claude");
    errno = 0;
    const QString directory = Paths::privateSubdirectory(name);
    if (directory.isEmpty()) {
        const int code = errno != 0 ? errno : EACCES;
        throw std::filesystem::filesystem_error("cannot prepare the analysis working directory",
                                                std::filesystem::path(name.toStdString()),
                                                std::error_code(code, std::generic_category()));
    }
    return directory;
}

// Wakes the run at the tool's deadline, unless stopped first; stopped when
// the run ends, whichever way.
class Deadline {
public:
    Deadline(const SleepFunction &sleep, std::chrono::milliseconds after, Wakeup &wakeup)
        : m_job(Job::start([sleep, after, target = QPointer<Wakeup>(&wakeup)](std::stop_token token) -> QCoro::Task<void> {
            co_await sleep(after, token);
            if (!token.stop_requested() && target)
                target->wakeLater();
        }))
    {
    }
    ~Deadline() { m_job->cancel(); }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    // Only the destructor stops the job: finished means the time ran out.
    bool passed() const { return m_job->isFinished(); }

private:
    std::shared_ptr<Job> m_job;
};

// One run of the tool; everything it needs is taken by value, so the caller's
// parser may be gone while this waits. The sentence goes to the tool's
// standard input (print mode reads its prompt there): a command line is
// readable by every local user in /proc, a pipe is not.
QCoro::Task<TaskDraft> runTool(std::optional<QString> executable, QStringList arguments, QString sentence,
                               SleepFunction sleep, std::stop_token stop)
{
    if (!executable)
        throw ClaudeParserError::claudeNotFound();
    if (stop.stop_requested())
        throw ClaudeParserError::cancelled();
    const QString directory = workingDirectory();

    // Owned by this frame: the object (and with it the child, should the frame
    // ever be destroyed early) goes away with the call.
    auto process = std::make_unique<QProcess>();
    process->setProgram(*executable);
    process->setArguments(arguments);
    process->setWorkingDirectory(directory);
    process->setProcessEnvironment(toolProcessEnvironment());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // In a process group of its own, ended with the application (ToolProcesses).
    process->setChildProcessModifier([] { ToolProcesses::enterOwnGroup(); });
    // Standard error is read apart and dropped as it comes.
    QProcess *const raw = process.get();
    QObject::connect(raw, &QProcess::readyReadStandardError, raw, [raw] { raw->readAllStandardError(); });

    // Whichever comes first: the tool's exit, its deadline, the caller's stop.
    Wakeup wakeup;
    QObject::connect(raw, &QProcess::finished, &wakeup, &Wakeup::wake);
    const std::stop_callback onStop(stop, [&wakeup] { wakeup.wakeLater(); });
    const std::chrono::seconds limit = AnalysisConstants::deadline(sentence);
    const Deadline deadline(sleep, limit, wakeup);

    process->start(QIODevice::ReadWrite);
    // Listed from the fork on: the application may end while the tool is
    // still starting, and what it starts must end with it.
    const ToolProcesses::Registration registration(raw);
    while (process->state() == QProcess::Starting)
        co_await qCoro(raw, &QProcess::stateChanged);
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart)
        throw ClaudeParserError::failed(process->errorString());
    // Written in full, then closed: the tool reads to the end of its input.
    process->write(sentence.toUtf8());
    process->closeWriteChannel();

    // The exit is only seen from the event loop, so nothing can slip between
    // this check and the wait.
    while (process->state() != QProcess::NotRunning && !stop.stop_requested() && !deadline.passed())
        co_await qCoro(&wakeup, &Wakeup::wake);
    if (process->state() != QProcess::NotRunning) {
        // Ended at once, with whatever it started; its exit is only waited
        // for so that nothing of it outlives the call.
        ToolProcesses::end(raw);
        if (process->state() != QProcess::NotRunning)
            co_await qCoro(raw, &QProcess::finished);
        if (stop.stop_requested())
            throw ClaudeParserError::cancelled();
        throw ClaudeParserError::timedOut(limit);
    }

    qCDebug(Trace::analysis) << "tool exited" << process->exitStatus() << process->exitCode();
    co_return ClaudeParser::decode(process->readAllStandardOutput());
}

// `text` with every word that also occurs in `sentence` (whatever its case)
// replaced by "…": a tool that echoes its input in its error leaves none of it.
QString withoutWordsOf(const QString &text, const QString &sentence)
{
    static const QRegularExpression word(QStringLiteral("\\w+"), QRegularExpression::UseUnicodePropertiesOption);
    QSet<QString> heard;
    for (auto match = word.globalMatch(sentence); match.hasNext();)
        heard.insert(match.next().captured().toCaseFolded());
    QString masked;
    qsizetype from = 0;
    for (auto match = word.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        if (!heard.contains(found.captured().toCaseFolded()))
            continue;
        masked += text.mid(from, found.capturedStart() - from) + QStringLiteral("…");
        from = found.capturedEnd();
    }
    return masked + text.mid(from);
}

} // namespace

ClaudeParser::ClaudeParser(QStringList glossary, QStringList clients, QString model)
    : glossary(std::move(glossary)), clients(std::move(clients)), model(std::move(model))
{
}

QCoro::Task<TaskDraft> ClaudeParser::parse(QString sentence, QDateTime now, std::stop_token stop) const
{
    return runTool(locateClaude(), arguments(now), sentence, sleep, stop);
}

QStringList ClaudeParser::arguments(const QDateTime &now) const
{
    return {
        QStringLiteral("-p"),
        QStringLiteral("--safe-mode"),
        QStringLiteral("--strict-mcp-config"),
        QStringLiteral("--disable-slash-commands"),
        QStringLiteral("--effort"),
        QStringLiteral("low"),
        QStringLiteral("--model"),
        model,
        QStringLiteral("--tools"),
        QString(),
        QStringLiteral("--max-turns"),
        QStringLiteral("1"),
        QStringLiteral("--no-session-persistence"),
        QStringLiteral("--system-prompt"),
        systemPrompt(now, QTimeZone::systemTimeZone()),
        QStringLiteral("--output-format"),
        QStringLiteral("json"),
        QStringLiteral("--json-schema"),
        jsonSchema(),
    };
}

QString ClaudeParser::systemPrompt(const QDateTime &now, const QTimeZone &timeZone) const
{
    const QLocale french(QLocale::French, QLocale::France);
    QString prompt = instructions();
    prompt += QStringLiteral(" Date du jour : ");
    prompt += french.toString(now.toTimeZone(timeZone), QStringLiteral("dddd yyyy-MM-dd"));
    prompt += QStringLiteral(", fuseau ");
    prompt += QString::fromUtf8(timeZone.id());
    prompt += QStringLiteral(". ");
    prompt += QString::fromUtf8("Corrige les mots mal transcrits par proximité phonétique avec le glossaire.");
    prompt += QStringLiteral(" Clients connus : ");
    prompt += clients.isEmpty() ? QStringLiteral("aucun connu") : clients.join(QStringLiteral(", "));
    prompt += QStringLiteral(". Glossaire technique : ");
    prompt += glossary.join(QStringLiteral(", "));
    prompt += QLatin1Char('.');
    return prompt;
}

const QString &ClaudeParser::jsonSchema()
{
    static const QString schema = QStringLiteral(
        R"json({"type":"object","properties":{"intent":{"type":"string","enum":["create_task","update_status","add_note","dictation"]},"title":{"type":"string"},"client":{"type":["string","null"]},"due_date":{"type":["string","null"],"description":"ISO date YYYY-MM-DD"},"status":{"type":"string","enum":["todo","in_progress","waiting","done"]},"text":{"type":["string","null"],"description":"Cleaned-up transcript, only for intent dictation"}},"required":["intent","title","client","due_date","status","text"],"additionalProperties":false})json");
    return schema;
}

TaskDraft ClaudeParser::decode(const QByteArray &output)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(output, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw unusableOutput(output);
    const QJsonObject envelope = document.object();

    // Members are optional; null counts as absent, any other wrong type makes
    // the whole envelope unusable.
    const QJsonValue isError = envelope.value(QLatin1String("is_error"));
    const QJsonValue result = envelope.value(QLatin1String("result"));
    const QJsonValue structured = envelope.value(QLatin1String("structured_output"));
    if (!isError.isUndefined() && !isError.isNull() && !isError.isBool())
        throw unusableOutput(output);
    if (!result.isUndefined() && !result.isNull() && !result.isString())
        throw unusableOutput(output);
    std::optional<TaskDraft> draft;
    if (!structured.isUndefined() && !structured.isNull()) {
        draft = TaskDraft::fromJson(structured);
        if (!draft)
            throw unusableOutput(output);
    }

    if (isError.toBool(false))
        throw ClaudeParserError::toolReported(result.isString() ? result.toString() : QStringLiteral("erreur inconnue"));
    if (!draft)
        throw ClaudeParserError::noStructuredOutput();
    return *draft;
}

QString ClaudeParser::logReason(const ClaudeParserError &error, const QString &sentence)
{
    using namespace AnalysisConstants::LogReasons;
    switch (error.kind) {
    case ClaudeParserError::Kind::claudeNotFound:
        return notFound();
    case ClaudeParserError::Kind::noStructuredOutput:
        return noStructuredOutput();
    case ClaudeParserError::Kind::timedOut:
        return timedOut().arg(error.detail);
    case ClaudeParserError::Kind::cancelled:
        return cancelled();
    case ClaudeParserError::Kind::failed:
        break;
    }
    if (!error.reportedByTool)
        return unusableOutput();
    return toolError() + QString::fromUtf8(ApplicationLog::excerpt(withoutWordsOf(error.detail, sentence), diagnosticBytes));
}

std::optional<QString> ClaudeParser::locateClaude()
{
    return firstExecutable(claudeCandidates(QDir::homePath()) +
                           pathCandidates(QString::fromLocal8Bit(qgetenv("PATH"))));
}

QStringList ClaudeParser::pathCandidates(const QString &path)
{
    QStringList candidates;
    for (QString folder : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!folder.startsWith(QLatin1Char('/')))
            continue;
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        candidates.append((folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) +
                          AnalysisConstants::Binary::name());
    }
    return candidates;
}

QStringList ClaudeParser::claudeCandidates(const QString &homeDirectory)
{
    QString home = homeDirectory;
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    const QString prefix = home == QLatin1String("/") ? home : home + QLatin1Char('/');
    QStringList candidates;
    for (const QString &relative : AnalysisConstants::Binary::homeCandidates())
        candidates.append(prefix + relative);
    candidates.append(AnalysisConstants::Binary::systemCandidates());
    return candidates;
}

std::optional<QString> ClaudeParser::firstExecutable(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        // isFile() follows links: a link to a regular file qualifies, a
        // dangling link or a folder does not.
        if (QFileInfo(candidate).isFile() && ::access(QFile::encodeName(candidate).constData(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

} // namespace Tessary
