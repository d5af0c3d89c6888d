/*
 * Guards each token access with one mutex; load() returns a copy, made before the lock is
 * released.
 */
#include "account/MemoryTokenStore.h"

namespace Tessary {

std::optional<QString> MemoryTokenStore::load() const
{
    QMutexLocker locker(&m_lock);
    return m_token;
}

void MemoryTokenStore::save(const QString &token)
{
    QMutexLocker locker(&m_lock);
    m_token = token;
}

void MemoryTokenStore::deleteToken()
{
    QMutexLocker locker(&m_lock);
    m_token.reset();
}

} // namespace Tessary
