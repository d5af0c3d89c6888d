#pragma once

#include "engine/SidecarTranscriber.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Tessary {

// Whether the two outside programs a dictation needs are usable: the local
// transcription engine (ready, or why it cannot run) and the analysis tool
// (installed or not). Both questions come in as closures; the engine process
// supervisor reports its outcome through serverStarted()/serverFailed(); an
// engine that runs but cannot transcribe (its configuration names a missing
// program, a model does not load) says so on its health probe, which sets
// the failure too. The probe also tells the language the recogniser
// understands. Each property notifies only when its value changes. Main
// thread only.
class EngineController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    // The failure message, empty when there is none (see hasFailure).
    Q_PROPERTY(QString failure READ failureText NOTIFY failureChanged)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY failureChanged)
    Q_PROPERTY(bool claudeInstalled READ claudeInstalled NOTIFY claudeInstalledChanged)
    // The recogniser's language as a code ("en"), empty until an engine says.
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    // Its French name ("anglais"), empty while unknown.
    Q_PROPERTY(QString languageName READ languageName NOTIFY languageChanged)
    // False unless the engine states French: the views then say how to dictate in French.
    Q_PROPERTY(bool understandsFrench READ understandsFrench NOTIFY languageChanged)
    // The recogniser's backend ("whisper", "pocketsphinx", "command") and,
    // for a model of the product's, its name ("small"); empty until an engine says.
    Q_PROPERTY(QString backend READ backend NOTIFY recogniserChanged)
    Q_PROPERTY(QString modelName READ modelName NOTIFY recogniserChanged)
public:
    // Probes the engine; true when it answers as ready.
    using TranscriberProbe = std::function<QCoro::Task<bool>()>;
    // Probes the engine for its whole health answer.
    using HealthProbe = std::function<QCoro::Task<EngineHealth>()>;
    // Looks for the analysis tool.
    using ToolProbe = std::function<bool()>;

    EngineController(HealthProbe health, ToolProbe isClaudeInstalled, QObject *parent = nullptr);
    // An engine known only as ready or not.
    EngineController(TranscriberProbe isTranscriberReady, ToolProbe isClaudeInstalled, QObject *parent = nullptr);

    bool isReady() const { return m_isReady; }
    const std::optional<QString> &failure() const { return m_failure; }
    QString failureText() const { return m_failure.value_or(QString()); }
    bool hasFailure() const { return m_failure.has_value(); }
    bool claudeInstalled() const { return m_claudeInstalled; }
    QString language() const { return m_language; }
    QString languageName() const;
    bool understandsFrench() const;
    QString backend() const { return m_backend; }
    QString modelName() const { return m_modelName; }

    // Probes the engine, keeps the answer in isReady and returns it. A probe
    // that throws counts as a negative answer. A language it states is kept
    // (an engine that does not answer leaves the last one); a failure it
    // reports becomes `failure` (until serverStarted()).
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
    void languageChanged();
    void recogniserChanged();
    // The engine's health probe brought a failure not shown before (its
    // message is now `failure`), for `reason`, the engine's own words; the
    // supervisor's own failures come through serverFailed().
    void engineReportedFailure(const QString &reason);

private:
    void setReady(bool ready);
    void setFailure(const std::optional<QString> &failure);
    void setClaudeInstalled(bool installed);

    bool m_isReady = false;
    std::optional<QString> m_failure;
    bool m_claudeInstalled = false;
    QString m_language;
    QString m_backend;
    QString m_modelName;
    HealthProbe m_health;
    ToolProbe m_isClaudeInstalled;
};

} // namespace Tessary
