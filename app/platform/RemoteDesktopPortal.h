#pragma once

#include "delivery/ActiveWindowDelivery.h"
#include "support/SettingsFile.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace Tessary {

// The paste combination on a Wayland session, through the desktop's
// RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop of
// xdg-desktop-portal): one session with the keyboard device, opened on the
// first paste and kept for the life of the process, which sends the keys by
// keysym. The session persists until the user revokes it (persist_mode 2):
// the restore token the portal hands back is kept in the user defaults and
// offered at the next launch, so the desktop asks the user once. Main
// thread only.
class RemoteDesktopPortal : public QObject {
    Q_OBJECT
public:
    static constexpr const char *restoreTokenKey = "remoteDesktopRestoreToken";

    explicit RemoteDesktopPortal(SettingsFile defaults, QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QObject *parent = nullptr);

    // The portal answers on the bus with the RemoteDesktop interface.
    bool available() const;
    // Opens the session unless it is open (the desktop may ask the user);
    // false when the portal refused or is missing.
    QCoro::Task<bool> open();
    // Presses and releases the combination, opening the session first when
    // needed; false when the portal refused or is missing.
    QCoro::Task<bool> send(PasteKeys keys);

private:
    QCoro::Task<bool> openSession();
    // Calls a portal method that answers through a Request object, and
    // returns the results of a successful response.
    QCoro::Task<std::optional<QVariantMap>> request(QString method, QVariantList arguments, QVariantMap options);
    QCoro::Task<bool> keysym(int keysym, bool pressed);

    SettingsFile m_defaults;
    QDBusConnection m_bus;
    QString m_session;
    bool m_opening = false;
    quint64 m_tokens = 0;
};

} // namespace Tessary
