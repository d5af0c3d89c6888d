#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace Tessary {

// The account state shown by the menu and the onboarding window.
class LoginState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    enum class Kind { signedOut, waitingForBrowser, signedIn, failed };
    Q_ENUM(Kind)

    LoginState() = default;
    static LoginState signedOut() { return LoginState(Kind::signedOut); }
    static LoginState waitingForBrowser() { return LoginState(Kind::waitingForBrowser); }
    static LoginState signedIn() { return LoginState(Kind::signedIn); }
    // The last login attempt failed; `message` is the French text to show.
    static LoginState failed(const QString &message) { return LoginState(Kind::failed, message); }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; } // empty unless failed

    bool operator==(const LoginState &) const = default;

private:
    explicit LoginState(Kind kind, const QString &message = {}) : m_kind(kind), m_message(message) {}

    Kind m_kind = Kind::signedOut;
    QString m_message;
};

QString describe(const LoginState &state); // for diagnostics and test output

} // namespace Tessary

Q_DECLARE_METATYPE(Tessary::LoginState)
