#pragma once

#include <QStringView>

#include <chrono>

// Sizes, timings and French texts of the overlay: the notch panel, its island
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
inline constexpr QStringView waiting = u"UN INSTANT";
inline constexpr QStringView micOpen = u"MICRO OUVERT";
inline constexpr QStringView transcribing = u"TRANSCRIPTION";
inline constexpr QStringView analysing = u"ANALYSE";
inline constexpr QStringView sending = u"ENVOI";
inline constexpr QStringView review = u"VALIDATION";
inline constexpr QStringView copied = u"COPIÉ";
inline constexpr QStringView saved = u"C'EST FAIT";
inline constexpr QStringView failed = u"OUPS";
} // namespace Status

namespace Texts {
inline constexpr QStringView hint = u"Parle, puis refais le raccourci. Échap pour annuler.";
inline constexpr QStringView heardLabel = u"Texte entendu : ";
inline constexpr QStringView copiedNote = u"Dans le presse-papiers, prêt à coller.";
inline constexpr QStringView pastedNote = u"Collé dans la fenêtre active.";
inline constexpr QStringView reviewAsTask = u"En faire une tâche";
inline constexpr QStringView close = u"Fermer";
inline constexpr QStringView copyTranscript = u"Copier le texte";
inline constexpr QStringView cancel = u"Annuler";
inline constexpr QStringView confirm = u"Créer la tâche";
inline constexpr QStringView titlePlaceholder = u"Titre de la tâche";
inline constexpr QStringView dueDate = u"Échéance";
inline constexpr QStringView dueDatePlaceholder = u"AAAA-MM-JJ";
inline constexpr QStringView status = u"Statut";
inline constexpr QStringView updateNote =
    u"Cette phrase ressemble à une mise à jour. Pour l'instant, je ne sais que créer une tâche.";
inline constexpr QStringView quoteOpen = u"« ";
inline constexpr QStringView quoteClose = u" »";
} // namespace Texts

} // namespace Tessary::OverlayConstants
