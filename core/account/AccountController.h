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

    // What the backend says when the computer signs out.
    enum class Revocation {
        revoked,      // the server forgot the token
        notSupported, // a backend without the operation: only this computer forgets it
        failed,       // not reached, or refused: only this computer forgets it
    };
    Q_ENUM(Revocation)

    // The backend's own operations around a login, each optional: whether it
    // answers at all (asked before the browser opens; absent: assumed), and
    // the revocation of the stored token (absent: none).
    struct Backend {
        std::function<QCoro::Task<bool>()> isReachable;
        std::function<QCoro::Task<Revocation>()> revokeToken;
        QString address; // named in the unreachable message
    };

    static QString expiredLinkMessage();
    static QString serverUnreachableMessage();
    // The backend does not answer before the browser would open.
    static QString backendDownMessage(const QString &address);
    // What signOut() reports once done, by what the backend said.
    static QString signedOutMessage(Revocation revocation);

    AccountController(CompleteLogin completeLogin, IsSignedIn isSignedIn, ForgetToken signOut,
                      OpenConnectPage openConnectPage, QString callbackScheme, QObject *parent = nullptr);
    AccountController(CompleteLogin completeLogin, IsSignedIn isSignedIn, ForgetToken signOut,
                      OpenConnectPage openConnectPage, QString callbackScheme, Backend backend,
                      QObject *parent = nullptr);

    LoginState login() const { return m_login; }
    QString callbackScheme() const { return m_callbackScheme; }

    // Re-reads the account state from the backend; does nothing while a
    // login waits for the browser. A failed login stays shown (with its
    // message) until the backend accepts a token or a new attempt starts.
    QCoro::Task<void> refresh();
    // Starts a new attempt (replacing any earlier one) and opens the connect
    // page, once the backend has answered; when it does not, the attempt
    // fails at once with backendDownMessage().
    QCoro::Task<void> startLogin();
    // Completes the pending attempt when `url` is its callback; ignores any other URL.
    QCoro::Task<void> handleCallback(QUrl url);
    // Asks the backend to revoke the stored token, forgets it and shows
    // signed out; then signedOut() tells how it went.
    QCoro::Task<void> signOut();
    // The backend refused the token while saving a task: signed out, token kept.
    void tokenRejected();

Q_SIGNALS:
    void loginChanged(const Tessary::LoginState &login);
    // A sign-out has finished; `message` says it to the user.
    void signedOut(const QString &message);

private:
    void setLogin(const LoginState &login);

    LoginState m_login = LoginState::signedOut();
    CompleteLogin m_completeLogin;
    IsSignedIn m_isSignedIn;
    ForgetToken m_forgetToken;
    OpenConnectPage m_openConnectPage;
    QString m_callbackScheme;
    Backend m_backend;
    quint64 m_attempts = 0; // counts startLogin() calls: a later one wins
    std::optional<DeviceLogin> m_pending;
};

} // namespace Tessary
