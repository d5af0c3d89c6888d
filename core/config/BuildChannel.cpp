/*
 * Turns the build information into a BuildChannel. Each field is looked up on its own, so one
 * missing or mistyped entry leaves the others unaffected.
 */
#include "config/BuildChannel.h"

#include "config/AppConstants.h"

#include <optional>

namespace Tessary {

namespace {

std::optional<QString> stringValue(const QVariantMap &info, const char *key)
{
    const auto found = info.constFind(QString::fromLatin1(key));
    if (found == info.cend() || found->typeId() != QMetaType::QString)
        return std::nullopt;
    return found->toString();
}

} // namespace

BuildChannel BuildChannel::current(const QVariantMap &info)
{
    BuildChannel channel;

    channel.backendURL = AppConstants::defaultBackendURL();
    // The default stays when the text is empty or fails strict URL parsing.
    if (const auto text = stringValue(info, backendURLKey); text && !text->isEmpty()) {
        const QUrl url(*text, QUrl::StrictMode);
        if (url.isValid())
            channel.backendURL = url;
    }
    channel.callbackScheme = stringValue(info, callbackSchemeKey).value_or(QStringLiteral("tessary-dev"));
    channel.applicationId = stringValue(info, applicationIdKey).value_or(QStringLiteral("ai.zarvik.tessary.dev"));
    // Without a string here isDevelopment stays true; only the exact text "prod" clears it.
    if (const auto channelName = stringValue(info, channelKey))
        channel.isDevelopment = *channelName != QStringLiteral("prod");
    // Only the presence of a string counts; its content is not examined here.
    channel.updatesEnabled = stringValue(info, updateFeedKey).has_value();
    return channel;
}

} // namespace Tessary
