#pragma once

#include "server/Storage.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Tessary::Server {

// Slows password guessing down, per client address: after a few free
// attempts each wrong password doubles the time the client must wait before
// its next password is even looked at (up to a cap). A waiting client is
// answered at once (429) rather than held on a server thread, so guessing
// costs the server nothing and everyone else keeps being served. A right
// password forgets the client's failures. Safe to call from several threads.
class Throttle {
public:
    explicit Throttle(std::function<UnixTime()> now) : m_now(std::move(now)) {}

    // 0 when the client's password may be checked now; the attempt then
    // counts as a failure until succeeded() says otherwise, so that parallel
    // attempts cannot all slip through before the first one is judged.
    // Otherwise the seconds the client must still wait.
    UnixTime admit(const std::string &client);
    void succeeded(const std::string &client);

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
};

} // namespace Tessary::Server
