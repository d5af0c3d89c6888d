#pragma once

#include "dictation/Phase.h"
#include "dictation/TaskDraft.h"

#include <QString>

#include <optional>

// What the overlay shows for a session: the status word, which content sits
// under the header, and the small rules of the review form. Pure functions,
// read by the QML views through OverlayLogic.
namespace Tessary::OverlayContent {

// What sits under the header row.
enum class Content {
    nothing,
    hint,           // listening, nothing heard yet
    liveTranscript, // listening: the text heard so far
    heard,          // working: « transcript »
    reviewForm,
    copied,
    failed,
};

QString statusLabel(const Phase &phase, bool micLive);
Content content(const Phase &phase, const QString &transcript);
// The key caps of the shortcut show while listening only.
bool showsKeycaps(const Phase &phase);
// The panel holds the keyboard while the island listens for keys (Escape,
// the review form, « Fermer »); once the text is copied or the task saved
// the keyboard goes back to the window the user was typing in.
bool takesKeyboard(const Phase &phase);
// Whether key caps `keycapsWidth` wide go on a line of their own under the
// header while listening: they do when the row (mascot, status word, flexible
// space, caps) would be wider than `contentWidth` with the wider of the two
// listening words, so the header keeps its shape when the microphone opens.
bool keycapsOnOwnLine(qreal keycapsWidth, qreal contentWidth);
// The mascot moves while the microphone delivers audio.
bool sparkLively(const Phase &phase, bool micLive);
// « transcript », each guillemet one space away from the text.
QString transcriptText(const QString &transcript);
// A session that failed after hearing something keeps what was said on
// screen, with a way to copy it.
bool failureKeepsTranscript(const Phase &phase, const QString &transcript);
// The note that only task creation is supported.
bool showsUpdateNote(TaskIntent intent);

// An optional property of the draft as a plain text: absent reads as "",
// "" writes as absent, anything else is stored as typed.
QString optionalText(const std::optional<QString> &value);
std::optional<QString> fromOptionalText(const QString &text);

// Edits of the review form, each returning the edited draft.
TaskDraft withTitle(TaskDraft draft, const QString &title);
TaskDraft withDueDate(TaskDraft draft, const QString &text);
TaskDraft withStatus(TaskDraft draft, TaskStatus status);

} // namespace Tessary::OverlayContent
