/*
 * Keeps the microphone choices in step with the sound server and the stored preference, and
 * follows the chosen source's level while a view wants it. Source lists reach setSources() through
 * a queued call, and a preference change rebuilds the choices and calls updateListening(), which
 * replaces the listening handle when needed. Levels pass from the server's callback through two
 * atomics to setLevel() on the main thread.
 */
#include "windows/MicrophoneModel.h"

#include "windows/WindowsConstants.h"

#include <QMetaObject>

namespace Tessary {

namespace {
namespace MicrophoneTexts = WindowsConstants::Microphone;
}

QList<MicrophoneModel::Choice> MicrophoneModel::choices(const QList<AudioSource> &sources, const QString &chosen)
{
    QList<Choice> result{{MicrophoneTexts::systemDefault.toString(), {}}};
    // An empty name means the default entry, which is already in the list, so it never adds an
    // unplugged one.
    bool chosenPresent = chosen.isEmpty();
    for (const AudioSource &source : sources) {
        result.append({source.description, source.name});
        chosenPresent = chosenPresent || source.name == chosen;
    }
    if (!chosenPresent)
        result.append({MicrophoneTexts::unplugged.toString().arg(chosen), chosen});
    return result;
}

MicrophoneModel::MicrophoneModel(PreferencesController &preferences, Server server, QObject *parent)
    : QObject(parent), m_preferences(&preferences), m_server(std::move(server))
{
    // Until the first source list arrives, a stored microphone is shown as unplugged.
    m_choices = choices({}, preferences.microphone());
    connect(&preferences, &PreferencesController::microphoneChanged, this, [this] {
        m_choices = choices(m_sources, m_preferences->microphone());
        Q_EMIT choicesChanged(); // the chosen one at least
        updateListening();
    });
    // Called on the server's thread, or at once: the list comes through the
    // main thread's event loop.
    if (m_server.watchSources) {
        m_sourcesWatch = m_server.watchSources([this](const QList<AudioSource> &sources) {
            // With this object as context, a call still queued when the model is destroyed is
            // dropped.
            QMetaObject::invokeMethod(this, [this, sources] { setSources(sources); }, Qt::QueuedConnection);
        });
    }
}

MicrophoneModel::~MicrophoneModel()
{
    // No call of the server's comes once they are gone.
    m_listening.reset();
    m_sourcesWatch.reset();
}

QStringList MicrophoneModel::choiceTitles() const
{
    QStringList titles;
    for (const Choice &choice : m_choices)
        titles << choice.title;
    return titles;
}

int MicrophoneModel::chosenIndex() const
{
    const QString chosen = m_preferences ? m_preferences->microphone() : QString();
    for (qsizetype i = 0; i < m_choices.size(); ++i) {
        if (m_choices[i].source == chosen)
            return int(i);
    }
    // Without a match, the default entry at the front counts as chosen.
    return 0;
}

QString MicrophoneModel::chosenTitle() const
{
    return m_choices.value(chosenIndex()).title;
}

void MicrophoneModel::choose(int index)
{
    if (index < 0 || index >= m_choices.size() || !m_preferences)
        return;
    // The list is not touched here: the refresh comes back through microphoneChanged.
    m_preferences->setMicrophone(m_choices[index].source);
}

void MicrophoneModel::showLevel(QObject *view, bool on)
{
    // Asking twice for the same view connects to its destroyed signal only once.
    if (on && !m_viewers.contains(view)) {
        m_viewers.insert(view);
        // A view that goes without saying so no longer counts.
        connect(view, &QObject::destroyed, this, [this, view] {
            m_viewers.remove(view);
            updateListening();
        });
    } else if (!on && m_viewers.remove(view)) {
        // Otherwise a view shown again later would gather a second handler.
        disconnect(view, &QObject::destroyed, this, nullptr);
    }
    updateListening();
}

void MicrophoneModel::setSources(const QList<AudioSource> &sources)
{
    m_sources = sources;
    const QList<Choice> updated = choices(sources, m_preferences ? m_preferences->microphone() : QString());
    if (updated == m_choices)
        return;
    m_choices = updated;
    Q_EMIT choicesChanged();
}

void MicrophoneModel::setLevel(double level)
{
    // qFuzzyCompare is relative and of no use near 0, so both sides are shifted by 1.
    if (qFuzzyCompare(1 + level, 1 + m_level))
        return;
    m_level = level;
    Q_EMIT levelChanged();
}

void MicrophoneModel::updateListening()
{
    const bool wanted = !m_viewers.isEmpty() && m_server.listen;
    const QString source = m_preferences ? m_preferences->microphone() : QString();
    // A further viewer, or a repeated request, keeps the running capture instead of restarting it.
    if (wanted && m_listening && source == m_listenedSource)
        return;
    // The old handle goes first, and the level drops to 0 so that no reading of the former source
    // stays on screen.
    m_listening.reset();
    setLevel(0);
    if (!wanted)
        return;
    m_listenedSource = source;
    // Fragments come faster than frames: one update at a time reaches the
    // main thread, with the latest level heard.
    m_listening = m_server.listen(source, [this](double level) {
        // Stored before the flag is tested, so an update already queued can pick up this newer
        // level.
        m_heard.store(level);
        if (m_levelPending.exchange(true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the load: a level arriving in between queues another update
                // instead of being lost.
                m_levelPending.store(false);
                // An update may arrive after listening stopped; it must not replace the 0 set
                // then.
                if (m_listening)
                    setLevel(m_heard.load());
            },
            Qt::QueuedConnection);
    });
}

} // namespace Tessary
