#include "account/AccountController.h"

#include "dictation/Errors.h"

#include <QPointer>

namespace Tessary {

const QString AccountController::expiredLinkMessage = QStringLiteral("Le lien de connexion a expiré. Relance la connexion.");
const QString AccountController::serverUnreachableMessage =
    QStringLiteral("Le serveur Tessary est injoignable. Est-il lancé ?");

AccountController::AccountController(CompleteLogin completeLogin, IsSignedIn isSignedIn, ForgetToken signOut,
                                     OpenConnectPage openConnectPage, QString callbackScheme, QObject *parent)
    : QObject(parent)
    , m_completeLogin(std::move(completeLogin))
    , m_isSignedIn(std::move(isSignedIn))
    , m_forgetToken(std::move(signOut))
    , m_openConnectPage(std::move(openConnectPage))
    , m_callbackScheme(std::move(callbackScheme))
{
}

void AccountController::setLogin(const LoginState &login)
{
    if (m_login == login)
        return;
    m_login = login;
    Q_EMIT loginChanged(m_login);
}

QCoro::Task<void> AccountController::refresh()
{
    if (m_login.kind() == LoginState::Kind::waitingForBrowser)
        co_return;
    QPointer<AccountController> self(this);
    const bool signedIn = co_await m_isSignedIn();
    if (!self)
        co_return;
    setLogin(signedIn ? LoginState::signedIn() : LoginState::signedOut());
}

void AccountController::startLogin()
{
    const DeviceLogin attempt = DeviceLogin::generate(m_callbackScheme);
    m_pending = attempt;
    setLogin(LoginState::waitingForBrowser());
    m_openConnectPage(attempt);
}

QCoro::Task<void> AccountController::handleCallback(QUrl url)
{
    if (!m_pending)
        co_return;
    const std::optional<QString> code = m_pending->codeFromCallback(url);
    if (!code)
        co_return;
    // Consumed before the exchange: a replayed or second callback of the
    // same attempt finds nothing pending.
    const DeviceLogin attempt = *m_pending;
    m_pending.reset();

    QPointer<AccountController> self(this);
    LoginState outcome = LoginState::signedIn();
    try {
        co_await m_completeLogin(attempt, *code);
    } catch (const TasksAPIError &error) {
        outcome = LoginState::failed(error.kind == TasksAPIError::Kind::invalidCode ? expiredLinkMessage
                                                                                    : serverUnreachableMessage);
    } catch (...) {
        // Every other failure of the exchange (undecodable answer, …).
        outcome = LoginState::failed(serverUnreachableMessage);
    }
    if (self)
        setLogin(outcome);
}

void AccountController::signOut()
{
    m_forgetToken();
    setLogin(LoginState::signedOut());
}

void AccountController::tokenRejected()
{
    setLogin(LoginState::signedOut());
}

} // namespace Tessary
