#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QProcess;

namespace Tessary {

// Runs the local transcription engine: launches it serving a loopback port
// it hands over already listening (Http::LoopbackListener), with the build information's executable (TessaryEngineExecutable) and
// configuration (TessaryEngineConfiguration, or the one the application
// composed for a model of its own; the user's own
// $XDG_CONFIG_HOME/tessary/engine.json replaces either when present), records
// failures in the application log, sends its output to
// SidecarConstants::logFile() (emptied at each launch, mode 0600), relaunches
// it after an unexpected exit at most twice over this object's life, and asks
// it to terminate on stop(). Each launch gets a new secret (32 random bytes,
// in hexadecimal) through the environment variable TESSARY_ENGINE_SECRET,
// never on the command line; the engine answers only requests carrying it.
// Main thread only.
class SidecarProcess : public QObject {
    Q_OBJECT
public:
    // Reads the application's build information at every start().
    explicit SidecarProcess(QObject *parent = nullptr);
    // Reads the given dictionary instead (tests, tools).
    explicit SidecarProcess(std::function<QVariantMap()> buildInfo, QObject *parent = nullptr);
    ~SidecarProcess() override;

    // The configuration the application composed for a model of its own,
    // asked at every launch: used unless the user's own engine.json is
    // there; empty (or unset) leaves the shipped one.
    std::function<QString()> composedConfiguration;

    // Launches the engine; on success calls onStart("http://127.0.0.1:<port>")
    // before returning, otherwise reports a French message through onFailure
    // (always later, from the event loop).
    void start();
    // From now on exits are not answered; the running engine gets SIGTERM and
    // is forgotten (not waited for).
    void stop();
    // The running engine is asked to terminate and a new one launched at once
    // (another configuration, say); neither counts as an unexpected exit.
    void restart();

    // The engine configuration a launch uses: the user's own engine.json when
    // it is a regular file, else `composed` when given, else the
    // dictionary's, else the installed one.
    static QString configurationFile(const QVariantMap &info, const QString &composed = {});

    // The port handed to the latest launch, 0 before the first.
    int port() const { return m_port; }
    // The secret of the latest launch, empty before the first.
    QByteArray secret() const { return m_secret; }
    static QByteArray makeSecret();

    std::function<void(const QString &message)> onFailure;
    std::function<void(const QUrl &url)> onStart;

    // The build tree's text, or the installed one's (BuildInfo::isInstalled()).
    static QString notFoundMessage();
    static QString keepsStoppingMessage();

private:
    // Says `message` to the user; the log gets `logLine` (by default the message).
    void fail(const QString &message, const QString &logLine = {});
    // The engine could not be started, for `reason` (the system's words: to the log only).
    void failToStart(const QString &reason);
    void didExit(QProcess *exited);
    void release(QProcess *child, bool terminate);

    std::function<QVariantMap()> m_buildInfo;
    QProcess *m_process = nullptr;
    bool m_stopping = false;
    int m_restarts = 0;
    int m_port = 0;
    QByteArray m_secret;
};

} // namespace Tessary
