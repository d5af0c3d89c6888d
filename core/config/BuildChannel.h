#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace Tessary {

// What differs between builds: backend, browser callback scheme, secret store
// service, development flag, software updates. Read once at start from the
// information dictionary (Info.json).
struct BuildChannel {
    QUrl backendURL;
    QString callbackScheme;
    QString keychainService;
    bool isDevelopment = true;
    bool updatesEnabled = false;

    bool operator==(const BuildChannel &) const = default;

    // Keys of the information dictionary.
    static constexpr const char *backendURLKey = "TessaryAppBaseURL";
    static constexpr const char *callbackSchemeKey = "TessaryCallbackScheme";
    static constexpr const char *bundleIdentifierKey = "CFBundleIdentifier";
    static constexpr const char *channelKey = "TessaryChannel";
    static constexpr const char *updateFeedKey = "TessaryUpdateFeedURL";

    // Each field from its key; a key counts only when its value is a string
    // (any other JSON type reads as absent, and the default applies). Never fails.
    static BuildChannel current(const QVariantMap &info);
};

} // namespace Tessary
