#pragma once

#include "account/TokenStore.h"

#include <QString>

#include <chrono>

namespace Tessary {

// The device token as one Secret Service item (gnome-keyring, KWallet, …)
// identified by two attributes: service = `service`, account = "api-token".
// `secret-tool lookup service <service> account api-token` reads it.
//
// Synchronous, and never fails outward: with no session bus, no Secret
// Service or a service that does not answer, load() gives absent and
// save()/deleteToken() do nothing. Reaching the service is given up after
// `reachTimeout`; once it answered, an operation may wait for the user to
// unlock the keyring in the service's own prompt, up to `operationTimeout`.
// The token never reaches a file, a log or a command line.
class KeychainTokenStore final : public TokenStore {
public:
    static constexpr std::chrono::milliseconds reachTimeout{5000};
    static constexpr std::chrono::milliseconds operationTimeout{60000};

    explicit KeychainTokenStore(QString service);

    QString service() const { return m_service; }
    QString account() const { return m_account; }

    std::optional<QString> load() const override;
    // Delete-then-add, never an update in place.
    void save(const QString &token) override;
    void deleteToken() override;

private:
    QString m_service;
    QString m_account;
};

} // namespace Tessary
