#pragma once

#include "support/CatalogueText.h"

#include <chrono>

// Timings and status words of the overlay: how the island opens and closes,
// and the word its header shows in each phase. Its sizes are design tokens
// (Zarvik::units()); the texts of its views are written in them.
namespace Tessary::OverlayConstants {

namespace Motion {
// The opening spring: response (period of the undamped oscillation) and damping fraction.
inline constexpr double springResponse = 0.42;
inline constexpr double dampingFraction = 0.8;
// The spring is followed until its distance to rest stays below this.
inline constexpr double springSettle = 0.001;
// A collapsed island keeps this fraction of its height (without reduce motion).
inline constexpr double collapsedHeightScale = 0.12;
// The closing ease-in.
inline constexpr std::chrono::milliseconds closeDuration{220};
// The panel leaves the screen this long after a dismissal, unless opened again.
inline constexpr std::chrono::milliseconds hideDelay{300};
} // namespace Motion

// Status words, in capitals on a dot-matrix display of the island's header
// (about 12 characters at most): what the session is doing.
namespace Status {
//: Status: the microphone is being opened.
inline constexpr CatalogueText waiting{"Overlay", QT_TRANSLATE_NOOP("Overlay", "UN INSTANT")};
//: Status: the microphone is open, listening.
inline constexpr CatalogueText micOpen{"Overlay", QT_TRANSLATE_NOOP("Overlay", "MICRO OUVERT")};
//: Status: the speech is being turned into text.
inline constexpr CatalogueText transcribing{"Overlay", QT_TRANSLATE_NOOP("Overlay", "TRANSCRIPTION")};
//: Status: the text is being analysed (task or plain dictation?), not "the analysis".
inline constexpr CatalogueText analysing{"Overlay", QT_TRANSLATE_NOOP("Overlay", "ANALYSE")};
//: Status: the task is being sent to the account.
inline constexpr CatalogueText sending{"Overlay", QT_TRANSLATE_NOOP("Overlay", "ENVOI")};
//: Status: the task waits for the user to check and confirm it.
inline constexpr CatalogueText review{"Overlay", QT_TRANSLATE_NOOP("Overlay", "VALIDATION")};
//: Status: the text was copied to the clipboard.
inline constexpr CatalogueText copied{"Overlay", QT_TRANSLATE_NOOP("Overlay", "COPIÉ")};
//: Status: the task was created.
inline constexpr CatalogueText saved{"Overlay", QT_TRANSLATE_NOOP("Overlay", "C'EST FAIT")};
//: Status: something went wrong.
inline constexpr CatalogueText failed{"Overlay", QT_TRANSLATE_NOOP("Overlay", "OUPS")};
} // namespace Status

} // namespace Tessary::OverlayConstants
