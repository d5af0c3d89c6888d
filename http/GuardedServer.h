#pragma once

#include "http/SocketIo.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Tessary::Http {

// A request the guard answers itself, before any handler: its status, a
// short word for programs ("headers_too_large") and a sentence for people.
struct Refusal {
    int status;
    std::string_view code;
    std::string_view reason;
};

// What a request's head may be, checked byte by byte as it arrives and
// before cpp-httplib parses it: a line longer than `lineBytes` (414 for the
// request line, else 431), more than `headerCount` header lines or a head
// longer than `headBytes` (431).
struct HeadLimits {
    size_t lineBytes = 8 * 1024;
    size_t headBytes = 32 * 1024;
    size_t headerCount = 64;
};

// cpp-httplib's request parsing, routing and handlers behind an accept loop
// and a worker pool of our own that no slow, idle, flooding or foreign
// client can get around. The engine and the server each own one and add
// their routes and their own checks (setScreen); one thread calls serve().
// - With `ownerOnly`, a loopback connection of another local user is closed
//   at accept, before a byte is read.
// - At most `connections` are open at once (waiting for bytes, queued for a
//   worker or served), of which one client (an IPv4 address, an IPv6 /64; on
//   the loopback network, an address and the local user at the other end)
//   holds at most `perClient` when set. A connection beyond those is
//   answered 503 at once; or, when full and `whenFull` is closeOldest, the
//   oldest one not yet served is closed to make room (for a server whose one
//   client is always the newest connection).
// - An accepted connection waits without a thread until it has something to
//   read. Its head must be in within `headTime` of its acceptance, its whole
//   request within `requestTime`, however slowly it drips (408 after that).
// - The head is read by us within `head` (HeadLimits) before cpp-httplib
//   parses it, so an endless header costs at most `headBytes`. Then, before
//   the body is read: a Content-Encoding is answered 415 (a compressed body
//   would grow past every limit once expanded), a Content-Length that is not
//   one plain number 400, one over `bodyBytes` 413, a transfer coding other
//   than chunked 501, both framings at once 400; then the owner's screen may
//   answer. The body is counted as it arrives, whatever its framing, and
//   answered 413 as soon as it passes `bodyBytes` (plus a little framing).
// - `workers` threads serve one request a connection; the answer is written
//   within `writeTime` of its first byte, then the connection is closed
//   gracefully (unread input drained briefly), so that a refusal made before
//   the body was read still reaches the client.
// The guard's own refusals are written by the owner's RefusalWriter, by
// default as their sentence in plain text.
class GuardedServer : private httplib::Server {
public:
    enum class WhenFull { turnAway, closeOldest };
    struct Options {
        size_t workers = 64;
        size_t connections = 256;
        WhenFull whenFull = WhenFull::turnAway;
        size_t perClient = 0; // 0: no cap per client
        bool ownerOnly = false;
        std::chrono::milliseconds headTime{5'000};
        std::chrono::milliseconds requestTime{10'000};
        std::chrono::milliseconds writeTime{10'000};
        HeadLimits head;
        size_t bodyBytes = 1024 * 1024;
    };
    // Fills `response` (body, type, headers) for one of the guard's refusals;
    // its status is already set.
    using RefusalWriter = std::function<void(const Refusal &, httplib::Response &)>;

    explicit GuardedServer(Options options);
    ~GuardedServer();
    GuardedServer(const GuardedServer &) = delete;
    GuardedServer &operator=(const GuardedServer &) = delete;

    using httplib::Server::Delete;
    using httplib::Server::Get;
    using httplib::Server::Handler;
    using httplib::Server::HandlerResponse;
    using httplib::Server::HandlerWithResponse;
    using httplib::Server::Post;
    using httplib::Server::Put;
    using httplib::Server::set_error_handler;
    using httplib::Server::set_exception_handler;

    // Called with the request's head once the guard's checks passed, before
    // its body is read; answering Handled sends the response without reading it.
    void setScreen(HandlerWithResponse screen) { m_screen = std::move(screen); }
    void setRefusalWriter(RefusalWriter writer) { m_writeRefusal = std::move(writer); }

    // Binds `host` (an address, or a name such as localhost) at `port`, any free one for 0, without
    // sharing it (SO_REUSEADDR only: a second server must not share the port
    // silently). False with errno set when it cannot.
    bool bind(const std::string &host, int port);
    // Serves `listener`, a socket its parent bound and made listen (see
    // LoopbackListener), which must be a TCP socket listening on `host` (an
    // address). False with errno set (EINVAL when it is something else);
    // the descriptor is then left alone.
    bool adopt(int listener, const std::string &host);
    // The port bound, 0 before.
    int port() const { return m_port; }
    // Accepts and serves until stop(); call after a successful bind() or adopt().
    void serve();
    // Ends serve() and the workers; connections under way are closed.
    void stop();

    // From a handler: whether the client of the request it is answering has
    // closed its connection (it will not read the answer).
    static bool clientLeft();

private:
    // The wake-up and event descriptors, and m_port read from m_listener.
    bool prepare();

    struct Connection {
        int fd = -1;
        Clock::time_point accepted;
        std::string client;
    };

    // The accept loop's parts: accepts what the listener holds; hands a
    // connection that has bytes to the workers; counts `connection` in or
    // says it must be turned away; watches a connection for its first bytes.
    void acceptConnections();
    void handOver(int fd, uint32_t events);
    bool admit(const Connection &connection);
    bool watch(int fd);
    // Answers `refusal` on a connection not yet served, then closes it.
    void turnAway(int fd, const Refusal &refusal);
    Clock::time_point headDeadline(const Connection &connection) const;
    // Closes a connection not yet served to make room; false when there is none.
    bool closeOldestWaiting();
    void release(const Connection &connection);
    void work();
    void serveConnection(const Connection &connection);
    // One of the guard's refusals as the owner writes it.
    void fill(const Refusal &refusal, httplib::Response &response) const;
    // Writes one of the guard's refusals straight to the socket.
    void answer(int fd, const Refusal &refusal, std::chrono::milliseconds within);
    // The oldest connection still waiting for bytes, if any.
    const Connection *oldestWaiting();
    void unwatch(int fd);

    Options m_options;
    HandlerWithResponse m_screen;
    RefusalWriter m_writeRefusal;
    int m_listener = -1;
    int m_wake = -1;   // eventfd: stop() wakes the accept loop
    int m_events = -1; // epoll: the listener, the wake and the connections waiting for bytes
    int m_port = 0;

    // Accept loop only: connections with nothing to read yet, and their
    // descriptors and times in the order they came (also the order of their
    // deadlines; an entry whose connection moved on is stale).
    std::unordered_map<int, Connection> m_waiting;
    std::deque<std::pair<int, Clock::time_point>> m_arrivals;

    std::mutex m_lock; // guards what follows, shared with the workers
    std::condition_variable m_workWaiting;
    std::deque<Connection> m_readable; // waiting for a worker
    size_t m_open = 0;
    std::unordered_map<std::string, size_t> m_held; // open connections of each client
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace Tessary::Http
