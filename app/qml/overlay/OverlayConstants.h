#pragma once

#include <QCoreApplication>
#include <QString>

#include <chrono>

// Sizes, timings and texts (French, translated by text()) of the overlay: the notch panel, its island
// and what the island shows in each phase.
namespace Tessary::OverlayConstants {

namespace Panel {
// The panel is a square this wide and high, its top edge on the screen's top edge.
inline constexpr int side = 560;
// The island's width when open; its content is laid out this wide.
inline constexpr qreal islandWidth = 460;
// Outline of the island.
inline constexpr qreal shoulder = 8;
inline constexpr qreal radius = 22;
// A collapsed island keeps this fraction of its height (without reduce motion).
inline constexpr qreal collapsedHeightScale = 0.12;
// The notch before the first measurement, and the width of the area that
// stands for it on screens without a camera housing.
inline constexpr qreal notchWidth = 190;
inline constexpr qreal initialNotchHeight = 32;
} // namespace Panel

namespace Header {
// The header row: the mascot, the status word, a flexible space and (while
// listening) the shortcut's key caps, this far apart.
inline constexpr qreal sparkSize = 34;
inline constexpr qreal statusDot = 2.6;
inline constexpr qreal spacing = 12;
} // namespace Header

namespace Motion {
// The opening spring: response (period of the undamped oscillation) and damping fraction.
inline constexpr double springResponse = 0.42;
inline constexpr double dampingFraction = 0.8;
// The spring is followed until its distance to rest stays below this.
inline constexpr double springSettle = 0.001;
// The closing ease-in.
inline constexpr std::chrono::milliseconds closeDuration{220};
// The panel leaves the screen this long after a dismissal, unless opened again.
inline constexpr std::chrono::milliseconds hideDelay{300};
} // namespace Motion

namespace Status {
// Status words, in capitals on a dot-matrix display of the island's header
// (about 12 characters at most): what the session is doing.
//: Status: the microphone is being opened.
inline constexpr const char *waiting = QT_TRANSLATE_NOOP("Overlay", "UN INSTANT");
//: Status: the microphone is open, listening.
inline constexpr const char *micOpen = QT_TRANSLATE_NOOP("Overlay", "MICRO OUVERT");
//: Status: the speech is being turned into text.
inline constexpr const char *transcribing = QT_TRANSLATE_NOOP("Overlay", "TRANSCRIPTION");
//: Status: the text is being analysed (task or plain dictation?), not "the analysis".
inline constexpr const char *analysing = QT_TRANSLATE_NOOP("Overlay", "ANALYSE");
//: Status: the task is being sent to the account.
inline constexpr const char *sending = QT_TRANSLATE_NOOP("Overlay", "ENVOI");
//: Status: the task waits for the user to check and confirm it.
inline constexpr const char *review = QT_TRANSLATE_NOOP("Overlay", "VALIDATION");
//: Status: the text was copied to the clipboard.
inline constexpr const char *copied = QT_TRANSLATE_NOOP("Overlay", "COPIÉ");
//: Status: the task was created.
inline constexpr const char *saved = QT_TRANSLATE_NOOP("Overlay", "C'EST FAIT");
//: Status: something went wrong.
inline constexpr const char *failed = QT_TRANSLATE_NOOP("Overlay", "OUPS");
} // namespace Status

namespace Texts {
inline constexpr const char *hint = QT_TRANSLATE_NOOP("Overlay", "Parle, puis refais le raccourci. Échap pour annuler.");
inline constexpr const char *heardLabel = QT_TRANSLATE_NOOP("Overlay", "Texte entendu : ");
//: Status: the text was copied to the clipboard.
inline constexpr const char *copiedNote = QT_TRANSLATE_NOOP("Overlay", "Dans le presse-papiers, prêt à coller.");
inline constexpr const char *pastedNote = QT_TRANSLATE_NOOP("Overlay", "Collé dans la fenêtre active.");
//: Status: the task waits for the user to check and confirm it.
inline constexpr const char *reviewAsTask = QT_TRANSLATE_NOOP("Overlay", "En faire une tâche");
inline constexpr const char *close = QT_TRANSLATE_NOOP("Overlay", "Fermer");
inline constexpr const char *copyTranscript = QT_TRANSLATE_NOOP("Overlay", "Copier le texte");
inline constexpr const char *cancel = QT_TRANSLATE_NOOP("Overlay", "Annuler");
inline constexpr const char *confirm = QT_TRANSLATE_NOOP("Overlay", "Créer la tâche");
inline constexpr const char *titlePlaceholder = QT_TRANSLATE_NOOP("Overlay", "Titre de la tâche");
inline constexpr const char *dueDate = QT_TRANSLATE_NOOP("Overlay", "Échéance");
//: The date format of the due date field (year-month-day, as typed).
inline constexpr const char *dueDatePlaceholder = QT_TRANSLATE_NOOP("Overlay", "AAAA-MM-JJ");
//: The label above the task's status (to do, in progress…).
inline constexpr const char *status = QT_TRANSLATE_NOOP("Overlay", "Statut");
inline constexpr const char *updateNote = QT_TRANSLATE_NOOP(
    "Overlay", "Cette phrase ressemble à une mise à jour. Pour l'instant, je ne sais que créer une tâche.");
//: The heard sentence between quotation marks.
inline constexpr const char *quoted = QT_TRANSLATE_NOOP("Overlay", "« %1 »");
} // namespace Texts

// One of the texts above, in the application's language.
inline QString text(const char *source)
{
    return QCoreApplication::translate("Overlay", source);
}

} // namespace Tessary::OverlayConstants
