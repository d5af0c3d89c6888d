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

    // Seconds the client must still wait; 0 when its password may be checked now.
    UnixTime remainingWait(const std::string &client);
    void failed(const std::string &client);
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
