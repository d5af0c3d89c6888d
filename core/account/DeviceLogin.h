#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace Tessary {

// One browser login attempt (PKCE, method S256): the secret verifier that
// stays on this computer until the code exchange, its challenge, the
// anti-forgery state and the scheme the browser must call back on.
struct DeviceLogin {
    QString verifier;
    QString challenge;
    QString state;
    QString callbackScheme;

    bool operator==(const DeviceLogin &) const = default;

    // An attempt whose challenge is computed from `verifier`.
    static DeviceLogin withVerifier(const QString &verifier, const QString &state, const QString &callbackScheme);
    // A fresh attempt: independent random verifier and state.
    static DeviceLogin generate(const QString &callbackScheme);

    // 32 bytes from the system's cryptographically secure generator, as
    // unpadded base64url: always 43 characters of [A-Za-z0-9_-].
    static QString randomToken();
    // The S256 challenge: unpadded base64url of SHA-256 of the UTF-8 bytes.
    static QString challengeFor(const QString &verifier);

    // <base>/connect?challenge=…&state=…&device=…&app=… (in that order, every
    // value percent-encoded; the device name cut to its first 80 user-perceived
    // characters). The verifier is never part of it.
    QUrl connectURL(const QUrl &appBaseURL, const QString &deviceName) const;

    // The one-time code of a callback <callbackScheme>://auth?state=<state>&code=<code>
    // that belongs to this attempt; absent for any other URL.
    std::optional<QString> codeFromCallback(const QUrl &url) const;
};

} // namespace Tessary
