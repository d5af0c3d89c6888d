#pragma once

#include "account/TokenStore.h"

#include <QMutex>

#include <memory>

namespace Tessary {

// A token kept in process memory only. Shared by reference (hold it through a
// std::shared_ptr): every holder sees the same token. Safe to call from
// several threads.
class MemoryTokenStore final : public TokenStore {
public:
    explicit MemoryTokenStore(std::optional<QString> token = std::nullopt) : m_token(std::move(token)) {}

    std::optional<QString> load() const override;
    void save(const QString &token) override;
    void deleteToken() override;

private:
    std::optional<QString> m_token;
    mutable QMutex m_lock;
};

} // namespace Tessary
