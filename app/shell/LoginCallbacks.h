#pragma once

#include "account/AccountController.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

namespace Tessary {

// The callback URLs of the browser's sign-in (tessary-dev://auth?code=…),
// as they reach this instance (its command line, or later `tessary <url>`
// processes through the single instance): handed to the account one after
// another, in the order received, each awaited before the next, so a
// replayed or stray URL never races the right one. Main thread only.
class LoginCallbacks : public QObject {
    Q_OBJECT
public:
    explicit LoginCallbacks(AccountController &account) : m_account(account) {}

    void receive(const QStringList &urls);

Q_SIGNALS:
    // The account has handled every URL received so far.
    void handled();

private:
    QCoro::Task<void> handlePending();

    AccountController &m_account;
    QStringList m_pending;
    bool m_handling = false;
};

} // namespace Tessary
