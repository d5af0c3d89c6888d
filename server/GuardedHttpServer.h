#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace Tessary::Server {

// cpp-httplib's server with limits a hostile or merely slow client cannot
// get around. The library alone reads a header line of any length, decodes
// compressed and chunked bodies without bound and restarts its read time-out
// with every byte; here every connection is read through a stream that
// counts and times what the library takes from it:
// - one request per connection, its head read within `headTime` and its
//   head and body within `requestTime` of the connection's acceptance (in
//   total, however slowly it drips);
// - a header line longer than `lineBytes` or a head longer than `headBytes`
//   is answered 431 (414 for the request line) as soon as it is seen;
// - a body is counted as it arrives, whatever its framing (chunk sizes and
//   trailers included), and answered 413 as soon as it passes `bodyBytes`
//   plus a little framing (the handler still checks the decoded size);
// - before any body is read: a Content-Encoding is answered 415, a
//   Content-Length that is not one plain number 400, one over `bodyBytes`
//   413, a transfer coding other than chunked 501, both framings at once 400;
//   then the owner's screen (setScreen) may answer, e.g. to authenticate;
// - `workers` threads take the connections in turn; at most `queued` wait
//   for one, and one client (an IPv4 address, an IPv6 /64; on the loopback
//   network, an address and the local user at the other end) holds at most
//   `perClient` of all these; further ones are answered 503 at once, so that
//   slow or idle connections by the thousand from one address delay no one
//   else and a flood costs bounded memory.
// Answers given by these guards are small JSON bodies ({"error": ...}).
class GuardedHttpServer : public httplib::Server {
public:
    struct Limits {
        size_t workers = 64;
        size_t queued = 256;
        size_t perClient = 16;
        std::chrono::milliseconds headTime{5'000};
        std::chrono::milliseconds requestTime{10'000};
        std::chrono::milliseconds writeTime{10'000};
        size_t lineBytes = 8 * 1024;
        size_t headBytes = 32 * 1024;
        size_t bodyBytes = 1024 * 1024;
    };
    explicit GuardedHttpServer(Limits limits);

    // Called with the request's head once the framing checks passed, before
    // its body is read; answering Handled sends the response without reading it.
    void setScreen(HandlerWithResponse screen) { m_screen = std::move(screen); }

    const Limits &limits() const { return m_limits; }

    // Binding as the library does, then with an accept backlog of `workers`
    // plus `queued` rather than its 5, which a burst of connections overflows
    // (the others then wait for their client to send its SYN again, seconds later).
    bool bindToPort(const std::string &host, int port);
    int bindToAnyPort(const std::string &host);

private:
    bool process_and_close_socket(socket_t sock) override;
    void serveConnection(int sock, std::chrono::steady_clock::time_point accepted, bool turnAway);
    void widenBacklog();
    HandlerResponse screenHead(const httplib::Request &request, httplib::Response &response);

    Limits m_limits;
    HandlerWithResponse m_screen;
};

} // namespace Tessary::Server
