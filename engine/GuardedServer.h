#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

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

// What a request's head may be, checked as it arrives and before
// cpp-httplib parses it: a refusal (400, 414, 431) with its reason, or none.
// A header line longer than `lineBytes`, more than `headerCount` header lines
// or a head longer than `headBytes` is refused with 431 (414 for the request
// line); a Content-Length must be digits only, given once.
struct HeadLimits {
    size_t lineBytes = 8 * 1024;
    size_t headBytes = 32 * 1024;
    size_t headerCount = 64;
};
std::optional<Refusal> screenHead(const std::string &head, const HeadLimits &limits);

// cpp-httplib's routing and handlers behind an accept loop of our own, on
// 127.0.0.1, that no other local user and no slow or idle peer can hold up:
// - a connection from another user is closed at accept, before a byte is read;
// - an accepted connection waits, without a thread, until it has something to
//   read; it gets `requestTime` from its accept for its whole request (head
//   and body), then is closed; at most `connections` are open at once (the
//   oldest waiting one goes to make room), and the kernel's queue of
//   connections not yet accepted holds `backlog`;
// - the head is read by us within the limits of `head` (screenHead) before
//   cpp-httplib sees it, so an endless header costs at most `headBytes`;
// - `workers` threads serve readable connections, one request each, answers
//   written within `writeTime`. After the answer the connection is closed
//   gracefully (unread input drained briefly), so a refusal made before the
//   body was read still reaches the client.
class GuardedServer : public httplib::Server {
public:
    struct Limits {
        size_t workers = 64;
        size_t connections = 256;
        int backlog = 128;
        std::chrono::milliseconds requestTime{2000};
        std::chrono::milliseconds writeTime{5000};
        HeadLimits head;
    };
    explicit GuardedServer(Limits limits);
    ~GuardedServer() override;

    // Binds 127.0.0.1:port without sharing it (SO_REUSEADDR only). False with
    // errno set when it cannot.
    bool bindLoopback(int port);
    // Accepts and serves until halt(); call after a successful bindLoopback().
    void serve();
    // Ends serve() and the workers; connections under way are closed.
    void halt();

    // From a handler: whether the client of the request it is answering has
    // closed its connection (it will not read the answer).
    static bool clientLeft();

private:
    struct Accepted {
        int fd;
        std::chrono::steady_clock::time_point at;
    };
    void work();
    void serveConnection(Accepted connection);

    Limits limits;
    int listener = -1;
    int wake = -1; // eventfd: halt() wakes the accept loop
    std::mutex queueMutex;
    std::condition_variable queueWake;
    std::deque<Accepted> readable; // waiting for a worker
    bool halting = false;
    std::vector<std::thread> workers;
};
} // namespace Tessary::Engine
