#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Tessary {

// Whether the two outside programs a dictation needs are usable: the local
// transcription engine (ready, or why it cannot run) and the analysis tool
// (installed or not). Both questions come in as closures; the engine process
// supervisor reports its outcome through serverStarted()/serverFailed().
// Each property notifies only when its value changes. Main thread only.
class EngineController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    // The failure message, empty when there is none (see hasFailure).
    Q_PROPERTY(QString failure READ failureText NOTIFY failureChanged)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY failureChanged)
    Q_PROPERTY(bool claudeInstalled READ claudeInstalled NOTIFY claudeInstalledChanged)
public:
    // Probes the engine; true when it answers as ready.
    using TranscriberProbe = std::function<QCoro::Task<bool>()>;
    // Looks for the analysis tool.
    using ToolProbe = std::function<bool()>;

    EngineController(TranscriberProbe isTranscriberReady, ToolProbe isClaudeInstalled, QObject *parent = nullptr);

    bool isReady() const { return m_isReady; }
    const std::optional<QString> &failure() const { return m_failure; }
    QString failureText() const { return m_failure.value_or(QString()); }
    bool hasFailure() const { return m_failure.has_value(); }
    bool claudeInstalled() const { return m_claudeInstalled; }

    // Probes the engine, keeps the answer in isReady and returns it. A probe
    // that throws counts as a negative answer.
    QCoro::Task<bool> checkTranscription();
    // checkTranscription(), then looks for the analysis tool again.
    QCoro::Task<void> refresh();

    // The engine process launched: any earlier failure message goes.
    void serverStarted();
    // The engine process could not run; the message says why.
    void serverFailed(const QString &message);

Q_SIGNALS:
    void isReadyChanged();
    void failureChanged();
    void claudeInstalledChanged();

private:
    void setReady(bool ready);
    void setFailure(const std::optional<QString> &failure);
    void setClaudeInstalled(bool installed);

    bool m_isReady = false;
    std::optional<QString> m_failure;
    bool m_claudeInstalled = false;
    TranscriberProbe m_isTranscriberReady;
    ToolProbe m_isClaudeInstalled;
};

} // namespace Tessary
