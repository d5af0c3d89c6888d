#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace Tessary {

// One running Tessary per user and build: the first process listens on a
// local socket in the per-user runtime directory (user-only permissions, and
// every peer's user id checked); later processes hand it their callback URLs
// or commands and exit.
//
// Wire format: the client sends one JSON object on one line, the server
// answers {"ok":true} on one line once it has accepted the message, or
// {"ok":false,"error":"<French reason>"} when it does not understand it.
//   {"urls": ["scheme://auth?…", …]}   callback URLs, in order
//   {"command": "toggle" | "cancel" | "quit" | "activate"}
//
// The listening socket lives as long as the instance: a failed accept (no
// descriptor left) is retried a moment later, and only the instance's own
// end removes the socket file. Connections of other users are closed at
// once. Every connection is accepted as it comes and has idleTimeout to send
// its message; at most maximumClients wait at once, and a new one makes the
// oldest silent one go, so a command is served at once whatever number of
// idle connections its own user holds open.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Delivery { Delivered, NoInstance, Failed, Refused };

    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket path for the build identified by `identifier` (its bundle
    // identifier) inside the per-user private runtime directory.
    static QString socketPath(const QString &identifier);

    // Starts listening. A socket file left by a process that is gone is
    // replaced; false when another instance answers on it or listening fails.
    bool listen();
    bool isListening() const { return m_listener >= 0; }
    QString path() const { return m_path; }

    // Sends `message` to the instance listening on `socketPath` and waits for
    // its acknowledgement (blocking, at most `timeout`). A refusal's reason
    // goes to `reason`.
    static Delivery send(const QString &socketPath, const QJsonObject &message,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5), QString *reason = nullptr);
    // `tessary [URL…]`: the URLs in as many messages as their size needs, in
    // order, or "activate" when there are none; stops at the first failure.
    static Delivery forward(const QString &socketPath, const QStringList &urls, QString *reason = nullptr);

    static QJsonObject urlsMessage(const QStringList &urls);
    static QJsonObject commandMessage(const QString &command);
    // The URLs cut into messages of at most maximumMessageSize bytes each.
    // Absent when one URL alone is too long for a message.
    static std::optional<QList<QJsonObject>> urlsMessages(const QStringList &urls);
    // Why the instance refuses `message`, or absent when it understands it.
    static std::optional<QString> refusal(const QJsonObject &message);

    static constexpr qint64 maximumMessageSize = 256 * 1024;
    static constexpr int maximumClients = 128;
    static constexpr std::chrono::milliseconds idleTimeout{2000};

Q_SIGNALS:
    void urlsReceived(const QStringList &urls);
    void commandReceived(const QString &command);

private:
    void acceptConnections();
    void serve(QLocalSocket *socket);
    void readFrom(QLocalSocket *socket);
    // Forgets a connection once it has ended; with `drop`, ends it first.
    void release(QLocalSocket *socket, bool drop);
    void close();

    QString m_path;
    int m_listener = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry = nullptr;
    std::chrono::milliseconds m_backoff;
    QList<QLocalSocket *> m_waiting; // accepted, not yet answered, oldest first
    quint64 m_inode = 0; // of the socket file this instance made
};

} // namespace Tessary
