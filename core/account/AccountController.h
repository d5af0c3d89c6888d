#pragma once

#include "account/DeviceLogin.h"
#include "account/LoginState.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace Tessary {

// Owns the account state and runs the browser login. Main thread only. The
// backend, the token store and the browser are reached only through the
// operations given at construction.
class AccountController : public QObject {
    Q_OBJECT
    Q_PROPERTY(Tessary::LoginState login READ login NOTIFY loginChanged)

public:
    // Exchanges the callback's code for a device token; throws on failure
    // (TasksAPIError::invalidCode for a refused code).
    using CompleteLogin = std::function<QCoro::Task<void>(DeviceLogin, QString)>;
    // Whether the backend accepts the stored token; never throws.
    using IsSignedIn = std::function<QCoro::Task<bool>()>;
    using ForgetToken = std::function<void()>;
    using OpenConnectPage = std::function<void(const DeviceLogin &)>;

    static const QString expiredLinkMessage;
    static const QString serverUnreachableMessage;

    AccountController(CompleteLogin completeLogin, IsSignedIn isSignedIn, ForgetToken signOut,
                      OpenConnectPage openConnectPage, QString callbackScheme, QObject *parent = nullptr);

    LoginState login() const { return m_login; }
    QString callbackScheme() const { return m_callbackScheme; }

    // Re-reads the account state from the backend; does nothing while a
    // login waits for the browser.
    QCoro::Task<void> refresh();
    // Starts a new attempt (replacing any earlier one) and opens the connect page.
    void startLogin();
    // Completes the pending attempt when `url` is its callback; ignores any other URL.
    QCoro::Task<void> handleCallback(QUrl url);
    // Forgets the stored token and shows signed out.
    void signOut();
    // The backend refused the token while saving a task: signed out, token kept.
    void tokenRejected();

Q_SIGNALS:
    void loginChanged(const Tessary::LoginState &login);

private:
    void setLogin(const LoginState &login);

    LoginState m_login = LoginState::signedOut();
    CompleteLogin m_completeLogin;
    IsSignedIn m_isSignedIn;
    ForgetToken m_forgetToken;
    OpenConnectPage m_openConnectPage;
    QString m_callbackScheme;
    std::optional<DeviceLogin> m_pending;
};

} // namespace Tessary
