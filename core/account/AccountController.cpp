/*
 * Signs this computer in to an account through the browser, and out again, using functions handed
 * to the constructor for the network, token and browser work. startLogin keeps a pending attempt
 * and opens the page; handleCallback matches the returned URL against that attempt and exchanges
 * its code. State changes go through setLogin, which announces them. The coroutines hold a
 * QPointer to the controller, because it may be destroyed while they are suspended, and check it
 * before touching members again.
 */
#include "account/AccountController.h"
#include "support/Trace.h"

#include "account/TasksAPIError.h"

#include <QPointer>

namespace Tessary {

QString AccountController::expiredLinkMessage()
{
    return tr("Le lien de connexion a expiré. Relance la connexion.");
}

QString AccountController::serverUnreachableMessage()
{
    return tr("Le serveur Tessary est injoignable. Est-il lancé ?");
}

QString AccountController::backendDownMessage(const QString &address)
{
    return tr("Le serveur de ton compte ne répond pas (%1).").arg(address);
}

QString AccountController::signedOutMessage(Revocation revocation)
{
    // A failed revocation leaves the switch for the last message, which says the server could not
    // be told.
    switch (revocation) {
    case Revocation::revoked:
        return tr("Cet ordinateur n’est plus relié à ton compte.");
    case Revocation::notSupported:
        return tr("Cet ordinateur a oublié sa connexion. Le serveur ne sait pas la révoquer : délie-le "
                  "aussi depuis la page de ton compte.");
    case Revocation::failed:
        break;
    }
    return tr("Cet ordinateur a oublié sa connexion, mais le serveur n’a pas pu être prévenu : délie-le "
              "aussi depuis la page de ton compte.");
}

AccountController::AccountController(CompleteLogin completeLogin, IsSignedIn isSignedIn, ForgetToken signOut,
                                     OpenConnectPage openConnectPage, QString callbackScheme, QObject *parent)
    : AccountController(std::move(completeLogin), std::move(isSignedIn), std::move(signOut),
                        std::move(openConnectPage), std::move(callbackScheme), Backend{}, parent)
{
}

AccountController::AccountController(CompleteLogin completeLogin, IsSignedIn isSignedIn, ForgetToken signOut,
                                     OpenConnectPage openConnectPage, QString callbackScheme, Backend backend,
                                     QObject *parent)
    : QObject(parent)
    , m_completeLogin(std::move(completeLogin))
    , m_isSignedIn(std::move(isSignedIn))
    , m_forgetToken(std::move(signOut))
    , m_openConnectPage(std::move(openConnectPage))
    , m_callbackScheme(std::move(callbackScheme))
    , m_backend(std::move(backend))
{
}

void AccountController::setLogin(const LoginState &login)
{
    // Setting an equal state emits nothing, so listeners hear of real changes only.
    if (m_login == login)
        return;
    m_login = login;
    qCDebug(Trace::account) << "login" << m_login.kind();
    Q_EMIT loginChanged(m_login);
}

QCoro::Task<void> AccountController::refresh()
{
    // While the browser page is open the user is not signed in yet, and a refresh would wrongly
    // end the wait.
    if (m_login.kind() == LoginState::Kind::waitingForBrowser)
        co_return;
    QPointer<AccountController> self(this);
    const bool signedIn = co_await m_isSignedIn();
    if (!self)
        co_return;
    // The state is looked at again because a login may have started or failed during the check. A
    // failure is kept, so its message is not wiped by a mere "not signed in".
    if (signedIn)
        setLogin(LoginState::signedIn());
    else if (m_login.kind() != LoginState::Kind::failed && m_login.kind() != LoginState::Kind::waitingForBrowser)
        setLogin(LoginState::signedOut());
}

QCoro::Task<void> AccountController::startLogin()
{
    QPointer<AccountController> self(this);
    // Numbers each attempt so that a newer one replaces an older one still checking the server.
    // After two quick starts the first resumes with 1 while m_attempts is 2, and returns without
    // opening a second page.
    const quint64 attemptNumber = ++m_attempts;
    if (m_backend.isReachable) {
        const bool reachable = co_await m_backend.isReachable();
        if (!self || attemptNumber != m_attempts)
            co_return;
        if (!reachable) {
            // Drops an earlier attempt as well, so that its late callback cannot change the
            // failure shown.
            m_pending.reset();
            setLogin(LoginState::failed(backendDownMessage(m_backend.address)));
            co_return;
        }
    }
    const DeviceLogin attempt = DeviceLogin::generate(m_callbackScheme);
    // Stored before the page opens, so that even an immediate callback finds its attempt.
    m_pending = attempt;
    setLogin(LoginState::waitingForBrowser());
    m_openConnectPage(attempt);
}

QCoro::Task<void> AccountController::handleCallback(QUrl url)
{
    if (!m_pending)
        co_return;
    // A URL that yields no code leaves the attempt pending, and the right callback can still
    // complete it.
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
        outcome = LoginState::failed(error.kind == TasksAPIError::Kind::invalidCode ? expiredLinkMessage()
                                                                                    : serverUnreachableMessage());
    } catch (...) {
        // Every other failure of the exchange (undecodable answer, …).
        outcome = LoginState::failed(serverUnreachableMessage());
    }
    if (self)
        setLogin(outcome);
}

QCoro::Task<void> AccountController::signOut()
{
    QPointer<AccountController> self(this);
    Revocation revocation = Revocation::notSupported;
    if (m_backend.revokeToken) {
        try {
            revocation = co_await m_backend.revokeToken();
        } catch (...) {
            revocation = Revocation::failed;
        }
        if (!self)
            co_return;
    }
    // Done after the revocation attempt and whatever its outcome: an unreachable server cannot
    // keep this computer signed in.
    m_forgetToken();
    setLogin(LoginState::signedOut());
    Q_EMIT signedOut(signedOutMessage(revocation));
}

// Unlike signOut, neither calls the backend nor emits signedOut, so no sign-out message goes with
// the change.
void AccountController::tokenRejected()
{
    setLogin(LoginState::signedOut());
}

} // namespace Tessary
