/*
 * Binds one global shortcut through the desktop portal as a chain of asynchronous D-Bus steps.
 * bind() asks for the interface's version, subscribes to the shortcut signals and creates a
 * session; the first Response supplies the session's path and starts the binding, and the second
 * ends in bound(). Only one request is pending at a time, and m_session being empty or not tells
 * which answer has come. Errors along the chain go to fail(), which reports the first one only.
 * Key signals are ignored until the binding is confirmed.
 */
#include "platform/GlobalShortcutsPortal.h"

#include "platform/DesktopPortal.h"
#include "preferences/Shortcut.h"
#include "support/ApplicationLog.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QList>
#include <QUuid>

namespace Tessary {

namespace {

using DesktopPortal::requestInterface;

// One entry of the a(sa{sv}) lists the interface takes and returns.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the fields in the order of the signature (sa{sv}): the id, then the properties. The
// reader below must keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// A fresh token for a request or session path (letters, digits, "_").
QString token()
{
    // Id128 gives 32 hexadecimal digits with no braces or hyphens, which a D-Bus path element
    // cannot contain.
    return QStringLiteral("tessary_") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

} // namespace Tessary

// The macro has to stand at global scope, which is why the namespace is closed and reopened around
// it. QVariant::fromValue() and the registration below depend on it.
Q_DECLARE_METATYPE(Tessary::PortalShortcut)

namespace Tessary {

// The constants copied here are inline variables defined earlier in this translation unit, so they
// are initialised first.
const QString GlobalShortcutsPortal::service = DesktopPortal::service;
const QString GlobalShortcutsPortal::path = DesktopPortal::objectPath;
const QString GlobalShortcutsPortal::interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString GlobalShortcutsPortal::dictateId = QStringLiteral("dictate");

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
    qDBusRegisterMetaType<PortalShortcut>();
    // The list needs its own registration: it is the list, not the single entry, that
    // bindShortcuts() puts in a message.
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

void GlobalShortcutsPortal::bind(const QString &description, const QString &trigger)
{
    m_description = description;
    m_trigger = trigger;
    // unavailable() is emitted here before bind() returns, so callers must connect to the signals
    // first.
    if (!m_bus.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    // The interface's version property answers only where the interface exists.
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    // The watcher is a child of this object, so its callback cannot run once the object is gone.
    // It is freed with deleteLater() because it is still emitting at that point.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (call->isError()) {
            fail(call->error().message());
            return;
        }
        // Subscribed before the session exists, so no signal of it can be missed. The chain stops
        // at the first failed connection, and one failure is enough to give up.
        const bool connected = m_bus.connect(service, path, interface, QStringLiteral("Activated"), this,
                                             SLOT(onActivated(QDBusMessage)))
            && m_bus.connect(service, path, interface, QStringLiteral("Deactivated"), this,
                             SLOT(onDeactivated(QDBusMessage)))
            && m_bus.connect(service, path, interface, QStringLiteral("ShortcutsChanged"), this,
                             SLOT(onShortcutsChanged(QDBusMessage)));
        if (!connected) {
            fail(m_bus.lastError().message());
            return;
        }
        createSession();
    });
}

QString GlobalShortcutsPortal::requestPath(const QString &requestToken) const
{
    // The portal names a request after the caller's unique bus name.
    QString sender = m_bus.baseService().mid(1);
    // A unique name such as :1.42 loses its colon and becomes 1_42, which gives
    // /org/freedesktop/portal/desktop/request/1_42/ followed by the token. The result must match
    // the portal's own path exactly, or onResponse() never sees the answer.
    sender.replace(u'.', u'_');
    return path + QStringLiteral("/request/") + sender + u'/' + requestToken;
}

void GlobalShortcutsPortal::listenForResponse(const QString &request)
{
    // Listened to before the call, so an immediate answer is not missed.
    m_pendingRequest = request;
    m_bus.connect(service, request, requestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(QDBusMessage)));
}

void GlobalShortcutsPortal::createSession()
{
    const QString requestToken = token();
    listenForResponse(requestPath(requestToken));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CreateSession"));
    // Two separate tokens: the first names the request whose Response is awaited, the second the
    // session.
    call << QVariantMap{{QStringLiteral("handle_token"), requestToken},
                        {QStringLiteral("session_handle_token"), token()}};
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *reply) {
        reply->deleteLater();
        // A successful reply needs no action, since the outcome arrives through the Response
        // signal.
        if (reply->isError())
            fail(reply->error().message());
    });
}

void GlobalShortcutsPortal::bindShortcuts()
{
    const QString requestToken = token();
    listenForResponse(requestPath(requestToken));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("BindShortcuts"));
    const QList<PortalShortcut> shortcuts{
        {dictateId,
         {{QStringLiteral("description"), m_description}, {QStringLiteral("preferred_trigger"), m_trigger}}}};
    // The session path is wrapped so that it travels as a D-Bus object path rather than as a
    // string.
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), requestToken}};
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *reply) {
        reply->deleteLater();
        if (reply->isError())
            fail(reply->error().message());
    });
}

void GlobalShortcutsPortal::onResponse(const QDBusMessage &message)
{
    // Drops answers to any request but the pending one, answers too short to read, and whatever
    // comes after a failure.
    if (message.path() != m_pendingRequest || message.arguments().size() < 2 || m_failed)
        return;
    // Must precede the clear(), which loses the path, and bindShortcuts(), which stores the next
    // request's path in the same field.
    m_bus.disconnect(service, m_pendingRequest, requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(QDBusMessage)));
    m_pendingRequest.clear();
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    if (response != 0) {
        fail(response == 1 ? QStringLiteral("refused") : QStringLiteral("failed"));
        return;
    }
    if (m_session.isEmpty()) {
        // "session_handle" is a string in the documentation, an object path in some portals.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
        if (m_session.isEmpty()) {
            fail(QStringLiteral("no session"));
            return;
        }
        // Sends the second request. Its answer comes back to this same slot, where m_session is
        // now set and the code below runs.
        bindShortcuts();
        return;
    }
    // An empty trigger is still a value and counts as bound without keys; only nullopt is a
    // failure.
    const std::optional<QString> trigger = dictateTrigger(results.value(QStringLiteral("shortcuts")));
    if (!trigger) {
        fail(QStringLiteral("not bound"));
        return;
    }
    // Set before the signal, so a slot that calls isBound() gets true and key signals are accepted
    // from here on.
    m_bound = true;
    Q_EMIT bound(*trigger);
}

bool GlobalShortcutsPortal::isOurs(const QDBusMessage &message) const
{
    const QList<QVariant> arguments = message.arguments();
    // The first argument names the session, which rules out other sessions' signals. The size test
    // also lets onShortcutsChanged() read argument 1 without a check of its own.
    return m_bound && arguments.size() >= 2 && arguments.at(0).value<QDBusObjectPath>().path() == m_session;
}

void GlobalShortcutsPortal::onActivated(const QDBusMessage &message)
{
    // The arguments are the session, the shortcut's id and the time stamp, hence at least three.
    if (isOurs(message) && message.arguments().size() >= 3 && message.arguments().at(1).toString() == dictateId)
        Q_EMIT activated(message.arguments().at(2).toULongLong());
}

void GlobalShortcutsPortal::onDeactivated(const QDBusMessage &message)
{
    if (isOurs(message) && message.arguments().size() >= 3 && message.arguments().at(1).toString() == dictateId)
        Q_EMIT deactivated(message.arguments().at(2).toULongLong());
}

void GlobalShortcutsPortal::onShortcutsChanged(const QDBusMessage &message)
{
    if (!isOurs(message))
        return;
    // Without a usable description nothing is emitted, and the last trigger reported stands.
    if (const std::optional<QString> trigger = dictateTrigger(message.arguments().at(1)))
        Q_EMIT triggerChanged(*trigger);
}

// Gives nullopt when the value is not a D-Bus argument, when no entry has our id, or when the
// description is too long. An entry without a description gives an empty string instead.
std::optional<QString> GlobalShortcutsPortal::dictateTrigger(const QVariant &shortcuts) const
{
    if (!shortcuts.canConvert<QDBusArgument>())
        return std::nullopt;
    const QList<PortalShortcut> list = qdbus_cast<QList<PortalShortcut>>(shortcuts.value<QDBusArgument>());
    for (const PortalShortcut &shortcut : list) {
        if (shortcut.id != dictateId)
            continue;
        const QString words = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        // Far longer than any keys' description: refused before anything is
        // made of it (the menu, the settings and the overlay would show it).
        if (words.size() > Shortcut::longestPortableText) {
            ApplicationLog::record(ApplicationLog::shortcutArea,
                                   QStringLiteral("portail : description des touches refusée (%1 caractères)")
                                       .arg(words.size()));
            return std::nullopt;
        }
        return words;
    }
    return std::nullopt;
}

void GlobalShortcutsPortal::fail(const QString &reason)
{
    if (m_failed)
        return;
    // The flag is set and the pending request dropped before the signal, so slots find the final
    // state and a late Response is ignored.
    m_failed = true;
    if (!m_pendingRequest.isEmpty()) {
        m_bus.disconnect(service, m_pendingRequest, requestInterface, QStringLiteral("Response"), this,
                         SLOT(onResponse(QDBusMessage)));
        m_pendingRequest.clear();
    }
    Q_EMIT unavailable(reason);
}

} // namespace Tessary
