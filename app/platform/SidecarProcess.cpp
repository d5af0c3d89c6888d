#include "platform/SidecarProcess.h"
#include "support/Trace.h"

#include "analysis/ToolEnvironment.h"
#include "support/ApplicationLog.h"
#include "platform/BuildInfo.h"
#include "platform/SidecarConstants.h"
#include "support/Paths.h"

#include "http/LoopbackListener.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <limits>
#include <optional>
#include <sys/prctl.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessary {

QString SidecarProcess::notFoundMessage()
{
    return BuildInfo::isInstalled() ? tr("Le moteur de transcription est introuvable. Réinstalle Tessary.")
                                         : tr("Le moteur de transcription est introuvable. Relance scripts/setup.");
}

void SidecarProcess::failToStart(const QString &reason)
{
    fail(tr("Le moteur de transcription n’a pas démarré. La raison est écrite dans tessary.log."),
         QStringLiteral("le moteur de transcription n’a pas démarré : ") + reason);
}

QString SidecarProcess::keepsStoppingMessage()
{
    return tr("Le moteur de transcription s'arrête au démarrage. Détail dans %1.").arg(SidecarConstants::logFile());
}

namespace {

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// The engine configuration: the user's own when there is one, else the one
// composed for a model of the application's, else the build information's,
// else the one among the installed resources. The
// user's own is passed over, with a line in the log, when it is not a regular
// file (a FIFO would hold the engine's start).
QString configurationPath(const QVariantMap &info, const QString &composed)
{
    const QString name = QLatin1String(SidecarConstants::defaultScriptName);
    const QString own = Paths::configDirectory() + QLatin1Char('/') + name;
    const QFileInfo ownInfo(own);
    if (ownInfo.isFile())
        return own;
    if (ownInfo.exists() || ownInfo.isSymLink())
        ApplicationLog::record(ApplicationLog::engineArea,
                               own + QStringLiteral(" n’est pas un fichier ordinaire : la configuration par défaut est utilisée."));
    if (!composed.isEmpty())
        return composed;
    const QVariant given = info.value(QStringLiteral("TessaryEngineConfiguration"));
    if (given.typeId() == QMetaType::QString)
        return given.toString();
    const QString installed = BuildInfo::installedResources() + QLatin1Char('/') + name;
    return QFileInfo(installed).isFile() ? installed : QString();
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

// Creates the log empty (replacing any earlier one) and private; returns its
// descriptor, or -1 with errno set.
int openLog(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // With O_NOFOLLOW a symbolic link at this path makes the open fail instead of emptying its
    // target.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The mode given to open() counts only for a newly created file; fchmod() also tightens a log
    // left by an earlier launch.
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        // close() may overwrite errno, which the caller turns into the message.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

SidecarProcess::SidecarProcess(QObject *parent)
    : SidecarProcess([] { return BuildInfo::load(); }, parent)
{
}

SidecarProcess::SidecarProcess(std::function<QVariantMap()> buildInfo, QObject *parent)
    : QObject(parent), m_buildInfo(std::move(buildInfo))
{
}

SidecarProcess::~SidecarProcess()
{
    if (m_process)
        release(std::exchange(m_process, nullptr), true);
}

QByteArray SidecarProcess::makeSecret()
{
    // Eight 32-bit words are 32 bytes, written as 64 hexadecimal characters.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

QString SidecarProcess::configurationFile(const QVariantMap &info, const QString &composed)
{
    return configurationPath(info, composed);
}

void SidecarProcess::start()
{
    const QVariantMap info = m_buildInfo ? m_buildInfo() : QVariantMap();
    const QString script = configurationPath(info, composedConfiguration ? composedConfiguration() : QString());
    const QVariant interpreterValue = info.value(QStringLiteral("TessaryEngineExecutable"));
    const bool interpreterGiven = interpreterValue.typeId() == QMetaType::QString;
    const QString interpreter = interpreterValue.toString();
    if (!interpreterGiven || script.isEmpty() || !isExecutableFile(interpreter) || !QFileInfo::exists(script)) {
        fail(notFoundMessage());
        return;
    }

    // Listening before the engine runs: the port is known now, and no other
    // socket can take it before the engine serves it.
    const std::optional<Http::LoopbackListener> listener = Http::LoopbackListener::open();
    if (!listener) {
        fail(tr("Aucun port local n'est disponible pour le moteur de transcription."),
             QStringLiteral("aucun port local pour le moteur de transcription : ") + systemError(errno));
        return;
    }
    m_port = listener->port();

    errno = 0;
    const QString audioDirectory = Paths::privateSubdirectory(QStringLiteral("tessary-audio"));
    if (audioDirectory.isEmpty()) {
        failToStart(errno ? systemError(errno) : QStringLiteral("dossier audio privé indisponible"));
        return;
    }
    const QString logFile = SidecarConstants::logFile();
    errno = 0;
    if (!Paths::ensurePrivateDirectory(QFileInfo(logFile).path())) {
        failToStart(errno ? systemError(errno) : QStringLiteral("dossier du journal indisponible"));
        return;
    }
    const int log = openLog(logFile);
    if (log < 0) {
        failToStart(systemError(errno));
        return;
    }

    auto *child = new QProcess;
    child->setProgram(interpreter);
    child->setArguments({script, audioDirectory, QString::fromStdString(Http::LoopbackListener::argument())});
    m_secret = makeSecret();
    QProcessEnvironment environment =
        ToolEnvironment::adding(ToolEnvironment::toolDirectories(), QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("TESSARY_ENGINE_SECRET"), QString::fromLatin1(m_secret));
    child->setProcessEnvironment(environment);
    child->setStandardInputFile(QProcess::nullDevice());
    // Both output streams share the one open log (a single offset, so they
    // interleave instead of overwriting each other).
    child->setProcessChannelMode(QProcess::ForwardedChannels);
    const Http::LoopbackListener &handed = *listener; // alive until start() below has forked
    child->setChildProcessModifier([log, &handed] {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        handed.handOver();
        // An application that dies without quitting (crash, SIGKILL) must not
        // leave its engine running: the kernel sends it SIGTERM then.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    connect(child, &QProcess::finished, this, [this, child] { didExit(child); }, Qt::QueuedConnection);
    child->start();
    const bool started = child->waitForStarted();
    ::close(log);
    if (!started) {
        const QString reason = child->errorString();
        child->disconnect(this);
        child->deleteLater();
        failToStart(reason);
        return;
    }
    m_process = child;
    qCDebug(Trace::engine) << "started, pid" << child->processId() << "port" << m_port << "configuration" << script;
    if (onStart)
        onStart(QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_port)));
}

void SidecarProcess::stop()
{
    m_stopping = true;
    // The member is emptied before the release, so an exit notice already queued for this child no
    // longer matches it.
    if (m_process)
        release(std::exchange(m_process, nullptr), true);
}

void SidecarProcess::restart()
{
    if (m_stopping)
        return;
    if (m_process)
        release(std::exchange(m_process, nullptr), true);
    start();
}

// The caller must already have removed the child from m_process. An ended child is freed from the
// event loop; a running one is asked to terminate and freed when it finishes.
void SidecarProcess::release(QProcess *child, bool terminate)
{
    child->disconnect(this);
    if (!terminate || child->state() == QProcess::NotRunning) {
        child->deleteLater();
        return;
    }
    // Deleting a running QProcess would kill it outright and wait: let it go
    // after the polite request, and free it once it has ended.
    connect(child, &QProcess::finished, child, &QObject::deleteLater);
    child->terminate();
}

void SidecarProcess::didExit(QProcess *exited)
{
    if (exited != m_process) // an earlier engine, already forgotten
        return;
    if (m_stopping)
        return;
    qCDebug(Trace::engine) << "exited" << exited->exitStatus() << exited->exitCode() << "after" << m_restarts
                           << "restarts";
    release(std::exchange(m_process, nullptr), false);
    if (m_restarts <= 1) {
        ++m_restarts;
        start();
        return;
    }
    fail(keepsStoppingMessage());
}

void SidecarProcess::fail(const QString &message, const QString &logLine)
{
    ApplicationLog::record(ApplicationLog::engineArea, logLine.isEmpty() ? message : logLine);
    const auto callback = onFailure;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [callback, message] {
            if (callback)
                callback(message);
        },
        Qt::QueuedConnection);
}

} // namespace Tessary
