/*
 * Keeps a failure count per client and, for unknown clients, a shared sliding window of admission
 * times. admit() checks both before recording anything, so a refused attempt does not lengthen the
 * wait; succeeded() then takes back what admit() recorded.
 */
#include "server/Throttle.h"

#include "server/ServerConstants.h"

#include <algorithm>

namespace Tessary::Server {

using namespace ServerConstants::Passwords;

UnixTime Throttle::waitAfter(int failures)
{
    if (failures < freeAttempts)
        return 0;
    // The first failure that is not free gives firstWaitSeconds, the next one twice that. Failures
    // can reach a million, so the shift is capped at 30.
    const int doublings = std::min(failures - freeAttempts, 30);
    return std::min<UnixTime>(firstWaitSeconds << doublings, longestWaitSeconds);
}

UnixTime Throttle::admit(const std::string &client, bool known)
{
    const UnixTime now = m_now();
    const std::lock_guard lock(m_lock);
    if (const auto found = m_clients.find(client); found != m_clients.end()) {
        const UnixTime until = found->second.lastFailure + waitAfter(found->second.failures);
        if (until > now)
            return until - now;
    }
    if (!known) {
        // Entries are in time order, so expired ones sit at the front: at 100, those from 40 or
        // earlier go.
        while (!m_anonymousFailures.empty() && m_anonymousFailures.front() <= now - 60)
            m_anonymousFailures.pop_front();
        if (m_anonymousFailures.size() >= size_t(anonymousFailuresPerMinute))
            return std::max<UnixTime>(m_anonymousFailures.front() + 60 - now, 1);
        m_anonymousFailures.push_back(now);
    }
    // Makes room before m_clients[client] may insert.
    if (m_clients.size() >= trackedClients)
        forgetStale(now);
    Record &record = m_clients[client];
    record.failures = std::min(record.failures + 1, 1'000'000);
    record.lastFailure = now;
    return 0;
}

void Throttle::succeeded(const std::string &client, bool known)
{
    const std::lock_guard lock(m_lock);
    m_clients.erase(client);
    if (!known && !m_anonymousFailures.empty())
        m_anonymousFailures.pop_back(); // counted as a failure by admit()
}

void Throttle::forgetStale(UnixTime now)
{
    // Clients whose wait ended long ago start afresh; if the table is still
    // full, the oldest are forgotten.
    std::erase_if(m_clients, [now](const auto &entry) { return now - entry.second.lastFailure > forgetAfterSeconds; });
    // Stops one below the limit, leaving room for the caller's entry.
    while (m_clients.size() >= trackedClients) {
        const auto oldest = std::min_element(m_clients.begin(), m_clients.end(), [](const auto &a, const auto &b) {
            return a.second.lastFailure < b.second.lastFailure;
        });
        m_clients.erase(oldest);
    }
}

} // namespace Tessary::Server
