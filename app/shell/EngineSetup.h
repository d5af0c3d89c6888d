#pragma once

#include "models/ModelsController.h"
#include "platform/SidecarProcess.h"
#include "preferences/SpeechPreferences.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace Tessary {

// The engine as the user set it up: at each launch of the engine process
// the supervisor is handed the configuration composed for the speech model
// in use and the language spoken ($XDG_STATE_HOME/tessary/engine-whisper.json,
// none while no model is installed); when either changes, the engine starts
// again on its new configuration, but never under a dictation: the one under
// way ends on the engine it began with. Main thread only.
class EngineSetup : public QObject {
    Q_OBJECT
public:
    // `mayRestart`: whether the engine may start again now (the application
    // has launched it and no dictation is under way).
    EngineSetup(SidecarProcess &sidecar, ModelsController &models, SpeechPreferences &speech,
                std::function<bool()> mayRestart);

    // A restart waiting for the end of a dictation happens now, if allowed.
    void restartIfPending();

private:
    // Writes the configuration; its path, or empty while there is none.
    QString compose();
    void choicesChanged();

    SidecarProcess &m_sidecar;
    ModelsController &m_models;
    SpeechPreferences &m_speech;
    std::function<bool()> m_mayRestart;
    QByteArray m_running; // what the running engine was launched with
    bool m_restartPending = false;
};

} // namespace Tessary
