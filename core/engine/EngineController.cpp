/*
 * Holds the last known state of the engine and of the claude tool, and signals a value only when
 * it differs from the one held. checkTranscription() awaits the health probe, then updates
 * language, recogniser, failure and readiness in that order; refresh() adds the tool probe.
 * serverStarted() and serverFailed() write the same failure field as the health check, so the
 * latest writer wins.
 */
#include "engine/EngineController.h"
#include "support/Trace.h"

#include "engine/TranscriptionConstants.h"

#include <QPointer>

namespace Tessary {

namespace {

// Taken by value, so the coroutine's frame keeps its own copy of the probe while suspended. Only
// `ready` is filled in.
QCoro::Task<EngineHealth> healthOf(EngineController::TranscriberProbe isReady)
{
    EngineHealth health;
    health.ready = co_await isReady();
    co_return health;
}

} // namespace

EngineController::EngineController(HealthProbe health, ToolProbe isClaudeInstalled, QObject *parent)
    : QObject(parent), m_health(std::move(health)), m_isClaudeInstalled(std::move(isClaudeInstalled))
{
    m_claudeInstalled = m_isClaudeInstalled();
}

EngineController::EngineController(TranscriberProbe isTranscriberReady, ToolProbe isClaudeInstalled,
                                   QObject *parent)
    : EngineController(HealthProbe([isReady = std::move(isTranscriberReady)] { return healthOf(isReady); }),
                       std::move(isClaudeInstalled), parent)
{
}

QString EngineController::languageName() const
{
    return TranscriptionConstants::languageName(m_language);
}

bool EngineController::understandsFrench() const
{
    return TranscriptionConstants::isFrench(m_language);
}

QCoro::Task<bool> EngineController::checkTranscription()
{
    // The controller may be destroyed while the probe is awaited; the pointer is then null and no
    // member may be touched.
    QPointer<EngineController> self(this);
    EngineHealth health;
    try {
        health = co_await m_health();
    } catch (...) {
        health = {};
    }
    if (!self)
        co_return health.ready;
    if (!health.language.isEmpty() && health.language != m_language) {
        m_language = health.language;
        Q_EMIT languageChanged();
    }
    // An engine that answers says what it runs (a restarted one may run
    // another model, or none of ours).
    if (!health.language.isEmpty() && (health.backend != m_backend || health.model != m_modelName)) {
        // Both fields are set before the one signal, so a slot reads a matching pair.
        m_backend = health.backend;
        m_modelName = health.model;
        Q_EMIT recogniserChanged();
    }
    // An answer without a failure leaves an earlier message in place; serverStarted() clears it.
    // Comparing messages first keeps repeated checks from announcing the same failure again.
    if (health.failure) {
        const QString message = TranscriptionConstants::engineFailedMessage(*health.failure);
        if (m_failure != message) {
            setFailure(message);
            Q_EMIT engineReportedFailure(*health.failure);
        }
    }
    setReady(health.ready);
    co_return m_isReady;
}

QCoro::Task<void> EngineController::refresh()
{
    QPointer<EngineController> self(this);
    co_await checkTranscription();
    // Checked again here, since the controller may have gone during the wait above.
    if (self)
        setClaudeInstalled(m_isClaudeInstalled());
}

void EngineController::serverStarted()
{
    setFailure(std::nullopt);
}

void EngineController::serverFailed(const QString &message)
{
    setFailure(message);
}

void EngineController::setReady(bool ready)
{
    if (m_isReady == ready)
        return;
    m_isReady = ready;
    qCDebug(Trace::engine) << (ready ? "ready" : "not ready");
    Q_EMIT isReadyChanged();
}

void EngineController::setFailure(const std::optional<QString> &failure)
{
    if (m_failure == failure)
        return;
    m_failure = failure;
    Q_EMIT failureChanged();
}

void EngineController::setClaudeInstalled(bool installed)
{
    if (m_claudeInstalled == installed)
        return;
    m_claudeInstalled = installed;
    Q_EMIT claudeInstalledChanged();
}

} // namespace Tessary
