#pragma once

#include "support/CatalogueText.h"

#include <QStringView>

#include <chrono>

namespace Tessary::WindowsConstants {

// Content sizes of the two windows, in points.
namespace Size {
inline constexpr int onboardingWidth = 720;
inline constexpr int onboardingHeight = 500;
inline constexpr int settingsWidth = 1072;
inline constexpr int settingsHeight = 830;
} // namespace Size

// The onboarding window's texts.
namespace Onboarding {
inline constexpr CatalogueText next{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "Continuer")};
//: The button that goes back one step.
inline constexpr CatalogueText back{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "Retour")};
inline constexpr CatalogueText finish{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "Commencer")};
inline constexpr CatalogueText reopenBrowser{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "Rouvrir le navigateur")};
inline constexpr CatalogueText signIn{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "Se connecter")};
inline constexpr CatalogueText retry{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "Réessayer")};

// The chips: a title, then its state.
//: A chip's title: the speech-to-text engine.
inline constexpr CatalogueText transcription{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "Transcription")};
//: The state of the transcription engine (feminine in French: la transcription).
inline constexpr CatalogueText transcriptionStopped{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "arrêtée")};
//: The state of the transcription engine while its model loads.
inline constexpr CatalogueText transcriptionLoading{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "chargement")};
inline constexpr QStringView claudeCode = u"Claude Code";
//: The state of Claude Code when it is not installed.
inline constexpr CatalogueText claudeMissing{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "introuvable")};
//: A chip's title: the user's account.
inline constexpr CatalogueText account{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "Compte")};
//: The state of the account while this computer is not linked to it.
inline constexpr CatalogueText accountPending{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "à relier")};
//: The state of a chip that is ready.
inline constexpr CatalogueText ready{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "prêt")};
//: A chip's label: its title (%1), then its state (%2).
inline constexpr CatalogueText chipLabel{"Onboarding", QT_TRANSLATE_NOOP("Onboarding", "%1 : %2")};
inline constexpr QStringView accessibleSeparator = u", ";
} // namespace Onboarding

// The « Microphone » choice.
namespace Microphone {
//: The microphone choice that follows the sound server's default source.
inline constexpr CatalogueText systemDefault{"Microphone", QT_TRANSLATE_NOOP("Microphone", "Par défaut")};
//: A chosen microphone the sound server no longer has; %1 is its name.
inline constexpr CatalogueText unplugged{"Microphone", QT_TRANSLATE_NOOP("Microphone", "%1 (débranché)")};
} // namespace Microphone

// The settings window's messages; %1 is a shortcut's title ("Ctrl+Alt+Espace").
namespace Settings {
inline constexpr CatalogueText recordingHint{
    "Settings", QT_TRANSLATE_NOOP("Settings",
                                  "Appuie sur le nouveau raccourci, avec au moins Ctrl, Alt ou Super. Échap pour annuler.")};
inline constexpr CatalogueText needsModifier{
    "Settings", QT_TRANSLATE_NOOP("Settings",
                                  "Ajoute Ctrl, Alt ou Super : une touche seule se déclencherait pendant que tu écris.")};
inline constexpr CatalogueText changed{"Settings", QT_TRANSLATE_NOOP("Settings", "Nouveau raccourci : %1.")};
inline constexpr CatalogueText taken{
    "Settings",
    QT_TRANSLATE_NOOP("Settings", "%1 est déjà pris par le système ou une autre app. L’ancien raccourci est conservé.")};
//: The button that goes back to the default shortcut (%1).
inline constexpr CatalogueText reset{"Settings", QT_TRANSLATE_NOOP("Settings", "Rétablir %1")};
// The stored shortcut could not be had at launch.
inline constexpr CatalogueText takenByOther{
    "Settings", QT_TRANSLATE_NOOP("Settings", "%1 est déjà pris par une autre application.")};
// … and the default (%1) dictates meanwhile.
inline constexpr CatalogueText standingIn{"Settings", QT_TRANSLATE_NOOP("Settings", "%1 le remplace pour l’instant.")};
} // namespace Settings

// What Tessary understands, and the speech model it offers.
namespace Transcription {
inline constexpr CatalogueText englishForNow{
    "Transcription", QT_TRANSLATE_NOOP("Transcription", "Tessary comprend l’anglais pour l’instant.")};
inline constexpr CatalogueText english{"Transcription", QT_TRANSLATE_NOOP("Transcription", "Tessary comprend l’anglais.")};
inline constexpr CatalogueText french{"Transcription",
                                      QT_TRANSLATE_NOOP("Transcription", "Tessary comprend le français.")};
inline constexpr CatalogueText detected{
    "Transcription", QT_TRANSLATE_NOOP("Transcription", "Tessary reconnaît la langue que tu parles.")};
//: %1 is a language's name ("allemand").
inline constexpr CatalogueText other{"Transcription", QT_TRANSLATE_NOOP("Transcription", "Tessary comprend : %1.")};
//: %1 is what the download brings over the network ("970 Mo").
inline constexpr CatalogueText downloadFrench{
    "Transcription", QT_TRANSLATE_NOOP("Transcription", "Télécharger le modèle français (≈ %1)")};
inline constexpr CatalogueText downloadEnglish{
    "Transcription", QT_TRANSLATE_NOOP("Transcription", "Télécharger le modèle anglais (≈ %1)")};
inline constexpr CatalogueText downloadAny{
    "Transcription", QT_TRANSLATE_NOOP("Transcription", "Télécharger le modèle multilingue (≈ %1)")};
inline constexpr CatalogueText cancel{"Transcription", QT_TRANSLATE_NOOP("Transcription", "Annuler")};
inline constexpr CatalogueText resume{"Transcription", QT_TRANSLATE_NOOP("Transcription", "Reprendre le téléchargement")};
inline constexpr CatalogueText retry{"Transcription", QT_TRANSLATE_NOOP("Transcription", "Réessayer")};
//: What the recommended model brings; %1 its name ("small"), %2 a number of languages, %3 its size once installed ("260 Mo").
inline constexpr CatalogueText brings{
    "Transcription",
    QT_TRANSLATE_NOOP("Transcription",
                      "Le modèle %1 comprend le français, l’anglais et %2 autres langues, sur cet ordinateur : "
                      "rien n’est envoyé. %3 une fois prêt.")};
inline constexpr CatalogueText meanwhile{
    "Transcription",
    QT_TRANSLATE_NOOP("Transcription",
                      "Tu peux continuer et dicter en anglais en attendant : le modèle servira dès la dictée suivante.")};
//: %1 is the name of the model in use ("small").
inline constexpr CatalogueText installed{
    "Transcription",
    QT_TRANSLATE_NOOP("Transcription", "Le modèle %1 est installé : Tessary s’en sert dès la prochaine dictée.")};
// The file chooser of « Choisir un fichier… ».
inline constexpr CatalogueText chooseFileTitle{
    "Transcription", QT_TRANSLATE_NOOP("Transcription", "Choisir un modèle de transcription")};
//: The file chooser's filter; keep "(*.bin)" as it is.
inline constexpr CatalogueText chooseFileFilter{
    "Transcription", QT_TRANSLATE_NOOP("Transcription", "Modèles whisper.cpp (*.bin);;Tous les fichiers (*)")};
} // namespace Transcription

} // namespace Tessary::WindowsConstants
