#include "engine/EngineController.h"

#include <QPointer>

namespace Tessary {

EngineController::EngineController(TranscriberProbe isTranscriberReady, ToolProbe isClaudeInstalled,
                                   QObject *parent)
    : QObject(parent)
    , m_isTranscriberReady(std::move(isTranscriberReady))
    , m_isClaudeInstalled(std::move(isClaudeInstalled))
{
    m_claudeInstalled = m_isClaudeInstalled();
}

QCoro::Task<bool> EngineController::checkTranscription()
{
    QPointer<EngineController> self(this);
    bool ready = false;
    try {
        ready = co_await m_isTranscriberReady();
    } catch (...) {
        ready = false;
    }
    if (!self)
        co_return ready;
    setReady(ready);
    co_return m_isReady;
}

QCoro::Task<void> EngineController::refresh()
{
    QPointer<EngineController> self(this);
    co_await checkTranscription();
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
