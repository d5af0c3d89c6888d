#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace Tessary {

// What differs between builds: backend, browser callback scheme, application
// ID, development flag, software updates. Read once at start from the
// build information (Info.json).
struct BuildChannel {
    QUrl backendURL;
    QString callbackScheme;
    // The freedesktop application ID (reverse DNS): the desktop entry is
    // <applicationId>.desktop.
    QString applicationId;
    bool isDevelopment = true;
    bool updatesEnabled = false;

    bool operator==(const BuildChannel &) const = default;

    // The `service` attribute of the device token's Secret Service item. It
    // has always been the application ID; a new value would lose the token.
    QString secretServiceName() const { return applicationId; }
    // The name the single-instance socket is made from.
    QString instanceSocketName() const { return applicationId; }

    // Keys of the build information.
    static constexpr const char *backendURLKey = "TessaryAppBaseURL";
    static constexpr const char *callbackSchemeKey = "TessaryCallbackScheme";
    static constexpr const char *applicationIdKey = "TessaryApplicationId";
    static constexpr const char *channelKey = "TessaryChannel";
    static constexpr const char *updateFeedKey = "TessaryUpdateFeedURL";

    // Each field from its key; a key counts only when its value is a string
    // (any other JSON type reads as absent, and the default applies). Never fails.
    static BuildChannel current(const QVariantMap &info);
};

} // namespace Tessary
