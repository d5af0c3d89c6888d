#pragma once

#include "server/Storage.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Tessary::Server {

// Slows password guessing down, per client: after a few free attempts each
// wrong password doubles the time the client must wait before its next
// password is even looked at (up to a cap). A client is a browser that
// signed in before (its device cookie: its own budget, which nobody else's
// failures touch) or else an address; the clients of the latter kind, all
// addresses together, are also held to a few wrong passwords a minute. A waiting
// client is answered at once (429) rather than held on a server thread, so
// guessing costs the server nothing and everyone else keeps being served. A
// right password forgets the client's failures. Safe to call from several threads.
class Throttle {
public:
    explicit Throttle(std::function<UnixTime()> now) : m_now(std::move(now)) {}

    // 0 when the client's password may be checked now; the attempt then
    // counts as a failure until succeeded() says otherwise, so that parallel
    // attempts cannot all slip through before the first one is judged.
    // Otherwise the seconds the client must still wait.
    // `known`: the client is a signed device cookie rather than an address.
    UnixTime admit(const std::string &client, bool known);
    void succeeded(const std::string &client, bool known);

    // The wait imposed after `failures` wrong passwords in a row.
    static UnixTime waitAfter(int failures);

private:
    struct Record {
        int failures = 0;
        UnixTime lastFailure = 0;
    };
    void forgetStale(UnixTime now);

    std::function<UnixTime()> m_now;
    std::mutex m_lock;
    std::unordered_map<std::string, Record> m_clients;
    // When the recent failures of unknown clients were admitted, oldest first.
    std::deque<UnixTime> m_anonymousFailures;
};

} // namespace Tessary::Server
