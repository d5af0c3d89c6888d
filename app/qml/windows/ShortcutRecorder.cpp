/*
 * Runs the recording of a new dictation shortcut as a small state machine with two states,
 * recording or not. Starting suspends the current shortcut and stopping resumes it, so the two
 * calls stay paired. In between, handle() receives key presses and either keeps waiting, cancels,
 * or ends the recording with a candidate that apply() submits to the preferences. The outcome is
 * kept as a message, which takes precedence over the one built from the preferences' refused
 * shortcut.
 */
#include "windows/ShortcutRecorder.h"

#include "preferences/PreferencesConstants.h"
#include "windows/WindowsConstants.h"

namespace Tessary {

namespace {
namespace SettingsTexts = WindowsConstants::Settings;
namespace Modifier = PreferencesConstants::Modifier;
} // namespace

ShortcutRecorder::ShortcutRecorder(PreferencesController &preferences, QObject *parent)
    : QObject(parent), m_preferences(&preferences)
{
    // The message is included because messageText() names the registered shortcut when another one
    // was refused.
    const auto changed = [this] {
        Q_EMIT shortcutChanged();
        Q_EMIT resetVisibleChanged();
        Q_EMIT messageChanged();
    };
    connect(&preferences, &PreferencesController::shortcutChanged, this, changed);
    connect(&preferences, &PreferencesController::shortcutRegisteredChanged, this, changed);
    connect(&preferences, &PreferencesController::refusedShortcutChanged, this, &ShortcutRecorder::messageChanged);
}

QString ShortcutRecorder::messageText() const
{
    if (m_message)
        return *m_message;
    if (!m_preferences || !m_preferences->refusedShortcut())
        return {};
    QString text = SettingsTexts::takenByOther.toString().arg(m_preferences->refusedShortcut()->title());
    if (m_preferences->shortcutRegistered() && m_preferences->shortcut() != *m_preferences->refusedShortcut())
        text += u' ' + SettingsTexts::standingIn.toString().arg(m_preferences->shortcut().title());
    return text;
}

bool ShortcutRecorder::shortcutRegistered() const
{
    return m_preferences && m_preferences->shortcutRegistered();
}

bool ShortcutRecorder::resetVisible() const
{
    return !m_recording && shortcut() != Shortcut::ctrlAltSpace();
}

QString ShortcutRecorder::resetTitle()
{
    return SettingsTexts::reset.toString().arg(Shortcut::ctrlAltSpace().title());
}

QString ShortcutRecorder::recordingHint()
{
    return SettingsTexts::recordingHint.toString();
}

Shortcut ShortcutRecorder::shortcut() const
{
    return m_preferences ? m_preferences->shortcut() : Shortcut::ctrlAltSpace();
}

void ShortcutRecorder::startRecording()
{
    // Cleared before the check below, so asking again during a recording still removes the old
    // message without suspending the shortcut twice.
    setMessage(std::nullopt);
    if (m_recording)
        return;
    setRecording(true);
    if (m_preferences)
        m_preferences->suspendShortcut();
}

void ShortcutRecorder::stopRecording()
{
    // Keeps resumeShortcut() matched to an earlier suspendShortcut() when the window closes
    // without a recording.
    if (!m_recording)
        return;
    setRecording(false);
    // Whether the old one could be taken again is not this window's to say.
    if (m_preferences)
        m_preferences->resumeShortcut();
}

void ShortcutRecorder::apply(const Shortcut &shortcut)
{
    if (!m_preferences)
        return;
    // Both messages name the shortcut that was tried, not the one in force afterwards.
    if (m_preferences->changeShortcut(shortcut))
        setMessage(SettingsTexts::changed.toString().arg(shortcut.title()));
    else
        setMessage(SettingsTexts::taken.toString().arg(shortcut.title()));
}

void ShortcutRecorder::resetToDefault()
{
    apply(Shortcut::ctrlAltSpace());
}

bool ShortcutRecorder::handle(std::optional<std::uint32_t> keyCode, std::uint32_t modifiers,
                              const std::optional<QString> &characters)
{
    if (!m_recording)
        return false;
    if (!keyCode)
        return true; // a key without a virtual key code cannot be stored
    // Tested before the label and without looking at modifiers, so Escape with any modifier
    // cancels and can never become a shortcut.
    if (*keyCode == PreferencesConstants::KeyCode::escape) {
        stopRecording();
        return true;
    }
    const std::optional<QString> label = Shortcut::label(*keyCode, characters);
    if (!label)
        return true; // Home, Page Up, a lone modifier…: keep waiting
    // Bits outside these four are dropped, so the candidate carries only modifiers that the
    // preferences have a name for.
    constexpr std::uint32_t known = Modifier::command | Modifier::shift | Modifier::option | Modifier::control;
    const Shortcut candidate{*keyCode, modifiers & known, *label};
    if (candidate.isUsable()) {
        // Recording ends first, so the old shortcut has been asked back before the new one is
        // tried, and a refused change does not leave the suspension in place.
        stopRecording();
        apply(candidate);
    } else {
        // An unusable combination also ends the recording; stopRecording() leaves the message
        // alone, so it stays on show until the next attempt.
        setMessage(SettingsTexts::needsModifier.toString());
        stopRecording();
    }
    return true;
}

void ShortcutRecorder::setMessage(const std::optional<QString> &message)
{
    if (message == m_message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void ShortcutRecorder::setRecording(bool recording)
{
    // resetVisible() depends on this flag, hence its signal below as well.
    m_recording = recording;
    Q_EMIT recordingChanged();
    Q_EMIT resetVisibleChanged();
}

} // namespace Tessary
