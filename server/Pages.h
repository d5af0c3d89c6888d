#pragma once

#include "server/Storage.h"

#include "Catalogue.h"

#include <string>
#include <string_view>
#include <vector>

namespace Tessary::Server {

// The server's HTML pages: in the browser's language (French or English),
// server-rendered, one small stylesheet on the identity's colours and faces,
// and one small script of the server's own (script()) for what a page does
// once shown, none of which it needs to work. Pure functions of their
// arguments; every value from outside is escaped here.
namespace Pages {

using Catalogue::Language;

// The four items of a connect URL, as the application sends them.
struct ConnectRequest {
    std::string challenge;
    std::string state;
    std::string device;
    std::string app;
};

// `source`, one of ServerConstants::Texts, in `language`.
std::string text(Language language, const char *source);

std::string escape(std::string_view text);
// `pattern` with its one "%s" replaced by `value` (not escaped).
std::string fill(std::string_view pattern, std::string_view value);

// A page that only says `message` (both ServerConstants::Texts).
std::string message(Language language, const char *title, const char *message);
// The account's creation, shown by a server that has no password yet.
std::string firstRun(Language language, const std::string &formToken, std::string_view error);
std::string signIn(Language language, const std::string &formToken, std::string_view error);
// `creating`: the server has no account yet; the form then sets its password.
std::string connect(Language language, const ConnectRequest &request, const std::string &formToken, bool creating,
                    std::string_view error);
// The connect page's success: the application is handed `callback` (the
// response's Refresh header opens it; the page links to it as well). The
// page says the computer is linked only once the application has exchanged
// `code` (its script asks /connect/status).
std::string linking(Language language, const std::string &callback, const std::string &code);
// The list of one page of tasks, as the account page shows it and as
// /tasks/live hands it to the page's script; `version` changes with it.
struct TaskSection {
    std::string html;
    std::string version;
};
// `later` when that page is not the first (it then links back to the newest tasks).
TaskSection taskSection(Language language, const TaskPage &page, bool later, const std::string &csrf);
// The account page with `section` (the newest page of tasks follows new
// tasks without a reload).
std::string account(Language language, const TaskSection &section, bool later, const std::vector<DeviceRecord> &devices,
                    const std::string &csrf);
// The pages' script, served as /page.js.
std::string_view script();

} // namespace Pages

} // namespace Tessary::Server
