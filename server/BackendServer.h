#pragma once

#include "server/Storage.h"
#include "server/Throttle.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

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
    };
    using Clock = std::function<UnixTime()>;
    static UnixTime systemNow();

    BackendServer(Storage &storage, Settings settings, Clock now = systemNow);
    ~BackendServer();
    BackendServer(const BackendServer &) = delete;
    BackendServer &operator=(const BackendServer &) = delete;

    bool bind(std::string &error);
    int port() const { return m_settings.port; }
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
    void revoke(const Request &request, Response &response);
    void listTasks(const Request &request, Response &response);
    void createTask(const Request &request, Response &response);
    // A signed-in form's action: runs `action` with the path's id, then back to the page.
    void accountAction(const Request &request, Response &response,
                       const std::function<void(const std::string &id)> &action);

    std::optional<std::string> bearerDevice(const Request &request);
    // The session of the request's cookie, when valid.
    std::optional<SessionRecord> session(const Request &request);
    void startSession(Response &response);
    // The double-submit token of the pre-sign-in forms (reused from the cookie when present).
    std::string formToken(const Request &request, Response &response);
    bool formTokenMatches(const Request &request);
    bool isLocal(const Request &request) const;
    // Checks a password against the throttle and the stored hash; on refusal
    // fills `error` (and the response's status) with what to show.
    bool checkPassword(const Request &request, Response &response, const std::string &hash, std::string &error);
    void sendPage(Response &response, int status, const std::string &html);

    Storage &m_storage;
    Settings m_settings;
    Clock m_now;
    Throttle m_throttle;
    std::mutex m_passwordCheck;
    std::string m_contentSecurityPolicy;
    std::unique_ptr<httplib::Server> m_http;
};

} // namespace Tessary::Server
