/*
 * Sends a paste combination as key events through the desktop portal over D-Bus, in coroutines
 * that suspend while the desktop or the user answers. A paste first makes sure a session exists;
 * opening one chains three portal calls, each of which gets its real result in a later signal, not
 * in the call's reply. The session path is stored only when the whole chain succeeds, and a stored
 * path is what marks the session as open. Key calls that fail clear it, so the next paste starts
 * the chain again.
 */
#include "platform/RemoteDesktopPortal.h"

#include "platform/DesktopPortal.h"

#include <QCoroDBus>
#include <QCoroSignal>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QRandomGenerator>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <vector>

namespace Tessary {

namespace {

using DesktopPortal::objectPath;
using DesktopPortal::requestInterface;
using DesktopPortal::service;
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

// Device types and persistence of the portal's API.
constexpr uint keyboardDevice = 1;
constexpr uint persistUntilRevoked = 2;
// The user may take a while in the desktop's consent dialog.
constexpr std::chrono::seconds answerWait{60};

// Receives the Response of one Request object.
class Response : public QObject {
    Q_OBJECT
public:
    bool done = false;
    // Nonzero until a signal arrives, so a wait that runs out reads as a refusal in request().
    uint code = 2;
    QVariantMap results;

public Q_SLOTS:
    // The fields are filled before answered() is emitted, because the emission may resume the
    // coroutine that reads them.
    void answer(uint response, const QVariantMap &values)
    {
        done = true;
        code = response;
        results = values;
        Q_EMIT answered();
    }

Q_SIGNALS:
    void answered();
};

} // namespace

RemoteDesktopPortal::RemoteDesktopPortal(SettingsFile defaults, QDBusConnection bus, QObject *parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_bus(std::move(bus))
{
}

bool RemoteDesktopPortal::available() const
{
    // interface() is null without a connection, so both are tested before the name lookup.
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    const QDBusReply<bool> owned = m_bus.interface()->isServiceRegistered(service);
    if (!owned.isValid() || !owned.value())
        return false;
    // The service may lack the RemoteDesktop interface: its version says.
    QDBusMessage get = QDBusMessage::createMethodCall(service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get.setArguments({remoteDesktop, QStringLiteral("version")});
    // Blocks the caller for up to two seconds. A service without the interface replies with an
    // error message, which is how the two cases are told apart.
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Parameters are taken by value because the coroutine outlives the caller's expressions once it
// suspends. The result is empty when the call fails, the reply has no arguments, the answer does
// not come within answerWait, or its code is not 0.
QCoro::Task<std::optional<QVariantMap>> RemoteDesktopPortal::request(QString method, QVariantList arguments,
                                                                    QVariantMap options)
{
    // The object can be destroyed while the coroutine is suspended; self then turns null, whereas
    // `this` would dangle.
    QPointer<RemoteDesktopPortal> self(this);
    // The Request object's path is known before the call, so its answer
    // cannot be missed.
    const QString token = QStringLiteral("tessary%1_%2").arg(QRandomGenerator::global()->generate()).arg(++m_tokens);
    // The portal derives the path from the caller's unique bus name: ":1.42" loses its colon and
    // becomes "1_42", so token "tessary7_1" gives ".../request/1_42/tessary7_1".
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    options.insert(QStringLiteral("handle_token"), token);
    // The map goes in as one last argument, where all three methods called through here expect
    // their options.
    arguments << options;

    Response response;
    // Subscribing has to come before the call: a quick answer would otherwise be emitted with
    // nobody listening.
    m_bus.connect(service, path, requestInterface, QStringLiteral("Response"), &response,
                  SLOT(answer(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, remoteDesktop, method);
    call.setArguments(arguments);
    const QDBusPendingCall pending = m_bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (!self)
        co_return std::nullopt;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        m_bus.disconnect(service, path, requestInterface, QStringLiteral("Response"), &response,
                         SLOT(answer(uint, QVariantMap)));
        co_return std::nullopt;
    }
    // An older portal may name another Request object.
    const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
    if (!handle.isEmpty() && handle != path) {
        m_bus.disconnect(service, path, requestInterface, QStringLiteral("Response"), &response,
                         SLOT(answer(uint, QVariantMap)));
        path = handle;
        m_bus.connect(service, path, requestInterface, QStringLiteral("Response"), &response,
                      SLOT(answer(uint, QVariantMap)));
    }
    // The signal may have come while the reply was awaited. Waiting then would last the full
    // answerWait, since answered() is not emitted twice.
    if (!response.done)
        co_await qCoro(&response, &Response::answered, answerWait);
    m_bus.disconnect(service, path, requestInterface, QStringLiteral("Response"), &response,
                     SLOT(answer(uint, QVariantMap)));
    if (!self || response.code != 0)
        co_return std::nullopt;
    co_return response.results;
}

// CreateSession, SelectDevices and Start must run in this order, the latter two on the handle the
// first returns. Any refusal ends the chain with m_session still empty.
QCoro::Task<bool> RemoteDesktopPortal::openSession()
{
    QPointer<RemoteDesktopPortal> self(this);
    const QString sessionToken = QStringLiteral("tessary%1").arg(QRandomGenerator::global()->generate());
    // Built before each co_await: GCC 12 rejects braced lists inside one.
    const QVariantMap creation{{QStringLiteral("session_handle_token"), sessionToken}};
    const auto created = co_await request(QStringLiteral("CreateSession"), QVariantList(), creation);
    if (!self || !created)
        co_return false;
    const QString session = created->value(QStringLiteral("session_handle")).toString();
    if (session.isEmpty())
        co_return false;

    QVariantMap selection{{QStringLiteral("types"), keyboardDevice},
                          {QStringLiteral("persist_mode"), persistUntilRevoked}};
    // On the first launch nothing is stored and the option is left out.
    const QString stored = m_defaults.value(QString::fromLatin1(restoreTokenKey)).toString();
    if (!stored.isEmpty())
        selection.insert(QStringLiteral("restore_token"), stored);
    const QVariantList sessionOnly{QVariant::fromValue(QDBusObjectPath(session))};
    const auto selected = co_await request(QStringLiteral("SelectDevices"), sessionOnly, selection);
    if (!self || !selected)
        co_return false;
    const QVariantList sessionAndParent{QVariant::fromValue(QDBusObjectPath(session)), QString()};
    const auto started = co_await request(QStringLiteral("Start"), sessionAndParent, QVariantMap());
    if (!self || !started)
        co_return false;
    // Start can succeed without granting the keyboard. The value is a bit mask: 3 & 1 is 1 and
    // passes, 2 & 1 is 0 and fails.
    if ((started->value(QStringLiteral("devices")).toUInt() & keyboardDevice) == 0)
        co_return false;
    // Each start hands out a new token; the old one is spent.
    const QString token = started->value(QStringLiteral("restore_token")).toString();
    if (!token.isEmpty())
        m_defaults.setValue(QString::fromLatin1(restoreTokenKey), token);
    // Set last, so that open() does not take a half-built session for a usable one.
    m_session = session;
    co_return true;
}

// True means the portal accepted the call, not that a window received the key.
QCoro::Task<bool> RemoteDesktopPortal::keysym(int keysym, bool pressed)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, remoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
    call.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), keysym, uint(pressed ? 1 : 0)});
    const QDBusPendingCall pending = m_bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<bool> RemoteDesktopPortal::open()
{
    QPointer<RemoteDesktopPortal> self(this);
    if (!m_session.isEmpty())
        co_return true;
    // A second session request would run beside the pending one, so overlapping callers get false
    // at once instead of queueing.
    if (m_opening)
        co_return false; // an earlier paste is still waiting for the user
    m_opening = true;
    const bool opened = co_await openSession();
    if (!self)
        co_return false;
    // Reset after failure as well as success, otherwise one refusal would block later attempts.
    m_opening = false;
    co_return opened;
}

QCoro::Task<bool> RemoteDesktopPortal::send(PasteKeys keys)
{
    QPointer<RemoteDesktopPortal> self(this);
    if (!co_await open() || !self)
        co_return false;
    std::vector<int> combination;
    switch (keys) {
    case PasteKeys::controlV: combination = {XKB_KEY_Control_L, XKB_KEY_v}; break;
    // With Shift held the letter is a capital, hence the keysym V here and v above.
    case PasteKeys::controlShiftV: combination = {XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_V}; break;
    case PasteKeys::shiftInsert: combination = {XKB_KEY_Shift_L, XKB_KEY_Insert}; break;
    }
    bool sent = true;
    for (int symbol : combination) {
        // The await stands left of && so that the key is sent even after an earlier failure;
        // reversed, short-circuiting would skip it.
        sent = co_await keysym(symbol, true) && sent;
        if (!self)
            co_return false;
    }
    // Released in reverse: Control, Shift, V go down, then V, Shift, Control come up. The loop
    // also runs when a press failed, so that no modifier stays held.
    for (auto symbol = combination.rbegin(); symbol != combination.rend(); ++symbol) {
        sent = co_await keysym(*symbol, false) && sent;
        if (!self)
            co_return false;
    }
    if (!sent)
        m_session.clear(); // closed by the desktop meanwhile: open again next time
    co_return sent;
}

} // namespace Tessary

#include "RemoteDesktopPortal.moc"
