#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace Tessary::Server::ServerConstants {

inline constexpr std::string_view defaultListen = "127.0.0.1:3000";
// Schemes the connect page may call back on, besides those given with --callback-scheme.
inline constexpr std::array<std::string_view, 2> callbackSchemes = {"tessary", "tessary-dev"};
inline constexpr std::string_view databaseFile = "tessary-server.sqlite3";
// The server's secret key (32 random bytes, mode 0600): signs form tokens and device cookies.
inline constexpr std::string_view keyFile = "tessary-server.key";

namespace Limits {
// Largest request body; a longer one is refused with 413.
inline constexpr size_t bodyBytes = 1u << 20;
// Longest device name kept from the connect URL (the application sends 80 characters).
inline constexpr size_t deviceNameCharacters = 80;
inline constexpr size_t stateBytes = 512;
inline constexpr size_t minimumPasswordCharacters = 8;
inline constexpr size_t maximumPasswordBytes = 4096;
// Task fields: short ones (title, client, due date, intent) in characters,
// long ones (transcript, text) in bytes. A title must also hold more than blanks.
inline constexpr size_t shortFieldCharacters = 500;
inline constexpr size_t longFieldBytes = 100'000;
} // namespace Limits

// How requests are read (see GuardedHttpServer): enough workers that a few
// dozen slow clients leave room for everyone else, each request's head and
// body within a deadline counted from the connection's acceptance.
namespace Connections {
inline constexpr size_t workers = 64;
inline constexpr size_t queued = 256;
inline constexpr int requestSeconds = 10;
inline constexpr size_t headerLineBytes = 8 * 1024;
inline constexpr size_t headBytes = 32 * 1024;
} // namespace Connections

namespace Lifetimes {
inline constexpr int64_t loginCodeSeconds = 10 * 60;
inline constexpr int64_t sessionSeconds = 12 * 60 * 60;
// The device cookie of a browser that signed in: its own budget of password attempts.
inline constexpr int64_t deviceCookieSeconds = 400 * 24 * 60 * 60;
} // namespace Lifetimes

namespace Passwords {
// Wrong passwords in a row that cost no wait.
inline constexpr int freeAttempts = 3;
// Wait after the first wrong password beyond those; it doubles with each further one.
inline constexpr int64_t firstWaitSeconds = 1;
inline constexpr int64_t longestWaitSeconds = 15 * 60;
inline constexpr int64_t forgetAfterSeconds = 24 * 60 * 60;
inline constexpr size_t trackedClients = 10'000;
// Besides each client's own count, wrong passwords (and setup codes) of
// browsers without a device cookie, all addresses together: at most this
// many a minute.
inline constexpr int anonymousFailuresPerMinute = 10;
} // namespace Passwords

namespace Cookies {
inline constexpr std::string_view session = "tessary_session";
// The random value that the form token of pages used before signing in is
// bound to (the token is its HMAC under the server's key).
inline constexpr std::string_view form = "tessary_form";
// A browser that signed in before, signed by the server: its own throttle budget.
inline constexpr std::string_view device = "tessary_device";
} // namespace Cookies

// Task statuses in the order the page lists them, with their French labels.
struct StatusLabel {
    std::string_view raw;
    std::string_view label;
};
inline constexpr std::array<StatusLabel, 4> statuses = {{
    {"todo", "À faire"},
    {"in_progress", "En cours"},
    {"waiting", "En attente"},
    {"done", "Terminé"},
}};

namespace Texts {
inline constexpr std::string_view appName = "Tessary";
inline constexpr std::string_view connectButton = "Connecter cet ordinateur";
inline constexpr std::string_view connectTitle = "Relier un ordinateur";
inline constexpr std::string_view connectHeading = "Relier « %s » à ton compte";
inline constexpr std::string_view connectIntro =
    "Entre le mot de passe de ton compte Tessary. Cet ordinateur pourra ensuite y enregistrer tes tâches.";
inline constexpr std::string_view connectCreateIntro =
    "Ce serveur n’a pas encore de compte. Entre le code d’installation que tessary-server a affiché à son démarrage, "
    "puis choisis son mot de passe : cet ordinateur sera relié au nouveau compte.";
inline constexpr std::string_view firstRunTitle = "Crée ton compte";
inline constexpr std::string_view firstRunIntro =
    "Entre le code d’installation que tessary-server a affiché à son démarrage (dans son terminal ou son journal), "
    "puis choisis le mot de passe du compte de ce serveur Tessary.";
inline constexpr std::string_view setupCodeLabel = "Code d’installation";
inline constexpr std::string_view wrongSetupCode =
    "Code d’installation incorrect. Il est affiché par tessary-server à son démarrage.";
inline constexpr std::string_view firstRunButton = "Créer le compte";
inline constexpr std::string_view firstRunRemote =
    "Ce serveur n’a pas encore de compte. Crée-le depuis l’ordinateur du serveur (adresse localhost) ou avec "
    "« tessary-server --set-password ».";
inline constexpr std::string_view signInTitle = "Connecte-toi";
inline constexpr std::string_view signInButton = "Se connecter";
inline constexpr std::string_view signOutButton = "Se déconnecter";
inline constexpr std::string_view passwordLabel = "Mot de passe";
inline constexpr std::string_view confirmationLabel = "Confirme le mot de passe";
inline constexpr std::string_view wrongPassword = "Mot de passe incorrect.";
inline constexpr std::string_view tooManyAttempts = "Trop de tentatives. Réessaie dans %s secondes.";
inline constexpr std::string_view passwordsDiffer = "Les deux mots de passe ne sont pas identiques.";
inline constexpr std::string_view passwordTooShort = "Le mot de passe doit compter au moins 8 caractères.";
inline constexpr std::string_view passwordTooLong = "Ce mot de passe est trop long.";
inline constexpr std::string_view formExpired = "Ce formulaire a expiré. Recharge la page et réessaie.";
inline constexpr std::string_view invalidLink =
    "Ce lien de connexion n’est pas valide. Relance la connexion depuis Tessary.";
inline constexpr std::string_view invalidLinkTitle = "Lien non valide";
inline constexpr std::string_view accountTitle = "Ton compte Tessary";
inline constexpr std::string_view tasksHeading = "Tes tâches";
inline constexpr std::string_view noTasks = "Aucune tâche pour l’instant.";
inline constexpr std::string_view devicesHeading = "Ordinateurs reliés";
inline constexpr std::string_view noDevices = "Aucun ordinateur relié.";
inline constexpr std::string_view titleColumn = "Titre";
inline constexpr std::string_view clientColumn = "Client";
inline constexpr std::string_view dueColumn = "Échéance";
inline constexpr std::string_view statusColumn = "Statut";
inline constexpr std::string_view transcriptColumn = "Transcription";
inline constexpr std::string_view createdColumn = "Créée le";
inline constexpr std::string_view deviceColumn = "Ordinateur";
inline constexpr std::string_view linkedColumn = "Relié le";
inline constexpr std::string_view changeStatusButton = "Changer";
inline constexpr std::string_view deleteButton = "Supprimer";
inline constexpr std::string_view unlinkButton = "Délier";
inline constexpr std::string_view notFound = "Cette page n’existe pas.";
inline constexpr std::string_view notFoundTitle = "Page introuvable";
// Refusals of a task (API answers, for whoever reads them).
inline constexpr std::string_view blankTitle = "Le titre de la tâche est vide.";
inline constexpr std::string_view fieldTooLong = "Le champ « %s » est trop long.";
} // namespace Texts

} // namespace Tessary::Server::ServerConstants
