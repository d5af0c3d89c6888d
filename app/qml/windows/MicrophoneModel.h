#pragma once

#include "dictation/AudioSource.h"
#include "preferences/PreferencesController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>

namespace Tessary {

// What the settings' « Microphone » choice and the level bars decide, apart
// from drawing them: the choices (« Par défaut », then the sound server's
// sources by their descriptions, kept up to date), which one is chosen (the
// microphone preference), and how loud the chosen source is while a view
// shows its level. The source is listened to only while at least one view
// asks for its level. Owned by the windows that show it. Main thread only;
// the server's calls may come from any thread.
class MicrophoneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the windows that show it")
    Q_PROPERTY(QStringList choices READ choiceTitles NOTIFY choicesChanged FINAL)
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY choicesChanged FINAL)
    // What the chosen choice reads.
    Q_PROPERTY(QString chosenTitle READ chosenTitle NOTIFY choicesChanged FINAL)
    // From 0 (silence) to 1 (full scale): see audioLevel(); 0 while no view shows it.
    Q_PROPERTY(double level READ level NOTIFY levelChanged FINAL)
public:
    struct Choice {
        QString title;
        QString source; // the server's name; empty for the default
        bool operator==(const Choice &) const = default;
    };

    // « Par défaut » first, then `sources` in the server's order; a chosen
    // source that is not among them (unplugged) last, marked as such, so
    // the choice still shows what is stored.
    static QList<Choice> choices(const QList<AudioSource> &sources, const QString &chosen);

    // The sound server, as the model uses it. A watch lasts as long as the
    // handle it returns; its functions may be called from any thread.
    struct Server {
        using Watch = std::shared_ptr<void>;
        // `changed` hears the server's sources, now and at each change.
        std::function<Watch(std::function<void(const QList<AudioSource> &)>)> watchSources;
        // `heard` hears the level of each fragment captured from `source`
        // (empty: the default one).
        std::function<Watch(const QString &source, std::function<void(double)>)> listen;
    };

    MicrophoneModel(PreferencesController &preferences, Server server, QObject *parent = nullptr);
    ~MicrophoneModel() override;

    QList<Choice> choices() const { return m_choices; }
    QStringList choiceTitles() const;
    int chosenIndex() const;
    QString chosenTitle() const;
    double level() const { return m_level; }

    // The choice at `index` becomes the microphone.
    Q_INVOKABLE void choose(int index);
    // `view` shows the level (`on`) or no longer does.
    Q_INVOKABLE void showLevel(QObject *view, bool on);

Q_SIGNALS:
    void choicesChanged();
    void levelChanged();

private:
    void setSources(const QList<AudioSource> &sources);
    void setLevel(double level);
    // Listens to the chosen source while a view shows the level.
    void updateListening();

    QPointer<PreferencesController> m_preferences;
    Server m_server;
    QList<AudioSource> m_sources;
    QList<Choice> m_choices;
    double m_level = 0;
    QSet<QObject *> m_viewers;
    QString m_listenedSource;
    std::atomic<double> m_heard{0};
    std::atomic<bool> m_levelPending{false};
    Server::Watch m_sourcesWatch;
    Server::Watch m_listening;
};

} // namespace Tessary
