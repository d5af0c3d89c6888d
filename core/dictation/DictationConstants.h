#pragma once

#include "support/CatalogueText.h"

#include <QStringView>

#include <chrono>

namespace Tessary::DictationConstants {

namespace Timing {
// How long `saved` stays before the session returns to idle.
inline constexpr std::chrono::milliseconds savedDisplay{1200};
// How long `copied` stays before the session returns to idle.
inline constexpr std::chrono::milliseconds copiedDisplay{3000};
// Pause between two live-preview passes.
inline constexpr std::chrono::milliseconds previewInterval{450};
// The preview runs no pass while the recording is not longer than this, in seconds.
inline constexpr double previewMinimumDuration = 0.6;
// Added to the start cue's length when skipping the start of the recording, in seconds.
inline constexpr double startCueMargin = 0.08;
// A dictation still listening after this long, in seconds, is stopped and
// transcribed as if the shortcut had been pressed: the samples held in
// memory (48 kHz floats: about 350 MB) and its journal stay bounded.
inline constexpr double longestDictation = 30 * 60;
} // namespace Timing

// Sample rate of the segmenter before the first session sets the capture's own.
inline constexpr int initialSampleRate = 48000;

// The messages a session can fail with.
namespace Messages {
inline constexpr CatalogueText microphoneDenied{
    "Dictation", QT_TRANSLATE_NOOP("Dictation", "Le micro est refusé. Vérifie que Tessary a accès au micro dans les réglages de ton bureau.")};
inline constexpr CatalogueText recordingNotStarted{
    "Dictation", QT_TRANSLATE_NOOP("Dictation", "L'enregistrement n'a pas démarré.")};
// %1: the input as the desktop's sound settings name it.
inline constexpr CatalogueText microphoneNotResponding{
    "Dictation", QT_TRANSLATE_NOOP("Dictation", "Le micro « %1 » ne répond pas.")};
inline constexpr CatalogueText nothingHeard{
    "Dictation", QT_TRANSLATE_NOOP("Dictation", "Je n'ai rien entendu. Réessaie.")};
inline constexpr CatalogueText analysisFailed{"Dictation", QT_TRANSLATE_NOOP("Dictation", "L'analyse a échoué.")};
inline constexpr CatalogueText diskFull{
    "Dictation", QT_TRANSLATE_NOOP("Dictation", "Plus de place sur le disque pour enregistrer la dictée.")};
inline constexpr CatalogueText analysisTimedOut{
    "Dictation", QT_TRANSLATE_NOOP("Dictation", "Claude Code n’a pas répondu à temps.")};
inline constexpr CatalogueText notLinked{
    "Dictation", QT_TRANSLATE_NOOP("Dictation", "Cet ordinateur n'est pas relié à ton compte. Ouvre « Se connecter » dans le menu Tessary.")};
inline constexpr CatalogueText saveFailed{
    "Dictation", QT_TRANSLATE_NOOP("Dictation", "La tâche n'a pas pu être enregistrée. Le serveur est-il lancé ?")};
} // namespace Messages

} // namespace Tessary::DictationConstants
