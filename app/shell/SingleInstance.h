#pragma once

#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

namespace Tessary {

// One running Tessary per user and build: the first process listens on a
// local socket in the per-user runtime directory (user-only permissions, and
// every peer's user id checked); later processes hand it their callback URLs
// or commands and exit.
//
// Wire format: the client sends one JSON object on one line, the server
// answers {"ok":true} on one line once it has accepted the message.
//   {"urls": ["scheme://auth?…", …]}   callback URLs, in order
//   {"command": "toggle" | "cancel" | "quit" | "activate"}
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Delivery { Delivered, NoInstance, Failed };

    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket path for the build identified by `identifier` (its bundle
    // identifier) inside the per-user private runtime directory.
    static QString socketPath(const QString &identifier);

    // Starts listening. A socket file left by a process that is gone is
    // replaced; false when another instance answers on it or listening fails.
    bool listen();
    bool isListening() const { return m_server.isListening(); }
    QString path() const { return m_path; }

    // Sends `message` to the instance listening on `socketPath` and waits for
    // its acknowledgement (blocking, at most `timeout`).
    static Delivery send(const QString &socketPath, const QJsonObject &message,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

    static QJsonObject urlsMessage(const QStringList &urls);
    static QJsonObject commandMessage(const QString &command);

    static constexpr qint64 maximumMessageSize = 256 * 1024;

signals:
    void urlsReceived(const QStringList &urls);
    void commandReceived(const QString &command);

private:
    void acceptConnections();
    void readFrom(class QLocalSocket *socket);

    QString m_path;
    QLocalServer m_server;
};

} // namespace Tessary
