#pragma once

#include "server/Storage.h"
#include "Catalogue.h"
#include "server/Throttle.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace Tessary::Http {
class GuardedServer;
}

namespace Tessary::Server {

// The HTTP side of the server: the connect page and its callback, the JSON
// API the application calls (api/device-tokens, DELETE
// api/device-tokens/current to sign out, api/tasks) and the account's
// web page. Handlers run on cpp-httplib's worker threads; all state is in the
// storage, except the password throttle. The clock is injected so tests can
// move time; the executable always passes the system clock.
class BackendServer {
public:
    struct Settings {
        std::string host = "127.0.0.1";
        int port = 3000; // 0: any free port (read it back with port())
        std::vector<std::string> callbackSchemes;
        // Signs the form tokens and the device cookies; empty: a random key
        // for this process alone (the executable keeps one in the data folder).
        std::string secretKey;
    };
    using Clock = std::function<UnixTime()>;
    static UnixTime systemNow();

    BackendServer(Storage &storage, Settings settings, Clock now = systemNow);
    ~BackendServer();
    BackendServer(const BackendServer &) = delete;
    BackendServer &operator=(const BackendServer &) = delete;

    bool bind(std::string &error);
    int port() const { return m_settings.port; }
    // The one-time code asked on the page before the account's first
    // password (the executable prints it at start); empty when the account
    // existed when this server started.
    const std::string &setupCode() const { return m_setupCode; }
    // Serves until stop(); blocks.
    void listen();
    void stop();

private:
    using Request = httplib::Request;
    using Response = httplib::Response;

    void routes();
    void home(const Request &request, Response &response);
    void setup(const Request &request, Response &response);
    void login(const Request &request, Response &response);
    void logout(const Request &request, Response &response);
    void connectPage(const Request &request, Response &response);
    void connectSubmit(const Request &request, Response &response);
    void exchange(const Request &request, Response &response);
    // Whether the application has exchanged a code (its connect page asks).
    void connectStatus(const Request &request, Response &response);
    // A page of tasks as the account page shows it (the newest one unless
    // asked otherwise), for the page's script.
    void liveTasks(const Request &request, Response &response);
    void revoke(const Request &request, Response &response);
    // A password form refused as too large before its handler: shown again
    // with the password's own refusal. False for any other request.
    bool formTooLarge(const Request &request, Response &response);
    void listTasks(const Request &request, Response &response);
    // The page of tasks a request asks for (its `limit` and `cursor`); none,
    // with the answer 400 set, when they are not understood.
    std::optional<TaskPageRequest> taskPageRequest(const Request &request, Response &response);
    void createTask(const Request &request, Response &response);
    // A signed-in form's action: runs `action` with the path's id, then back to the page.
    void accountAction(const Request &request, Response &response,
                       const std::function<void(const std::string &id)> &action);

    std::optional<std::string> bearerDevice(const Request &request);
    // The request's head alone, before its body is read: the task API wants its token first.
    bool refusedBeforeBody(const Request &request, Response &response);
    // The session of the request's cookie, when valid.
    std::optional<SessionRecord> session(const Request &request);
    void startSession(Response &response);
    // The token of the pre-sign-in forms: the HMAC of a random value kept in
    // a cookie (set when missing), so that a cookie planted by someone else
    // gives them no token that matches it.
    std::string formToken(const Request &request, Response &response);
    bool formTokenMatches(const Request &request);
    // The device cookie of a browser that signed in before, when its signature holds: its id.
    std::optional<std::string> knownDevice(const Request &request);
    // Gives a browser that just proved the password its device cookie.
    void rememberDevice(const Request &request, Response &response);
    bool isLocal(const Request &request) const;
    // Checks a password against the throttle and the stored hash; on refusal
    // fills `error` (and the response's status) with what to show.
    bool checkPassword(const Request &request, Response &response, const std::string &hash, std::string &error);
    // The same for the setup code, throttled like a password.
    bool checkSetupCode(const Request &request, Response &response, std::string &error);
    // Who tries a password, for the throttle: a browser by its device
    // cookie when it has a valid one (`known`), otherwise an address.
    struct Guesser {
        std::string client;
        bool known = false;
    };
    Guesser guesser(const Request &request);
    // Whether the throttle lets `guesser` try now; if not, fills the 429 and `error`.
    bool admitted(const Guesser &guesser, Catalogue::Language language, Response &response, std::string &error);
    void sendPage(Response &response, int status, const std::string &html);

    Storage &m_storage;
    Settings m_settings;
    Clock m_now;
    Throttle m_throttle;
    std::string m_key;
    std::string m_setupCode;
    std::mutex m_passwordCheck;
    std::string m_contentSecurityPolicy;
    // The codes exchanged for a token (by digest), until they would have
    // expired, for their connect pages.
    class Exchanges {
    public:
        void remember(const std::string &codeDigest, UnixTime until);
        bool taken(const std::string &codeDigest, UnixTime now);

    private:
        std::mutex m_mutex;
        std::map<std::string, UnixTime> m_until;
    };
    Exchanges m_exchanges;
    std::unique_ptr<Http::GuardedServer> m_http;
};

} // namespace Tessary::Server
