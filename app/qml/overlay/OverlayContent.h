#pragma once

#include "dictation/Phase.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessary {

// What the island shows for one moment of a session: the status word, whether
// the mascot moves and the key caps show, which content sits under the header,
// and whether a failure keeps what was said. The rules are static functions of
// plain values (tested without a display); an OverlayView holds one instance
// whose inputs follow its own and whose outputs it draws. Main thread.
class OverlayContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tessary::Phase phase READ phase WRITE setPhase NOTIFY changed FINAL)
    Q_PROPERTY(QString transcript READ transcript WRITE setTranscript NOTIFY changed FINAL)
    Q_PROPERTY(bool micLive READ micLive WRITE setMicLive NOTIFY changed FINAL)
    // Whether the shortcut really dictates: its key caps show only then.
    Q_PROPERTY(bool shortcutRegistered READ shortcutRegistered WRITE setShortcutRegistered NOTIFY changed FINAL)

    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed FINAL)
    Q_PROPERTY(Tessary::OverlayContent::Kind kind READ kind NOTIFY changed FINAL)
    Q_PROPERTY(bool keycapsShown READ keycapsShown NOTIFY changed FINAL)
    Q_PROPERTY(bool sparkLively READ sparkLively NOTIFY changed FINAL)
    Q_PROPERTY(bool keepsTranscript READ keepsTranscript NOTIFY changed FINAL)
public:
    // What sits under the header row.
    enum class Kind {
        Nothing,
        Hint,           // listening, nothing heard yet
        LiveTranscript, // listening: the text heard so far
        Heard,          // working: « transcript »
        ReviewForm,
        Copied,
        Failed,
    };
    Q_ENUM(Kind)

    static QString statusLabel(const Phase &phase, bool micLive);
    static Kind kind(const Phase &phase, const QString &transcript);
    // The key caps of the shortcut show while listening only.
    static bool showsKeycaps(const Phase &phase);
    // The panel holds the keyboard while the island listens for keys (Escape,
    // the review form, « Fermer »); once the text is copied or the task saved
    // the keyboard goes back to the window the user was typing in.
    static bool takesKeyboard(const Phase &phase);
    // The mascot moves while the microphone delivers audio.
    static bool sparkLively(const Phase &phase, bool micLive);
    // A session that failed after hearing something keeps what was said on
    // screen, with a way to copy it.
    static bool keepsTranscript(const Phase &phase, const QString &transcript);
    // Whether key caps `keycapsWidth` wide go on a line of their own under the
    // header while listening: they do when the row (mascot, status word,
    // flexible space, caps) would be wider than `contentWidth` with the wider
    // of the two listening words, so the header keeps its shape when the
    // microphone opens.
    Q_INVOKABLE static bool keycapsOnOwnLine(qreal keycapsWidth, qreal contentWidth);

    explicit OverlayContent(QObject *parent = nullptr);

    Phase phase() const { return m_phase; }
    QString transcript() const { return m_transcript; }
    bool micLive() const { return m_micLive; }
    bool shortcutRegistered() const { return m_shortcutRegistered; }
    void setPhase(const Phase &phase);
    void setTranscript(const QString &transcript);
    void setMicLive(bool live);
    void setShortcutRegistered(bool registered);

    QString statusLabel() const { return statusLabel(m_phase, m_micLive); }
    Kind kind() const { return kind(m_phase, m_transcript); }
    bool keycapsShown() const { return m_shortcutRegistered && showsKeycaps(m_phase); }
    bool sparkLively() const { return sparkLively(m_phase, m_micLive); }
    bool keepsTranscript() const { return keepsTranscript(m_phase, m_transcript); }

Q_SIGNALS:
    void changed();

private:
    Phase m_phase;
    QString m_transcript;
    bool m_micLive = false;
    bool m_shortcutRegistered = true;
};

} // namespace Tessary
