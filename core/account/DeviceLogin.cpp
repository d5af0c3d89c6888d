/*
 * Builds one browser login attempt and checks the callback that ends it. generate() draws the
 * random verifier and state, and withVerifier() derives the challenge. connectURL() sends
 * challenge and state out; codeFromCallback() yields a code only when the same state comes back.
 * The object must be kept between those two calls, as the verifier is not in the URL.
 */
#include "account/DeviceLogin.h"

#include "account/UrlPath.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <array>

namespace Tessary {

namespace {

constexpr QByteArray::Base64Options base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr qsizetype maxDeviceNameLength = 80;

// The first `count` user-perceived characters (grapheme clusters) of `text`.
QString leadingCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    // The finder starts at position 0, so each step ends one cluster: with count 2, "e", a
    // combining accent, "x", "y" is cut at position 3, after "x". Shorter text runs out of
    // boundaries and is returned whole.
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

QString queryItem(const QString &name, const QString &value)
{
    // Encoding "&" and "=" keeps a device name such as "a&b" inside its own item, as "a%26b".
    return QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
}

} // namespace

DeviceLogin DeviceLogin::withVerifier(const QString &verifier, const QString &state, const QString &callbackScheme)
{
    // Filled by position: all four fields are QString, so a swapped order would still compile.
    return DeviceLogin{verifier, challengeFor(verifier), state, callbackScheme};
}

DeviceLogin DeviceLogin::generate(const QString &callbackScheme)
{
    const QString verifier = randomToken();
    const QString state = randomToken();
    return withVerifier(verifier, state, callbackScheme);
}

QString DeviceLogin::randomToken()
{
    // QRandomGenerator::system() reads the kernel's generator (getrandom(2)).
    std::array<quint32, 8> words{};
    // Eight 32-bit words give the 32 bytes that encode to 43 characters.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toBase64(base64url));
}

QString DeviceLogin::challengeFor(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(base64url));
}

QUrl DeviceLogin::connectURL(const QUrl &appBaseURL, const QString &deviceName) const
{
    QUrl url = appendingPath(appBaseURL, QStringLiteral("connect"));
    const QStringList items{
        queryItem(QStringLiteral("challenge"), challenge),
        queryItem(QStringLiteral("state"), state),
        queryItem(QStringLiteral("device"), leadingCharacters(deviceName, maxDeviceNameLength)),
        queryItem(QStringLiteral("app"), callbackScheme),
    };
    // Replaces any query that appBaseURL brought along.
    url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

std::optional<QString> DeviceLogin::codeFromCallback(const QUrl &url) const
{
    // QUrl keeps schemes and host names in lower case, as both are
    // case-insensitive; the comparisons below are exact on those forms.
    if (url.scheme().isEmpty() || url.scheme() != callbackScheme)
        return std::nullopt;
    if (url.host() != QStringLiteral("auth"))
        return std::nullopt;
    if (!url.hasQuery())
        return std::nullopt;

    // Decoded values are needed because state is held unencoded.
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // With a repeated key, the first value wins.
    const auto first = [&items](const QString &name) -> std::optional<QString> {
        for (const auto &[key, value] : items) {
            if (key == name)
                return value;
        }
        return std::nullopt;
    };
    const auto receivedState = first(QStringLiteral("state"));
    if (!receivedState || *receivedState != state)
        return std::nullopt;
    const auto code = first(QStringLiteral("code"));
    if (!code || code->isEmpty())
        return std::nullopt;
    return code;
}

} // namespace Tessary
