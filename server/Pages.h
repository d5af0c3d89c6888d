#pragma once

#include "server/Storage.h"

#include "Catalogue.h"

#include <string>
#include <string_view>
#include <vector>

namespace Tessary::Server {

// The server's HTML pages: in the browser's language (French or English),
// server-rendered, no script, one small stylesheet on the identity's colours
// and faces. Pure functions of their arguments; every value from outside is
// escaped here.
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
// response's Refresh header opens it; the page links to it as well).
std::string linked(Language language, const std::string &callback);
// The account page with one page of its tasks; `later` when that page is
// not the first (it then links back to the newest tasks).
std::string account(Language language, const TaskPage &tasks, bool later, const std::vector<DeviceRecord> &devices,
                    const std::string &csrf);

} // namespace Pages

} // namespace Tessary::Server
