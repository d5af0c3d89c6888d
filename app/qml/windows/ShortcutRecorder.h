#pragma once

#include "preferences/PreferencesController.h"
#include "preferences/Shortcut.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace Tessary {

// The settings window's shortcut recording: while recording, the dictation hot
// key is suspended and the window hands every key press to handle(), which
// turns it into a new shortcut for the preferences (or ends recording with a
// message). Knows nothing of windows or keyboards: the window translates its
// key events into key code, modifier mask and characters first. Owned by the
// settings window and kept with it, so the last message is still there when
// the window is shown again. Main thread only.
class ShortcutRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged FINAL)
    // The outcome of the last attempt, else why the stored shortcut does not
    // dictate (taken by another application); empty when there is neither.
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged FINAL)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY messageChanged FINAL)
    Q_PROPERTY(bool resetVisible READ resetVisible NOTIFY resetVisibleChanged FINAL)
    Q_PROPERTY(QString resetTitle READ resetTitle CONSTANT FINAL)
    Q_PROPERTY(QString recordingHint READ recordingHint CONSTANT FINAL)
    Q_PROPERTY(Tessary::Shortcut shortcut READ shortcut NOTIFY shortcutChanged FINAL)
    // Whether `shortcut` really dictates (its key caps are shown only then).
    Q_PROPERTY(bool shortcutRegistered READ shortcutRegistered NOTIFY shortcutChanged FINAL)
public:
    explicit ShortcutRecorder(PreferencesController &preferences, QObject *parent = nullptr);

    bool recording() const { return m_recording; }
    const std::optional<QString> &message() const { return m_message; }
    QString messageText() const;
    bool hasMessage() const { return !messageText().isEmpty(); }
    // "Rétablir Alt+Espace" is offered when not recording and the shortcut is
    // not the default.
    bool resetVisible() const;
    static QString resetTitle();
    static QString recordingHint();
    Shortcut shortcut() const;
    bool shortcutRegistered() const;

    // "Changer le raccourci": forget the message, suspend the hot key, listen.
    Q_INVOKABLE void startRecording();
    // "Annuler", Escape, or the window closing: registers the old shortcut
    // again. Harmless when not recording.
    Q_INVOKABLE void stopRecording();
    // Tries `shortcut` with the system and says how it went.
    Q_INVOKABLE void apply(const Tessary::Shortcut &shortcut);
    // "Rétablir …": apply() with the default shortcut.
    Q_INVOKABLE void resetToDefault();

    // One key press while recording: its virtual key code (absent for a key
    // that has none), hot-key modifier mask and the characters the key types
    // without modifiers. True when the press was taken (always while
    // recording: nothing else in the window sees it).
    bool handle(std::optional<std::uint32_t> keyCode, std::uint32_t modifiers,
                const std::optional<QString> &characters);

Q_SIGNALS:
    void recordingChanged();
    void messageChanged();
    void resetVisibleChanged();
    void shortcutChanged();

private:
    void setMessage(const std::optional<QString> &message);
    void setRecording(bool recording);

    QPointer<PreferencesController> m_preferences;
    bool m_recording = false;
    std::optional<QString> m_message;
};

} // namespace Tessary
