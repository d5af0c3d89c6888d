#pragma once

#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Tessary::Engine {

// What a request is refused with before its body is read.
struct Refusal {
    int status;
    std::string reason;
};

// The checks every request passes on its headers alone, in this order:
// exactly one Host header naming one of `hosts` (400 when several, 403 when
// another), "Authorization: Bearer <secret>" (401, compared in constant
// time), no Content-Encoding (415: a compressed body would grow past the
// size limit once expanded), at most one Content-Length and no
// Transfer-Encoding (400: the body's length must be unambiguous).
std::optional<Refusal> screenRequest(const httplib::Request &request, const std::vector<std::string> &hosts,
                                     const std::string &secret);

// Equality of two strings in a time that does not depend on where they differ.
bool sameSecret(const std::string &given, const std::string &expected);

// cpp-httplib's server with connections a slow or idle peer cannot hold:
// one request per connection, headers and body read within `requestTime`
// from the connection's start (each wait for bytes also bounded), answers
// written within `writeTime`, and `workers` threads so that many such
// peers at once still leave threads for real requests. After the answer the
// connection is closed gracefully (unread input drained briefly), so a
// refusal made before the body was read still reaches the client.
class GuardedServer : public httplib::Server {
public:
    struct Limits {
        size_t workers = 64;
        std::chrono::milliseconds requestTime{2000};
        std::chrono::milliseconds writeTime{5000};
    };
    explicit GuardedServer(Limits limits);

    // From a handler: whether the client of the request it is answering has
    // closed its connection (it will not read the answer).
    static bool clientLeft();

private:
    bool process_and_close_socket(socket_t sock) override;
    Limits limits;
};

} // namespace Tessary::Engine
