#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace Tessary {

// The desktop's own global shortcuts, for sessions where no client may grab
// keys (Wayland): the `org.freedesktop.portal.GlobalShortcuts` interface of
// xdg-desktop-portal on the session bus (GNOME 48+, KDE Plasma 6,
// Hyprland…). bind() creates a session and binds one shortcut with a
// preferred trigger; the desktop may ask the user, and its dialog is where
// the keys are changed later. The desktop then reports each press and
// release of the keys it chose (activated, deactivated, with its time stamp
// in milliseconds) and any new choice (triggerChanged). Every call is
// asynchronous; main thread only.
class GlobalShortcutsPortal : public QObject {
    Q_OBJECT
public:
    static const QString service;
    static const QString path;
    static const QString interface;
    // The id of the one shortcut this application binds.
    static const QString dictateId;

    explicit GlobalShortcutsPortal(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Creates the session and binds `dictateId` described as `description`,
    // preferring `trigger` (the XDG shortcut form, "CTRL+ALT+space"). Ends
    // in bound() or unavailable(). Once per instance.
    void bind(const QString &description, const QString &trigger);
    bool isBound() const { return m_bound; }

Q_SIGNALS:
    // The shortcut is bound; `trigger` is the desktop's description of its
    // keys (empty when the user left it without keys).
    void bound(const QString &trigger);
    // No portal, no such interface, or the request refused or failed.
    void unavailable(const QString &reason);
    void activated(quint64 timestamp);
    void deactivated(quint64 timestamp);
    void triggerChanged(const QString &trigger);

private Q_SLOTS:
    void onResponse(const QDBusMessage &message);
    void onActivated(const QDBusMessage &message);
    void onDeactivated(const QDBusMessage &message);
    void onShortcutsChanged(const QDBusMessage &message);

private:
    QString requestPath(const QString &token) const;
    void listenForResponse(const QString &requestPath);
    void createSession();
    void bindShortcuts();
    void fail(const QString &reason);
    bool isOurs(const QDBusMessage &message) const;
    std::optional<QString> dictateTrigger(const QVariant &shortcuts) const;

    QDBusConnection m_bus;
    QString m_description;
    QString m_trigger;
    QString m_pendingRequest; // the Request object whose Response comes next
    QString m_session;        // the session's object path, once created
    bool m_bound = false;
    bool m_failed = false;
};

} // namespace Tessary
