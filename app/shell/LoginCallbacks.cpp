#include "shell/LoginCallbacks.h"
#include "support/Trace.h"

#include <QPointer>
#include <QUrl>

namespace Tessary {

void LoginCallbacks::receive(const QStringList &urls)
{
    // Never the URLs: they carry a code.
    qCDebug(Trace::shell) << urls.size() << "callback URL(s) received," << m_pending.size() << "waiting";
    m_pending += urls;
    if (!m_handling)
        handlePending();
}

QCoro::Task<void> LoginCallbacks::handlePending()
{
    // One drain at a time: URLs that arrive meanwhile join the queue.
    QPointer<LoginCallbacks> self(this);
    m_handling = true;
    while (self && !m_pending.isEmpty()) {
        const QUrl url(m_pending.takeFirst());
        co_await m_account.handleCallback(url);
    }
    if (!self)
        co_return;
    m_handling = false;
    Q_EMIT handled();
}

} // namespace Tessary
