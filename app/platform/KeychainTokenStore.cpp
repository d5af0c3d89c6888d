#include "platform/KeychainTokenStore.h"

#include "account/AccountConstants.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringDecoder>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

namespace Tessary {

namespace {

// Items of this schema are matched on their two attributes only, so an item
// written by another tool with the same service and account is the same item.
const SecretSchema *tokenSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "ai.zarvik.tessary.DeviceToken";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = SecretSchemaAttribute{"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = SecretSchemaAttribute{"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}


// A cancellable that a watchdog thread cancels once `limit` has passed, so a
// synchronous libsecret call cannot block longer than that (an unanswered
// D-Bus call, a Secret Service being started, an unlock prompt nobody sees).
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : m_cancellable(g_cancellable_new())
        , m_watchdog([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_finished.wait_for(lock, limit, [this] { return m_done; }))
                g_cancellable_cancel(m_cancellable);
        })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_one();
        m_watchdog.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    GCancellable *m_cancellable;
    std::thread m_watchdog;
};

// The item's identifying attributes, for the calls taking a GHashTable.
class Attributes {
public:
    Attributes(const QString &service, const QString &account)
        : m_service(service.toUtf8()), m_account(account.toUtf8()), m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(m_table, const_cast<char *>("service"), m_service.data());
        g_hash_table_insert(m_table, const_cast<char *>("account"), m_account.data());
    }
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    GHashTable *table() const { return m_table; }

private:
    QByteArray m_service;
    QByteArray m_account;
    GHashTable *m_table;
};

// Without a session bus address GLib would try to autolaunch a bus (spawning
// dbus-launch); with none to reach there is no Secret Service either.
bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Whether the Secret Service answers at all. libsecret keeps the service
// object once it has it, so after the first success this costs no call.
bool secretServiceReachable()
{
    if (!sessionBusConfigured())
        return false;
    const Deadline deadline(KeychainTokenStore::reachTimeout);
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
    g_clear_error(&error);
    if (!service)
        return false;
    g_object_unref(service);
    return true;
}

} // namespace

KeychainTokenStore::KeychainTokenStore(QString service)
    : m_service(std::move(service)), m_account(AccountConstants::Keychain::account)
{
}

std::optional<QString> KeychainTokenStore::load() const
{
    if (!secretServiceReachable())
        return std::nullopt;
    const Attributes attributes(m_service, m_account);
    const Deadline deadline(operationTimeout);
    GError *error = nullptr;
    SecretValue *value =
        secret_password_lookupv_binary_sync(tokenSchema(), attributes.table(), deadline.cancellable(), &error);
    g_clear_error(&error);
    if (!value)
        return std::nullopt;

    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // Exactly the stored bytes: a leading byte order mark is kept, and bytes
    // that are not UTF-8 make the token unreadable.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString token = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    const bool valid = !decoder.hasError();
    secret_value_unref(value);
    if (!valid)
        return std::nullopt;
    return token;
}

void KeychainTokenStore::save(const QString &token)
{
    if (!secretServiceReachable())
        return;
    const Attributes attributes(m_service, m_account);
    GError *error = nullptr;
    {
        const Deadline deadline(operationTimeout);
        secret_password_clearv_sync(tokenSchema(), attributes.table(), deadline.cancellable(), &error);
        g_clear_error(&error);
    }
    const QByteArray bytes = token.toUtf8();
    const QByteArray label = QStringLiteral("Tessary (%1)").arg(m_service).toUtf8();
    SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    {
        const Deadline deadline(operationTimeout);
        secret_password_storev_binary_sync(tokenSchema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                           label.constData(), value, deadline.cancellable(), &error);
        g_clear_error(&error);
    }
    secret_value_unref(value);
}

void KeychainTokenStore::deleteToken()
{
    if (!secretServiceReachable())
        return;
    const Attributes attributes(m_service, m_account);
    const Deadline deadline(operationTimeout);
    GError *error = nullptr;
    secret_password_clearv_sync(tokenSchema(), attributes.table(), deadline.cancellable(), &error);
    g_clear_error(&error);
}

} // namespace Tessary
