/*
 * Supplies the engine process with its configuration at launch and restarts it when a new model or
 * language alters that configuration. compose() keeps the bytes it handed over in m_running,
 * choicesChanged() compares the current choices with them, and a restart that is not allowed yet
 * waits in m_restartPending.
 */
#include "shell/EngineSetup.h"

#include "engine/EngineConfiguration.h"
#include "shell/SpeechModels.h"
#include "support/ApplicationLog.h"
#include "support/Trace.h"

namespace Tessary {

EngineSetup::EngineSetup(SidecarProcess &sidecar, ModelsController &models, SpeechPreferences &speech,
                         std::function<bool()> mayRestart)
    : m_sidecar(sidecar), m_models(models), m_speech(speech), m_mayRestart(std::move(mayRestart))
{
    m_sidecar.composedConfiguration = [this] { return compose(); };
    connect(&m_models, &ModelsController::activeModelChanged, this, &EngineSetup::choicesChanged);
    connect(&m_speech, &SpeechPreferences::speechLanguageChanged, this, &EngineSetup::choicesChanged);
}

QString EngineSetup::compose()
{
    const QByteArray wanted = SpeechModels::engineConfiguration(m_models, m_speech);
    m_running = wanted;
    if (wanted.isEmpty())
        return {};
    const QString path = EngineConfiguration::applicationFile();
    if (!EngineConfiguration::write(path, wanted)) {
        ApplicationLog::record(ApplicationLog::engineArea,
                               path + QStringLiteral(" n’a pas pu être écrit : le moteur garde sa configuration."));
        // The wanted bytes never reached the file. With m_running empty, the next change that
        // yields a configuration counts as different and asks for a restart.
        m_running.clear();
        return {};
    }
    return path;
}

void EngineSetup::choicesChanged()
{
    if (SpeechModels::engineConfiguration(m_models, m_speech) == m_running)
        return;
    m_restartPending = true;
    restartIfPending();
}

void EngineSetup::restartIfPending()
{
    // Does nothing without a pending change, so callers need not check first.
    if (!m_restartPending || !m_mayRestart())
        return;
    m_restartPending = false;
    qCDebug(Trace::engine) << "restarting on a new configuration";
    m_sidecar.restart();
}

} // namespace Tessary
