/*
 * Serves a task account over HTTP: browser pages guarded by a password and a session cookie, and a
 * JSON API guarded by bearer tokens. The constructor sets limits, refusals and routes; bind()
 * comes before listen(), and handlers then run on several worker threads sharing the storage, the
 * throttle, the signing key and the record of finished exchanges. An application gets its token in
 * two steps: the connect form turns a right password into a short-lived code, then exchange()
 * trades that code and its verifier for a device token. Helpers that can refuse a request write
 * the answer themselves, or set its status and text, and the handler stops there.
 */
#include "server/BackendServer.h"

#include "http/GuardedServer.h"
#include "http/HeaderText.h"
#include "server/Crypto.h"
#include "server/Pages.h"
#include "server/ServerConstants.h"
#include "server/ServerOptions.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace Tessary::Server {

using namespace ServerConstants;
using Catalogue::Language;
using Http::lowered;
using Http::mediaType;
using nlohmann::json;

namespace {

// Pages and messages speak the browser's preferred language.
Language languageOf(const httplib::Request &request)
{
    return Catalogue::fromAcceptLanguage(request.get_header_value("Accept-Language"));
}

constexpr const char *jsonType = "application/json";
constexpr const char *htmlType = "text/html; charset=utf-8";

// The replace handler matters: with the default one, dump() throws on a string that is not valid
// UTF-8, and the answer would become the exception handler's 503. Bad bytes come out as U+FFFD
// instead.
void sendJson(httplib::Response &response, int status, const json &body)
{
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), jsonType);
}

// `error` is the fixed code a program tests, `message` the optional sentence for a person, left
// out of the object when empty. Both are copied into the JSON, so a pointer into a temporary
// string is good enough for the length of the call.
void sendError(httplib::Response &response, int status, const char *error, std::string_view message = {})
{
    json body{{"error", error}};
    if (!message.empty())
        body["message"] = message;
    sendJson(response, status, body);
}

// 303 makes the browser follow with a GET whatever the first method was, so reloading the page
// reached after a form does not post the form again.
void redirect(httplib::Response &response, const std::string &location)
{
    response.status = 303;
    response.set_header("Location", location);
}

// Walks the header pair by pair and returns the first one of that name. With "a=1; b=2", the first
// pair ends at 3, the search resumes at 4, and the space before "b" is dropped before names are
// compared. The value is all that follows the first '=', so it may hold '=' itself; a pair without
// '=' is passed over.
std::optional<std::string> cookie(const httplib::Request &request, std::string_view name)
{
    const std::string header = request.get_header_value("Cookie");
    size_t at = 0;
    while (at < header.size()) {
        // find() gives npos for the last pair, which min() turns into the header's end; `at` then
        // goes one past it and the loop stops.
        const size_t end = std::min(header.find(';', at), header.size());
        std::string pair = header.substr(at, end - at);
        pair.erase(0, pair.find_first_not_of(' '));
        const size_t equals = pair.find('=');
        if (equals != std::string::npos && pair.substr(0, equals) == name)
            return pair.substr(equals + 1);
        at = end + 1;
    }
    return std::nullopt;
}

// The value goes in unescaped, so it must hold no ';' or control character; the callers pass
// tokens, a token and its signature joined by a dot, or nothing. A maxAge of 0 makes the browser
// drop the cookie, which is how logout() clears the session.
std::string cookieLine(std::string_view name, const std::string &value, int64_t maxAge)
{
    return std::string(name) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAge);
}

// Checks the structure of the encoding: the first byte's high bits give the length, and each
// following byte must start with the bits 10. For "é" (C3 A9), C3 >> 5 is 6, hence two bytes, and
// A9 >> 6 is 2, as required. An empty text passes.
bool validUtf8(const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A length of 0 means a byte that cannot start a character. The second test keeps the loop
        // below from reading past the end when the text stops in the middle of one.
        if (length == 0 || i + length > text.size())
            return false;
        for (int k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

// The first `count` code points of a valid UTF-8 string.
std::string firstCharacters(const std::string &text, size_t count)
{
    // Moves by whole characters so that the cut never splits one: for "café" and a count of 4, i
    // goes 1, 2, 3, 5 and all five bytes are kept. There is no check on the bytes here, which is
    // why the text must have passed validUtf8() first.
    size_t i = 0;
    for (size_t n = 0; i < text.size() && n < count; ++n) {
        const auto c = static_cast<unsigned char>(text[i]);
        i += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    }
    return text.substr(0, i);
}

// Counts the bytes that are not continuation bytes, one for each code point: "é" is two bytes and
// counts once. An accent written as a separate combining mark counts as a character of its own.
size_t characterCount(const std::string &text)
{
    return size_t(std::count_if(text.begin(), text.end(),
                                [](char c) { return (static_cast<unsigned char>(c) >> 6) != 0x2; }));
}

// Whether a valid UTF-8 text holds nothing but white space (Unicode's, not only
// ASCII's) and characters that show nothing.
bool isBlank(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        // The first byte gives its low bits and each following byte adds six. A no-break space, C2
        // A0, gives 2, then (2 << 6) | 0x20 = 0xA0, which is in the list below.
        char32_t point = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // White space, and the characters that draw as nothing: the
        // zero-width ones, the Braille blank, the Hangul fillers.
        const bool space = point == ' ' || (point >= 0x09 && point <= 0x0D) || point == 0x85 || point == 0xA0
                           || point == 0x115F || point == 0x1160 || point == 0x1680 || point == 0x180E
                           || (point >= 0x2000 && point <= 0x200D) || point == 0x2028 || point == 0x2029
                           || point == 0x202F || (point >= 0x205F && point <= 0x2064) || point == 0x2800
                           || point == 0x3000 || point == 0x3164 || point == 0xFEFF || point == 0xFFA0;
        if (!space)
            return false;
        i += length;
    }
    // Reached with an empty text too, so an empty title is refused as blank.
    return true;
}

// The name of the first field of a task longer than allowed; null when none is.
const char *overlongField(const TaskRecord &task)
{
    // Short fields are measured in characters, since that is what a person counts, and the two
    // long ones in bytes, which bounds what is stored without walking the text. A null pointer
    // stands for an absent field and is never too long.
    const auto tooManyCharacters = [](const std::string *text) {
        return text && characterCount(*text) > Limits::shortFieldCharacters;
    };
    const auto tooManyBytes = [](const std::string *text) { return text && text->size() > Limits::longFieldBytes; };
    // Points into the task itself without copying, so the pointers hold as long as the record
    // does.
    const auto present = [](const std::optional<std::string> &text) { return text ? &*text : nullptr; };
    if (tooManyCharacters(&task.title))
        return "title";
    if (tooManyCharacters(present(task.clientName)))
        return "clientName";
    if (tooManyCharacters(present(task.dueDate)))
        return "dueDate";
    if (tooManyCharacters(present(task.intent)))
        return "intent";
    if (tooManyBytes(&task.rawTranscript))
        return "rawTranscript";
    if (tooManyBytes(present(task.text)))
        return "text";
    return nullptr;
}

// An empty text passes, so callers fix the length as well, 43 characters here. The lambda takes an
// unsigned char because isalnum() is undefined for the negative values a plain char may have.
bool isBase64url(const std::string &text)
{
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// RFC 7636: 43 to 128 unreserved characters.
bool validVerifier(const std::string &verifier)
{
    return verifier.size() >= 43 && verifier.size() <= 128
           && std::all_of(verifier.begin(), verifier.end(), [](unsigned char c) {
                  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
              });
}

// The body of a JSON request as an object; otherwise the refusal is sent
// (415 for another media type, 400 for anything but a JSON object).
std::optional<json> jsonObjectBody(const httplib::Request &request, httplib::Response &response)
{
    // The reading stopped a larger body as it came; a chunked one may still
    // decode to a little more than the limit.
    if (request.body.size() > Limits::bodyBytes) {
        sendError(response, 413, "body_too_large");
        return std::nullopt;
    }
    if (mediaType(request.get_header_value("Content-Type")) != jsonType) {
        sendError(response, 415, "expected_json");
        return std::nullopt;
    }
    // Text that does not parse, an empty body included, throws and falls through to the same 400
    // as valid JSON of another kind, such as an array. The parser also refuses invalid UTF-8, and
    // the checks in createTask() that decode characters rely on that.
    try {
        json body = json::parse(request.body);
        if (body.is_object())
            return body;
    } catch (const json::exception &) {
    }
    sendError(response, 400, "expected_json_object");
    return std::nullopt;
}

// A calendar date written YYYY-MM-DD ("2026-12-18"), as due dates are stored.
bool isCalendarDate(const std::string &text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // The shape is settled before any conversion: with digits at these eight places, stoi() can
    // neither throw nor accept a sign or a space.
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return false;
    const int year = std::stoi(text.substr(0, 4));
    const unsigned month = unsigned(std::stoi(text.substr(5, 2)));
    const unsigned day = unsigned(std::stoi(text.substr(8, 2)));
    // ok() knows the length of each month and leap years: 2026-02-30 is refused, 2028-02-29
    // accepted.
    return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)).ok();
}

// The test for both ways a status comes in, the API's createTask() and the account page's status
// form, so that the two accept the same list.
bool knownStatus(const std::string &status)
{
    return std::any_of(statuses.begin(), statuses.end(), [&](const StatusLabel &s) { return s.raw == status; });
}

std::string isoTime(UnixTime time)
{
    const std::time_t seconds = time;
    std::tm utc{};
    // gmtime_r() fills a local structure; plain gmtime() shares one between threads, and several
    // workers may be formatting times at once. A time of 0 gives 1970-01-01T00:00:00Z.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Optional fields that are absent are left out rather than written as null. createTask() takes a
// missing key and a null alike, so a task read here can be described to it again in the same form.
json taskJson(const TaskRecord &task)
{
    json object{{"id", task.id},
                {"title", task.title},
                {"status", task.status},
                {"rawTranscript", task.rawTranscript},
                {"createdAt", isoTime(task.createdAt)}};
    if (task.clientName)
        object["clientName"] = *task.clientName;
    if (task.dueDate)
        object["dueDate"] = *task.dueDate;
    if (task.intent)
        object["intent"] = *task.intent;
    if (task.text)
        object["text"] = *task.text;
    return object;
}

// Reads the connect URL's four items; absent when they do not make a valid
// attempt (unknown scheme, malformed challenge or state, undecodable name).
std::optional<Pages::ConnectRequest> connectRequest(const httplib::Request &request,
                                                    const std::vector<std::string> &schemes)
{
    Pages::ConnectRequest out{request.get_param_value("challenge"), request.get_param_value("state"),
                              request.get_param_value("device"), request.get_param_value("app")};
    // get_param_value() reads one value even when a name is repeated, so a repeated name is
    // refused: no two readers of the same link can then disagree about which value counts.
    for (const char *name : {"challenge", "state", "device", "app"})
        if (request.get_param_value_count(name) > 1)
            return std::nullopt;
    // The application's scheme must be one of the configured ones, because connectSubmit() builds
    // the address that receives the login code from it.
    if (std::find(schemes.begin(), schemes.end(), out.app) == schemes.end())
        return std::nullopt;
    // 43 characters is the length of a SHA-256 digest in base64url without padding: 32 bytes are
    // 256 bits, at 6 bits a character.
    if (out.challenge.size() != 43 || !isBase64url(out.challenge))
        return std::nullopt;
    // The state is refused when too long, not cut: the application compares what comes back with
    // what it sent, and a shortened one would not match.
    if (out.state.empty() || out.state.size() > Limits::stateBytes || !validUtf8(out.state))
        return std::nullopt;
    // Must come before the cut, which trusts the first byte of each character for its length.
    // Unlike the state, the name is just for display, so a long one is shortened and a blank one
    // replaced.
    if (!validUtf8(out.device))
        return std::nullopt;
    out.device = firstCharacters(out.device, Limits::deviceNameCharacters);
    if (out.device.find_first_not_of(" \t") == std::string::npos)
        out.device = Pages::text(languageOf(request), Texts::unnamedDevice);
    return out;
}

// Returns the sentence to show, or an empty string when the password will do. The upper limit
// counts bytes and the lower one characters, so "é" weighs two against the maximum and one towards
// the minimum.
std::string passwordProblem(Language language, const std::string &password, const std::string &confirmation)
{
    if (password != confirmation)
        return Pages::text(language, Texts::passwordsDiffer);
    if (password.size() > Limits::maximumPasswordBytes)
        return Pages::text(language, Texts::passwordTooLong);
    size_t characters = 0;
    for (const char c : password)
        characters += (static_cast<unsigned char>(c) >> 6) != 0x2;
    if (!validUtf8(password) || characters < Limits::minimumPasswordCharacters)
        return Pages::text(language, Texts::passwordTooShort);
    return {};
}

} // namespace

UnixTime BackendServer::systemNow() { return std::time(nullptr); }

// Members are initialised in the order the class declares them, not the order written here. m_key
// reads m_settings, m_setupCode reads m_storage and m_throttle reads m_now, so those three must
// stay declared first. Without a configured key, a random one is drawn for this instance, and the
// form tokens and device cookies it signs stop verifying once another instance takes over. A setup
// code is made only when no password exists yet.
BackendServer::BackendServer(Storage &storage, Settings settings, Clock now)
    : m_storage(storage), m_settings(std::move(settings)), m_now(std::move(now)), m_throttle(m_now),
      m_key(m_settings.secretKey.empty() ? Crypto::randomToken() : m_settings.secretKey),
      m_setupCode(m_storage.passwordHash() ? std::string() : Crypto::setupCode()),
      m_http(std::make_unique<Http::GuardedServer>(Http::GuardedServer::Options{
          .workers = Connections::workers,
          .connections = Connections::workers + Connections::queued,
          .whenFull = Http::GuardedServer::WhenFull::turnAway,
          .perClient = Connections::perClient,
          .ownerOnly = false,
          .headTime = std::chrono::seconds(Connections::headSeconds),
          .requestTime = std::chrono::seconds(Connections::requestSeconds),
          .writeTime = std::chrono::seconds(Connections::requestSeconds),
          .head = {.lineBytes = Connections::headerLineBytes, .headBytes = Connections::headBytes},
          .bodyBytes = Limits::bodyBytes}))
{
    // Pages draw with inline styles and run this server's own script only;
    // forms post to this server, and the connect form's answer may go on to
    // the application's callback schemes.
    m_contentSecurityPolicy = "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; script-src 'self'; "
                              "connect-src 'self'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'";
    // Adds each scheme with its colon to form-action, the last directive of the string above: a
    // scheme "myapp" gives "form-action 'self' myapp:". A directive appended after form-action
    // would take these schemes instead.
    for (const std::string &scheme : m_settings.callbackSchemes)
        m_contentSecurityPolicy += " " + scheme + ":";

    // The HTTP layer's own refusals in the API's form.
    m_http->setRefusalWriter([](const Http::Refusal &refusal, Response &response) {
        sendError(response, refusal.status, std::string(refusal.code).c_str());
    });
    m_http->setScreen([this](const Request &request, Response &response) {
        return refusedBeforeBody(request, response) ? httplib::Server::HandlerResponse::Handled
                                                    : httplib::Server::HandlerResponse::Unhandled;
    });
    m_http->set_error_handler(httplib::Server::HandlerWithResponse([this](const Request &request, Response &response) {
        // The library also calls this for errors the handlers answered themselves. A body already
        // written is theirs and must stay; what is left is a bare status, which gets JSON under
        // /api/ and a page elsewhere.
        if (!response.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        const int status = response.status;
        if (request.path.rfind("/api/", 0) == 0) {
            sendError(response, status, status == 413 ? "body_too_large" : status == 404 ? "not_found" : "refused");
        } else if (status == 413 && formTooLarge(request, response)) {
            // Answered with its form again.
        } else {
            sendPage(response, status,
                     status == 404 ? Pages::message(languageOf(request), Texts::notFoundTitle, Texts::notFound)
                                   : Pages::message(languageOf(request), Texts::invalidLinkTitle, Texts::formExpired));
        }
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Whatever a handler lets escape ends here, so handlers do not catch storage errors. Steps
    // finished before the exception stay done: a login code already taken out by exchange() is
    // spent.
    m_http->set_exception_handler([](const Request &, Response &response, std::exception_ptr) {
        sendError(response, 503, "storage_unavailable");
    });
    routes();
}

BackendServer::~BackendServer() = default;

// On failure, errno is read at once, before another call can change it. On success the port is
// read back from the server, so m_settings holds the one really in use.
bool BackendServer::bind(std::string &error)
{
    if (!m_http->bind(m_settings.host, m_settings.port)) {
        error = std::strerror(errno);
        return false;
    }
    m_settings.port = m_http->port();
    return true;
}

void BackendServer::listen() { m_http->serve(); }

void BackendServer::stop() { m_http->stop(); }

void BackendServer::routes()
{
    m_http->Get("/", [this](const Request &q, Response &r) { home(q, r); });
    m_http->Post("/setup", [this](const Request &q, Response &r) { setup(q, r); });
    m_http->Post("/login", [this](const Request &q, Response &r) { login(q, r); });
    m_http->Post("/logout", [this](const Request &q, Response &r) { logout(q, r); });
    m_http->Get("/connect", [this](const Request &q, Response &r) { connectPage(q, r); });
    m_http->Post("/connect", [this](const Request &q, Response &r) { connectSubmit(q, r); });
    m_http->Post("/connect/status", [this](const Request &q, Response &r) { connectStatus(q, r); });
    m_http->Get("/page.js", [](const Request &, Response &r) {
        // no-cache lets the browser keep the script but makes it ask again before each use, so a
        // page does not run with a script from before an update.
        r.set_header("Cache-Control", "no-cache");
        r.set_header("X-Content-Type-Options", "nosniff");
        r.set_content(std::string(Pages::script()), "text/javascript; charset=utf-8");
    });
    m_http->Get("/tasks/live", [this](const Request &q, Response &r) { liveTasks(q, r); });
    m_http->Post("/api/device-tokens", [this](const Request &q, Response &r) { exchange(q, r); });
    m_http->Delete("/api/device-tokens/current", [this](const Request &q, Response &r) { revoke(q, r); });
    m_http->Get("/api/tasks", [this](const Request &q, Response &r) { listTasks(q, r); });
    m_http->Post("/api/tasks", [this](const Request &q, Response &r) { createTask(q, r); });
    // One to eighteen digits always fit a signed 64-bit number, whose largest value has nineteen.
    // The lambda captures by reference, which holds because accountAction() calls it before
    // returning. An unknown status changes nothing, and the browser goes back to the account page
    // all the same.
    m_http->Post(R"(/tasks/(\d{1,18})/status)", [this](const Request &q, Response &r) {
        accountAction(q, r, [&](const std::string &id) {
            const std::string status = q.get_param_value("status");
            if (knownStatus(status))
                m_storage.setTaskStatus(id, status);
        });
    });
    m_http->Post(R"(/tasks/(\d{1,18})/delete)", [this](const Request &q, Response &r) {
        accountAction(q, r, [&](const std::string &id) { m_storage.removeTask(id); });
    });
    m_http->Post(R"(/devices/(\d{1,18})/unlink)", [this](const Request &q, Response &r) {
        accountAction(q, r, [&](const std::string &id) { m_storage.removeDevice(id); });
    });
}

// Pages carry form tokens and the account's tasks, hence no-store. Vary is there because the same
// address answers in French or English according to the browser. A handler's cookies are separate
// headers and are kept.
void BackendServer::sendPage(Response &response, int status, const std::string &html)
{
    response.status = status;
    response.set_header("Content-Security-Policy", m_contentSecurityPolicy);
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", "no-store");
    response.set_header("Vary", "Accept-Language");
    response.set_content(html, htmlType);
}

// Returns true when it has answered. Each branch repeats the conditions of the page it redraws:
// the first-run forms appear just for a local browser while no password exists. False leaves the
// general message to the error handler.
bool BackendServer::formTooLarge(const Request &request, Response &response)
{
    // The library refuses a form over 8 KiB before any handler sees it; the
    // only fields that long are passwords, so the password forms say so in
    // their own words, as for any password over the limit.
    const Language language = languageOf(request);
    const std::string tooLong = Pages::text(language, Texts::passwordTooLong);
    if (request.path == "/setup" && !m_storage.passwordHash() && isLocal(request)) {
        sendPage(response, 422, Pages::firstRun(language, formToken(request, response), tooLong));
        return true;
    }
    if (request.path == "/login") {
        sendPage(response, 422, Pages::signIn(language, formToken(request, response), tooLong));
        return true;
    }
    if (request.path == "/connect") {
        if (const std::optional<Pages::ConnectRequest> attempt = connectRequest(request, m_settings.callbackSchemes)) {
            const bool creating = !m_storage.passwordHash();
            if (!creating || isLocal(request)) {
                sendPage(response, 422, Pages::connect(language, *attempt, formToken(request, response), creating, tooLong));
                return true;
            }
        }
    }
    return false;
}

bool BackendServer::isLocal(const Request &request) const
{
    // Both the peer and the name it asked for: a remote page that made its own
    // name resolve to 127.0.0.1 still sends that name.
    std::string host = lowered(request.get_header_value("Host"));
    // "[::1]:8080" becomes "::1", the text between the brackets. Otherwise the part from the last
    // colon on is dropped, so "localhost:8080" gives "localhost", and a name without a port stays
    // whole since rfind() finds nothing.
    if (!host.empty() && host.front() == '[')
        host = host.substr(1, host.find(']') - 1);
    else
        host = host.substr(0, host.rfind(':'));
    return ServerOptions::isLoopbackHost(request.remote_addr) && ServerOptions::isLoopbackHost(host);
}

// The browser keeps a random value in a cookie and the page carries its HMAC; formTokenMatches()
// wants the two to agree, which a form on another site cannot arrange without reading either. A
// well-formed cookie is kept, so forms open in several tabs stay valid together.
std::string BackendServer::formToken(const Request &request, Response &response)
{
    std::optional<std::string> bound = cookie(request, Cookies::form);
    if (!bound || bound->size() != 43 || !isBase64url(*bound)) {
        bound = Crypto::randomToken();
        response.set_header("Set-Cookie", cookieLine(Cookies::form, *bound, Lifetimes::sessionSeconds));
    }
    // The "form\n" prefix sets these signatures apart from the "device\n" ones made with the same
    // key, so one kind can't pass for the other.
    return Crypto::hmac(m_key, "form\n" + *bound);
}

// Recomputes the HMAC from the cookie, so the server stores nothing for each form. Changing the
// prefix or the key on one side alone would refuse every form.
bool BackendServer::formTokenMatches(const Request &request)
{
    const std::optional<std::string> bound = cookie(request, Cookies::form);
    return bound && bound->size() == 43 && isBase64url(*bound)
           && Crypto::equalConstantTime(Crypto::hmac(m_key, "form\n" + *bound), request.get_param_value("form"));
}

std::optional<std::string> BackendServer::knownDevice(const Request &request)
{
    // "<id>.<HMAC of the id>", both 43 base64url characters.
    const std::optional<std::string> value = cookie(request, Cookies::device);
    // 87 is 43 + 1 + 43, which puts the dot at index 43 and the signature at 44. Checking this
    // first keeps the substr() calls below within the text.
    if (!value || value->size() != 87 || (*value)[43] != '.')
        return std::nullopt;
    const std::string id = value->substr(0, 43);
    if (!isBase64url(id) || !Crypto::equalConstantTime(Crypto::hmac(m_key, "device\n" + id), value->substr(44)))
        return std::nullopt;
    return id;
}

// Called after a right password or setup code, since the cookie gives this browser its own count
// in the throttle. A valid cookie is left as it is, so the browser keeps the same identity from
// one sign-in to the next.
void BackendServer::rememberDevice(const Request &request, Response &response)
{
    if (knownDevice(request))
        return;
    const std::string id = Crypto::randomToken();
    response.set_header("Set-Cookie", cookieLine(Cookies::device, id + "." + Crypto::hmac(m_key, "device\n" + id),
                                                 Lifetimes::deviceCookieSeconds));
}

// Storage is asked for the digest of the cookie's value, matching startSession(), which gives the
// raw value to the browser and nowhere else. What is stored is therefore not enough to rebuild a
// working cookie. The current time goes along so that expiry is judged by the server's clock.
std::optional<SessionRecord> BackendServer::session(const Request &request)
{
    const std::optional<std::string> id = cookie(request, Cookies::session);
    if (!id || id->size() != 43)
        return std::nullopt;
    return m_storage.session(Crypto::sha256Hex(*id), m_now());
}

// The record holds a second random token, the csrf value that the account page's forms send back.
// It is separate from the session's own value, so pages can show it without revealing the cookie.
void BackendServer::startSession(Response &response)
{
    const std::string id = Crypto::randomToken();
    m_storage.addSession(Crypto::sha256Hex(id), {Crypto::randomToken(), m_now() + Lifetimes::sessionSeconds});
    response.set_header("Set-Cookie", cookieLine(Cookies::session, id, Lifetimes::sessionSeconds));
}

// A browser that has signed in before is counted by its device cookie, any other by its address.
// Failed attempts from a shared address are thus counted apart from those of a known browser. The
// word in front keeps the two kinds of keys from meeting.
BackendServer::Guesser BackendServer::guesser(const Request &request)
{
    if (const std::optional<std::string> device = knownDevice(request))
        return {"device " + *device, true};
    return {"address " + request.remote_addr, false};
}

// admit() returns the seconds to wait, 0 meaning go ahead. On refusal this sets the status,
// Retry-After and the text, but sends no page: the caller redraws its own form with them.
bool BackendServer::admitted(const Guesser &guesser, Catalogue::Language language, Response &response, std::string &error)
{
    if (const UnixTime wait = m_throttle.admit(guesser.client, guesser.known)) {
        response.status = 429;
        response.set_header("Retry-After", std::to_string(wait));
        error = Pages::fill(Pages::text(language, Texts::tooManyAttempts), std::to_string(wait));
        return false;
    }
    return true;
}

// The throttle is asked before the code is looked at, so a client made to wait learns nothing
// about its guess. The code is not used up by a success: when the new password is then refused,
// the same code works on the next try. It is empty when a password existed at start, and nothing
// matches it then.
bool BackendServer::checkSetupCode(const Request &request, Response &response, std::string &error)
{
    const Guesser who = guesser(request);
    if (!admitted(who, languageOf(request), response, error))
        return false;
    if (!m_setupCode.empty()
        && Crypto::equalConstantTime(Crypto::normalisedSetupCode(request.get_param_value("setup")), m_setupCode)) {
        m_throttle.succeeded(who.client, who.known);
        return true;
    }
    response.status = 403;
    error = Pages::text(languageOf(request), Texts::wrongSetupCode);
    return false;
}

// Same contract as checkSetupCode(): true, or false with the status and text set for the caller's
// form.
bool BackendServer::checkPassword(const Request &request, Response &response, const std::string &hash,
                                  std::string &error)
{
    const Guesser who = guesser(request);
    if (!admitted(who, languageOf(request), response, error))
        return false;
    const std::string password = request.get_param_value("password");
    bool right = false;
    // A password over the limit is simply wrong. It is not hashed, so an oversized one costs
    // neither time nor the lock.
    if (password.size() <= Limits::maximumPasswordBytes) {
        // One check at a time: each takes tens of megabytes and a good part
        // of a core, and the server has several workers.
        const std::lock_guard oneAtATime(m_passwordCheck);
        right = Crypto::verifyPassword(hash, password);
    }
    if (right) {
        m_throttle.succeeded(who.client, who.known);
        return true;
    }
    response.status = 401;
    error = Pages::text(languageOf(request), Texts::wrongPassword);
    return false;
}

// Shows one of three pages: the first-run form while no password exists, the account for a valid
// session, the sign-in form otherwise. Away from the machine itself, the first run gives just an
// explanation.
void BackendServer::home(const Request &request, Response &response)
{
    if (!m_storage.passwordHash()) {
        if (!isLocal(request))
            return sendPage(response, 403, Pages::message(languageOf(request), Texts::firstRunTitle, Texts::firstRunRemote));
        return sendPage(response, 200, Pages::firstRun(languageOf(request), formToken(request, response), {}));
    }
    if (const std::optional<SessionRecord> current = session(request)) {
        const std::optional<TaskPageRequest> wanted = taskPageRequest(request, response);
        // taskPageRequest() has already written the error about a bad limit or cursor.
        if (!wanted)
            return;
        const bool later = wanted->after.has_value();
        return sendPage(response, 200,
                        Pages::account(languageOf(request),
                                       Pages::taskSection(languageOf(request), m_storage.tasks(*wanted), later, current->csrf),
                                       later, m_storage.devices(), current->csrf));
    }
    sendPage(response, 200, Pages::signIn(languageOf(request), formToken(request, response), {}));
}

// The checks go from cheap to costly, and hashing comes last. An existing password sends the
// browser home before anything else is read, so this form cannot replace one.
void BackendServer::setup(const Request &request, Response &response)
{
    if (!isLocal(request))
        return sendPage(response, 403, Pages::message(languageOf(request), Texts::firstRunTitle, Texts::firstRunRemote));
    if (!formTokenMatches(request))
        return sendPage(response, 403, Pages::message(languageOf(request), Texts::invalidLinkTitle, Texts::formExpired));
    if (m_storage.passwordHash())
        return redirect(response, "/");
    std::string error;
    if (!checkSetupCode(request, response, error))
        return sendPage(response, response.status, Pages::firstRun(languageOf(request), formToken(request, response), error));
    const std::string problem =
        passwordProblem(languageOf(request), request.get_param_value("password"), request.get_param_value("confirmation"));
    if (!problem.empty())
        return sendPage(response, 422, Pages::firstRun(languageOf(request), formToken(request, response), problem));
    // createPasswordHash() reports whether this request was the one that set the password. When
    // another got there first, no session starts, and the home page asks this browser to sign in.
    if (m_storage.createPasswordHash(Crypto::hashPassword(request.get_param_value("password")))) {
        startSession(response);
        rememberDevice(request, response);
    }
    redirect(response, "/");
}

void BackendServer::login(const Request &request, Response &response)
{
    const std::optional<std::string> hash = m_storage.passwordHash();
    if (!hash)
        return redirect(response, "/");
    if (!formTokenMatches(request))
        return sendPage(response, 403, Pages::message(languageOf(request), Texts::invalidLinkTitle, Texts::formExpired));
    std::string error;
    // checkPassword() has put 401 or 429 in response.status, which is passed on so that the
    // redrawn form keeps it.
    if (!checkPassword(request, response, *hash, error))
        return sendPage(response, response.status, Pages::signIn(languageOf(request), formToken(request, response), error));
    startSession(response);
    rememberDevice(request, response);
    redirect(response, "/");
}

void BackendServer::logout(const Request &request, Response &response)
{
    // Signing out ends the session on the server, or does nothing at all: a
    // request without the page's token (another site's form) neither ends it
    // nor clears the browser's cookie, which would leave the session alive
    // for whoever holds a copy of it.
    const std::optional<SessionRecord> current = session(request);
    if (current && !Crypto::equalConstantTime(current->csrf, request.get_param_value("csrf")))
        return sendPage(response, 403,
                        Pages::message(languageOf(request), Texts::invalidLinkTitle, Texts::formExpired));
    // The cookie is there, since session() found its record through it. With no live session the
    // token check is passed over too: there is nothing to end, and just the leftover cookie is
    // cleared.
    if (current)
        m_storage.removeSession(Crypto::sha256Hex(*cookie(request, Cookies::session)));
    response.set_header("Set-Cookie", cookieLine(Cookies::session, "", 0));
    redirect(response, "/");
}

// The common guard of the account page's buttons: a live session, then its csrf token, and only
// then the action, with the number captured from the path. An ended session leads back to the
// sign-in page and the action does not run.
void BackendServer::accountAction(const Request &request, Response &response,
                                  const std::function<void(const std::string &)> &action)
{
    const std::optional<SessionRecord> current = session(request);
    if (!current)
        return redirect(response, "/");
    if (!Crypto::equalConstantTime(current->csrf, request.get_param_value("csrf")))
        return sendPage(response, 403, Pages::message(languageOf(request), Texts::invalidLinkTitle, Texts::formExpired));
    action(request.matches[1]);
    redirect(response, "/");
}

// Draws the form that connectSubmit() receives. While no password exists, the same form also
// creates it, under the same local rule as the first-run page.
void BackendServer::connectPage(const Request &request, Response &response)
{
    const std::optional<Pages::ConnectRequest> attempt = connectRequest(request, m_settings.callbackSchemes);
    if (!attempt)
        return sendPage(response, 400, Pages::message(languageOf(request), Texts::invalidLinkTitle, Texts::invalidLink));
    const bool creating = !m_storage.passwordHash();
    if (creating && !isLocal(request))
        return sendPage(response, 403, Pages::message(languageOf(request), Texts::firstRunTitle, Texts::firstRunRemote));
    sendPage(response, 200, Pages::connect(languageOf(request), *attempt, formToken(request, response), creating, {}));
}

void BackendServer::connectSubmit(const Request &request, Response &response)
{
    // The link's items are checked again here: they come back from the browser with the form and
    // may differ from those connectPage() accepted.
    const std::optional<Pages::ConnectRequest> attempt = connectRequest(request, m_settings.callbackSchemes);
    if (!attempt)
        return sendPage(response, 400, Pages::message(languageOf(request), Texts::invalidLinkTitle, Texts::invalidLink));
    if (!formTokenMatches(request))
        return sendPage(response, 403, Pages::message(languageOf(request), Texts::invalidLinkTitle, Texts::formExpired));

    const std::optional<std::string> hash = m_storage.passwordHash();
    if (!hash) {
        if (!isLocal(request))
            return sendPage(response, 403, Pages::message(languageOf(request), Texts::firstRunTitle, Texts::firstRunRemote));
        std::string error;
        if (!checkSetupCode(request, response, error))
            return sendPage(response, response.status,
                            Pages::connect(languageOf(request), *attempt, formToken(request, response), true, error));
        const std::string password = request.get_param_value("password");
        const std::string problem = passwordProblem(languageOf(request), password, request.get_param_value("confirmation"));
        if (!problem.empty())
            return sendPage(response, 422, Pages::connect(languageOf(request), *attempt, formToken(request, response), true, problem));
        // The form comes back in its sign-in version, as there is now a password to type.
        if (!m_storage.createPasswordHash(Crypto::hashPassword(password))) // created meanwhile by someone else
            return sendPage(response, 409, Pages::connect(languageOf(request), *attempt, formToken(request, response), false, {}));
    } else {
        std::string error;
        if (!checkPassword(request, response, *hash, error))
            return sendPage(response, response.status,
                            Pages::connect(languageOf(request), *attempt, formToken(request, response), false, error));
    }
    rememberDevice(request, response);

    const UnixTime now = m_now();
    m_storage.purgeExpired(now);
    const std::string code = Crypto::randomToken();
    // Storage gets the code's digest with the challenge. exchange() will want the verifier behind
    // that challenge, so seeing the code pass through the browser is not enough to obtain a token.
    m_storage.addLoginCode(Crypto::sha256Hex(code),
                           {attempt->challenge, attempt->device, now + Lifetimes::loginCodeSeconds});
    // The password was right: this browser is signed in too (its account
    // page does not ask again). The tab then says it is done, and hands the
    // code to the application at once (Refresh) or through its link.
    if (!session(request))
        startSession(response);
    // The scheme is one of the configured ones and the code is a base64url token, so neither needs
    // escaping. The state is free text: unescaped, an '&' in it would end the parameter early.
    const std::string callback =
        attempt->app + "://auth?code=" + code + "&state=" + httplib::detail::encode_query_param(attempt->state);
    response.set_header("Refresh", "0; url=" + callback);
    sendPage(response, 200, Pages::linking(languageOf(request), callback, code));
}

// Tells the linking page whether the application has used its code. No session is asked for, as
// the code itself is the proof, and an unknown or expired one gets the same "linked": false as one
// still waiting.
void BackendServer::connectStatus(const Request &request, Response &response)
{
    const std::string code = request.get_param_value("code");
    if (code.size() != 43 || !isBase64url(code))
        return sendError(response, 400, "malformed_code");
    sendJson(response, 200, json{{"linked", m_exchanges.taken(Crypto::sha256Hex(code), m_now())}});
}

// The task section of the account page on its own, with a version that lets the caller tell
// whether it changed. Errors are JSON here, even without a session: a redirect would hand the
// sign-in page to a script expecting JSON.
void BackendServer::liveTasks(const Request &request, Response &response)
{
    const std::optional<SessionRecord> current = session(request);
    if (!current)
        return sendError(response, 401, "unauthenticated");
    const std::optional<TaskPageRequest> wanted = taskPageRequest(request, response);
    if (!wanted)
        return;
    const Pages::TaskSection section = Pages::taskSection(languageOf(request), m_storage.tasks(*wanted),
                                                          wanted->after.has_value(), current->csrf);
    response.set_header("Cache-Control", "no-store");
    sendJson(response, 200, json{{"html", section.html}, {"version", section.version}});
}

// Worker threads serve the exchange and the status questions at the same time, hence the lock here
// and in taken(). Entries are keyed by the code's digest and last until the code itself would have
// expired.
void BackendServer::Exchanges::remember(const std::string &codeDigest, UnixTime until)
{
    const std::lock_guard lock(m_mutex);
    m_until[codeDigest] = until;
}

bool BackendServer::Exchanges::taken(const std::string &codeDigest, UnixTime now)
{
    const std::lock_guard lock(m_mutex);
    // Old entries are cleared at each question, which keeps the map small without a timer. An
    // entry until 1000 is already gone when now is 1000, the same limit exchange() applies to the
    // code.
    std::erase_if(m_until, [now](const auto &entry) { return entry.second <= now; });
    return m_until.contains(codeDigest);
}

// Called by the application, which has no token yet: the code shows that a password was given in
// the browser, the verifier that this is the program that began the attempt.
void BackendServer::exchange(const Request &request, Response &response)
{
    const std::optional<json> parsed = jsonObjectBody(request, response);
    if (!parsed)
        return;
    const json &body = *parsed;
    if (!body.contains("code") || !body.contains("verifier") || !body.at("code").is_string()
        || !body.at("verifier").is_string())
        return sendError(response, 400, "expected_code_and_verifier");
    const std::string code = body.at("code").get<std::string>();
    const std::string verifier = body.at("verifier").get<std::string>();
    if (code.size() != 43 || !isBase64url(code) || !validVerifier(verifier))
        return sendError(response, 400, "malformed_code_or_verifier");

    // Taken out whatever follows: a code is good for one exchange only, even
    // a failed one.
    const std::optional<LoginCode> stored = m_storage.takeLoginCode(Crypto::sha256Hex(code));
    if (!stored || stored->expiresAt <= m_now())
        return sendError(response, 422, "invalid_code");
    if (!Crypto::equalConstantTime(Crypto::challengeOf(verifier), stored->challenge))
        return sendError(response, 422, "invalid_verifier");

    const std::string token = Crypto::randomToken();
    m_storage.addDevice(stored->deviceName, Crypto::sha256Hex(token), m_now());
    // Comes after addDevice(), so the page says "linked" only once the device is stored. The token
    // itself leaves in this answer alone; storage has its digest, and a lost token means
    // connecting again.
    m_exchanges.remember(Crypto::sha256Hex(code), stored->expiresAt);
    sendJson(response, 201, json{{"token", token}});
}

// "bearer " is seven characters and its case does not matter; a header of seven or fewer holds no
// token. The token's form is checked before it is hashed and looked up, so malformed ones cost no
// query.
std::optional<std::string> BackendServer::bearerDevice(const Request &request)
{
    const std::string header = request.get_header_value("Authorization");
    if (header.size() <= 7 || lowered(header.substr(0, 7)) != "bearer ")
        return std::nullopt;
    const std::string token = header.substr(7);
    if (token.size() != 43 || !isBase64url(token))
        return std::nullopt;
    return m_storage.deviceForToken(Crypto::sha256Hex(token));
}

// The application signs out: its token stops working and its computer leaves
// the account's list.
void BackendServer::revoke(const Request &request, Response &response)
{
    // The device comes from the token presented, not from a parameter, so an application can
    // remove no device but its own.
    const std::optional<std::string> device = bearerDevice(request);
    if (!device) {
        response.set_header("WWW-Authenticate", "Bearer");
        return sendError(response, 401, "unauthenticated");
    }
    m_storage.removeDevice(*device);
    response.status = 204;
}

// Shared by the account page, its live section and the API, so paging means the same in all three.
// An empty result means the 400 has been written and the caller must just return.
std::optional<TaskPageRequest> BackendServer::taskPageRequest(const Request &request, Response &response)
{
    TaskPageRequest wanted;
    wanted.count = Paging::defaultTasks;
    wanted.bytes = Paging::pageBytes;
    if (request.get_param_value_count("limit") > 1 || request.get_param_value_count("cursor") > 1) {
        sendError(response, 400, "invalid_paging");
        return std::nullopt;
    }
    if (request.has_param("limit")) {
        const std::string limit = request.get_param_value("limit");
        // Nine digits at most keep stoul() from overflowing, and digits alone keep it from
        // throwing. "0" is refused, while a number above the maximum is lowered to it without an
        // error.
        if (limit.empty() || limit.size() > 9 || limit.find_first_not_of("0123456789") != std::string::npos
            || std::stoul(limit) == 0) {
            sendError(response, 400, "invalid_limit");
            return std::nullopt;
        }
        wanted.count = std::min<size_t>(std::stoul(limit), Paging::maximumTasks);
    }
    if (request.has_param("cursor")) {
        wanted.after = TaskCursor::parse(request.get_param_value("cursor"));
        if (!wanted.after) {
            sendError(response, 400, "invalid_cursor");
            return std::nullopt;
        }
    }
    return wanted;
}

// Spares the server a task's body when its sender has no valid token. Other requests pass through
// here untouched, and createTask() looks the token up again because it needs the device's id.
bool BackendServer::refusedBeforeBody(const Request &request, Response &response)
{
    if (request.method != "POST" || request.path != "/api/tasks" || bearerDevice(request))
        return false;
    response.set_header("WWW-Authenticate", "Bearer");
    sendError(response, 401, "unauthenticated");
    return true;
}

void BackendServer::listTasks(const Request &request, Response &response)
{
    if (!bearerDevice(request)) {
        response.set_header("WWW-Authenticate", "Bearer");
        return sendError(response, 401, "unauthenticated");
    }
    const std::optional<TaskPageRequest> wanted = taskPageRequest(request, response);
    if (!wanted)
        return;
    const TaskPage page = m_storage.tasks(*wanted);
    json tasks = json::array();
    for (const TaskRecord &task : page.tasks)
        tasks.push_back(taskJson(task));
    // The body stays the plain array of tasks (the application's client only
    // reads the status; earlier readers take the array as the whole list);
    // where more follow, the next page is linked from the head.
    if (page.next)
        response.set_header("Link", "</api/tasks?limit=" + std::to_string(wanted->count) + "&cursor="
                                        + page.next->text() + ">; rel=\"next\"");
    sendJson(response, 200, tasks);
}

// Nothing is stored until the whole task is accepted: types first, then the status, the title, the
// lengths and the date. Errors a person can mend carry a sentence in the reader's language besides
// the code.
void BackendServer::createTask(const Request &request, Response &response)
{
    const std::optional<std::string> device = bearerDevice(request);
    if (!device) {
        response.set_header("WWW-Authenticate", "Bearer");
        return sendError(response, 401, "unauthenticated");
    }
    const std::optional<json> parsed = jsonObjectBody(request, response);
    if (!parsed)
        return;
    const json &body = *parsed;

    TaskRecord task;
    // A required field must be present and a string, but may be empty: an empty rawTranscript is
    // accepted, whereas an empty title is caught by isBlank() further down.
    const auto required = [&](const char *key, std::string &into) {
        const auto found = body.find(key);
        if (found == body.end() || !found->is_string())
            return false;
        into = found->get<std::string>();
        return true;
    };
    // Returns true for an absent or null field and leaves it unset. False means a value of another
    // type, such as a number, which refuses the task instead of being dropped unnoticed.
    const auto optional = [&](const char *key, std::optional<std::string> &into) {
        const auto found = body.find(key);
        if (found == body.end() || found->is_null())
            return true;
        if (!found->is_string())
            return false;
        into = found->get<std::string>();
        return true;
    };
    if (!required("title", task.title) || !required("status", task.status)
        || !required("rawTranscript", task.rawTranscript) || !optional("clientName", task.clientName)
        || !optional("dueDate", task.dueDate) || !optional("intent", task.intent) || !optional("text", task.text))
        return sendError(response, 422, "invalid_fields");
    if (!knownStatus(task.status))
        return sendError(response, 422, "invalid_status");
    if (isBlank(task.title))
        return sendError(response, 422, "blank_title", Pages::text(languageOf(request), Texts::blankTitle));
    if (const char *field = overlongField(task))
        return sendError(response, 422, "field_too_long", Pages::fill(Pages::text(languageOf(request), Texts::fieldTooLong), field));
    if (task.dueDate && !isCalendarDate(*task.dueDate))
        return sendError(response, 422, "invalid_due_date", Pages::text(languageOf(request), Texts::invalidDueDate));
    // The owner and the time come from the token and the server's clock; fields of those names in
    // the body are not read.
    task.deviceId = *device;
    task.createdAt = m_now();
    sendJson(response, 201, json{{"id", m_storage.addTask(task)}});
}

} // namespace Tessary::Server
