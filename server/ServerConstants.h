#pragma once

#include <QtGlobal>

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

// Pages of tasks (GET /api/tasks, the account page): so many tasks at most,
// and past the first one no more than so many bytes of their text, so that
// one answer's memory is bounded whatever the account holds.
namespace Paging {
inline constexpr size_t defaultTasks = 50;
inline constexpr size_t maximumTasks = 200;
inline constexpr size_t pageBytes = 2u << 20;
} // namespace Paging

// How requests are read (see Http::GuardedServer): enough workers that a few
// dozen slow clients leave room for everyone else, a quarter of them at most
// for one address, each request's head and then its body within deadlines
// counted from the connection's acceptance.
namespace Connections {
inline constexpr size_t workers = 64;
inline constexpr size_t queued = 256;
inline constexpr size_t perClient = 16;
inline constexpr int headSeconds = 5;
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

// Task statuses in the order the page lists them, with their labels.
struct StatusLabel {
    std::string_view raw;
    const char *label;
};
inline constexpr std::array<StatusLabel, 4> statuses = {{
    {"todo", QT_TRANSLATE_NOOP("ServerPages", "À faire")},
    {"in_progress", QT_TRANSLATE_NOOP("ServerPages", "En cours")},
    {"waiting", QT_TRANSLATE_NOOP("ServerPages", "En attente")},
    {"done", QT_TRANSLATE_NOOP("ServerPages", "Terminé")},
}};

// The pages' texts, in French; Pages::text() gives them in the browser's language.
namespace Texts {
inline constexpr const char *connectButton = QT_TRANSLATE_NOOP("ServerPages", "Connecter cet ordinateur");
inline constexpr const char *connectTitle = QT_TRANSLATE_NOOP("ServerPages", "Relier un ordinateur");
inline constexpr const char *connectHeading = QT_TRANSLATE_NOOP("ServerPages", "Relier « %s » à ton compte");
inline constexpr const char *connectIntro = QT_TRANSLATE_NOOP(
    "ServerPages", "Entre le mot de passe de ton compte Tessary. Cet ordinateur pourra ensuite y enregistrer tes tâches.");
inline constexpr const char *connectCreateIntro = QT_TRANSLATE_NOOP(
    "ServerPages", "Ce serveur n’a pas encore de compte. Entre le code d’installation que tessary-server a affiché à son démarrage, "
    "puis choisis son mot de passe : cet ordinateur sera relié au nouveau compte.");
inline constexpr const char *firstRunTitle = QT_TRANSLATE_NOOP("ServerPages", "Crée ton compte");
inline constexpr const char *firstRunIntro = QT_TRANSLATE_NOOP(
    "ServerPages", "Entre le code d’installation que tessary-server a affiché à son démarrage (dans son terminal ou son journal), "
    "puis choisis le mot de passe du compte de ce serveur Tessary.");
inline constexpr const char *setupCodeLabel = QT_TRANSLATE_NOOP("ServerPages", "Code d’installation");
inline constexpr const char *wrongSetupCode = QT_TRANSLATE_NOOP(
    "ServerPages", "Code d’installation incorrect. Il est affiché par tessary-server à son démarrage.");
inline constexpr const char *firstRunButton = QT_TRANSLATE_NOOP("ServerPages", "Créer le compte");
inline constexpr const char *firstRunRemote = QT_TRANSLATE_NOOP(
    "ServerPages", "Ce serveur n’a pas encore de compte. Crée-le depuis l’ordinateur du serveur (adresse localhost) ou avec "
    "« tessary-server --set-password ».");
inline constexpr const char *signInTitle = QT_TRANSLATE_NOOP("ServerPages", "Connecte-toi");
inline constexpr const char *signInButton = QT_TRANSLATE_NOOP("ServerPages", "Se connecter");
inline constexpr const char *signOutButton = QT_TRANSLATE_NOOP("ServerPages", "Se déconnecter");
inline constexpr const char *passwordLabel = QT_TRANSLATE_NOOP("ServerPages", "Mot de passe");
inline constexpr const char *confirmationLabel = QT_TRANSLATE_NOOP("ServerPages", "Confirme le mot de passe");
inline constexpr const char *wrongPassword = QT_TRANSLATE_NOOP("ServerPages", "Mot de passe incorrect.");
inline constexpr const char *tooManyAttempts = QT_TRANSLATE_NOOP("ServerPages", "Trop de tentatives. Réessaie dans %s secondes.");
inline constexpr const char *passwordsDiffer = QT_TRANSLATE_NOOP("ServerPages", "Les deux mots de passe ne sont pas identiques.");
inline constexpr const char *passwordTooShort = QT_TRANSLATE_NOOP("ServerPages", "Le mot de passe doit compter au moins 8 caractères.");
inline constexpr const char *passwordTooLong = QT_TRANSLATE_NOOP("ServerPages", "Ce mot de passe est trop long.");
inline constexpr const char *formExpired = QT_TRANSLATE_NOOP("ServerPages", "Ce formulaire a expiré. Recharge la page et réessaie.");
inline constexpr const char *invalidLink = QT_TRANSLATE_NOOP(
    "ServerPages", "Ce lien de connexion n’est pas valide. Relance la connexion depuis Tessary.");
inline constexpr const char *invalidLinkTitle = QT_TRANSLATE_NOOP("ServerPages", "Lien non valide");
inline constexpr const char *accountTitle = QT_TRANSLATE_NOOP("ServerPages", "Ton compte Tessary");
inline constexpr const char *tasksHeading = QT_TRANSLATE_NOOP("ServerPages", "Tes tâches");
inline constexpr const char *noTasks = QT_TRANSLATE_NOOP("ServerPages", "Aucune tâche pour l’instant.");
//: Link to the next page of the task list.
inline constexpr const char *olderTasks = QT_TRANSLATE_NOOP("ServerPages", "Tâches plus anciennes");
//: Link back to the first page of the task list.
inline constexpr const char *newestTasks = QT_TRANSLATE_NOOP("ServerPages", "Tâches les plus récentes");
inline constexpr const char *devicesHeading = QT_TRANSLATE_NOOP("ServerPages", "Ordinateurs reliés");
inline constexpr const char *noDevices = QT_TRANSLATE_NOOP("ServerPages", "Aucun ordinateur relié.");
inline constexpr const char *titleColumn = QT_TRANSLATE_NOOP("ServerPages", "Titre");
inline constexpr const char *clientColumn = QT_TRANSLATE_NOOP("ServerPages", "Client");
inline constexpr const char *dueColumn = QT_TRANSLATE_NOOP("ServerPages", "Échéance");
inline constexpr const char *statusColumn = QT_TRANSLATE_NOOP("ServerPages", "Statut");
//: The column of what was said, as transcribed.
inline constexpr const char *transcriptColumn = QT_TRANSLATE_NOOP("ServerPages", "Transcription");
//: Column of the date a task was created.
inline constexpr const char *createdColumn = QT_TRANSLATE_NOOP("ServerPages", "Créée le");
inline constexpr const char *deviceColumn = QT_TRANSLATE_NOOP("ServerPages", "Ordinateur");
//: Column of the date a computer was linked.
inline constexpr const char *linkedColumn = QT_TRANSLATE_NOOP("ServerPages", "Relié le");
//: The button that applies the status chosen for a task.
inline constexpr const char *changeStatusButton = QT_TRANSLATE_NOOP("ServerPages", "Changer");
inline constexpr const char *deleteButton = QT_TRANSLATE_NOOP("ServerPages", "Supprimer");
//: Removes a computer's link to the account.
inline constexpr const char *unlinkButton = QT_TRANSLATE_NOOP("ServerPages", "Délier");
inline constexpr const char *deleteConfirmation = QT_TRANSLATE_NOOP("ServerPages", "Supprimer cette tâche pour de bon ?");
inline constexpr const char *deleteConfirmButton = QT_TRANSLATE_NOOP("ServerPages", "Oui, supprimer");
inline constexpr const char *unlinkConfirmation = QT_TRANSLATE_NOOP("ServerPages", "Délier cet ordinateur ? Il ne pourra plus enregistrer de tâches.");
inline constexpr const char *unlinkConfirmButton = QT_TRANSLATE_NOOP("ServerPages", "Oui, délier");
//: The connect page once the password was right, until Tessary has taken the link.
inline constexpr const char *linkingTitle = QT_TRANSLATE_NOOP("ServerPages", "Ouverture de Tessary");
inline constexpr const char *linkingText = QT_TRANSLATE_NOOP(
    "ServerPages", "Accepte d’ouvrir Tessary si le navigateur te le demande : cette page dira quand cet ordinateur sera relié.");
inline constexpr const char *linkedTitle = QT_TRANSLATE_NOOP("ServerPages", "Ordinateur relié");
inline constexpr const char *linkedText = QT_TRANSLATE_NOOP("ServerPages", "Cet ordinateur est relié. Tu peux fermer cet onglet.");
inline constexpr const char *linkedFallback = QT_TRANSLATE_NOOP("ServerPages", "Tessary ne s’est pas ouvert ?");
inline constexpr const char *linkedFallbackLink = QT_TRANSLATE_NOOP("ServerPages", "Termine la connexion dans Tessary");
inline constexpr const char *notFound = QT_TRANSLATE_NOOP("ServerPages", "Cette page n’existe pas.");
inline constexpr const char *notFoundTitle = QT_TRANSLATE_NOOP("ServerPages", "Page introuvable");
// Refusals of a task (API answers, for whoever reads them).
inline constexpr const char *blankTitle = QT_TRANSLATE_NOOP("ServerPages", "Le titre de la tâche est vide.");
inline constexpr const char *invalidDueDate = QT_TRANSLATE_NOOP("ServerPages", "L’échéance doit être une date écrite AAAA-MM-JJ.");
inline constexpr const char *fieldTooLong = QT_TRANSLATE_NOOP("ServerPages", "Le champ « %s » est trop long.");
// The name of a device whose connect link names none.
inline constexpr const char *unnamedDevice = QT_TRANSLATE_NOOP("ServerPages", "cet ordinateur");
} // namespace Texts

} // namespace Tessary::Server::ServerConstants
