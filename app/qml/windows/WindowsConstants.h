#pragma once

#include <QStringView>

#include <chrono>

namespace Tessary::WindowsConstants {

// Content sizes of the two windows, in points.
namespace Size {
inline constexpr int onboardingWidth = 720;
inline constexpr int onboardingHeight = 500;
inline constexpr int settingsWidth = 560;
inline constexpr int settingsHeight = 830;
} // namespace Size

// The onboarding window's texts.
namespace Onboarding {
inline constexpr QStringView next = u"Continuer";
inline constexpr QStringView back = u"Retour";
inline constexpr QStringView finish = u"Commencer";
inline constexpr QStringView reopenBrowser = u"Rouvrir le navigateur";
inline constexpr QStringView signIn = u"Se connecter";
inline constexpr QStringView retry = u"Réessayer";

inline constexpr QStringView transcription = u"Transcription";
inline constexpr QStringView transcriptionStopped = u"arrêtée";
inline constexpr QStringView transcriptionLoading = u"chargement";
inline constexpr QStringView claudeCode = u"Claude Code";
inline constexpr QStringView claudeMissing = u"introuvable";
inline constexpr QStringView account = u"Compte";
inline constexpr QStringView accountPending = u"à relier";
inline constexpr QStringView ready = u"prêt";
inline constexpr QStringView chipSeparator = u" : ";
inline constexpr QStringView accessibleSeparator = u", ";
} // namespace Onboarding

// The settings window's messages.
namespace Settings {
inline constexpr QStringView recordingHint =
    u"Appuie sur le nouveau raccourci, avec au moins Ctrl, Alt ou Super. Échap pour annuler.";
inline constexpr QStringView needsModifier =
    u"Ajoute Ctrl, Alt ou Super : une touche seule se déclencherait pendant que tu écris.";
inline constexpr QStringView changedPrefix = u"Nouveau raccourci : ";
inline constexpr QStringView changedSuffix = u".";
inline constexpr QStringView takenSuffix =
    u" est déjà pris par le système ou une autre app. L’ancien raccourci est conservé.";
inline constexpr QStringView resetPrefix = u"Rétablir ";
// The stored shortcut could not be had at launch: its title, then this.
inline constexpr QStringView takenByOther = u" est déjà pris par une autre application.";
// … and the default dictates meanwhile: its title, then this.
inline constexpr QStringView standingIn = u" le remplace pour l’instant.";
} // namespace Settings

} // namespace Tessary::WindowsConstants
