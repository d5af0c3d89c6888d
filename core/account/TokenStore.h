#pragma once

#include <QString>

#include <optional>

namespace Tessary {

// Where the device token lives between launches. The three operations are
// synchronous and never fail outward: an unreadable store reads as absent, a
// store that refuses a write is silently left as it was.
class TokenStore {
public:
    virtual ~TokenStore() = default;

    // The stored token, or absent when none is stored or it cannot be read.
    virtual std::optional<QString> load() const = 0;
    // Replaces whatever was stored with `token` (stored unchanged, even empty).
    virtual void save(const QString &token) = 0;
    // Forgets the stored token; nothing stored is not an error.
    virtual void deleteToken() = 0;
};

} // namespace Tessary
