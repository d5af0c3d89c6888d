#include "shell/SingleInstance.h"

#include "support/Paths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QRegularExpression>

#include <sys/socket.h>
#include <unistd.h>

namespace Tessary {

namespace {

// The user id of the process at the other end of a connected local socket,
// or -1 when the system does not say.
long peerUserId(const QLocalSocket *socket)
{
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return -1;
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return -1;
    return long(credentials.uid);
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

QString SingleInstance::socketPath(const QString &identifier)
{
    QString name = identifier;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (name.isEmpty())
        name = QStringLiteral("tessary");
    const QString directory = Paths::privateTempDirectory();
    if (directory.isEmpty())
        return {};
    return QDir(directory).filePath(name + QStringLiteral(".instance"));
}

bool SingleInstance::listen()
{
    if (m_path.isEmpty())
        return false;
    // Someone answering means another instance runs. (Listening with
    // restricted permissions renames the new socket over the path, so the
    // check must come first.)
    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (probe.waitForConnected(1000)) {
        probe.abort();
        return false;
    }
    if (m_server.listen(m_path))
        return true;
    if (m_server.serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // A leftover of a process that ended without removing it.
    QLocalServer::removeServer(m_path);
    return m_server.listen(m_path);
}

SingleInstance::Delivery SingleInstance::send(const QString &socketPath, const QJsonObject &message,
                                              std::chrono::milliseconds timeout)
{
    if (socketPath.isEmpty())
        return Delivery::NoInstance;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(timeout.count()))) {
        const auto error = socket.error();
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return Delivery::NoInstance;
        return Delivery::Failed;
    }
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(int(timeout.count())))
        return Delivery::Failed;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(timeout.count())))
            return Delivery::Failed;
    }
    const QJsonDocument reply = QJsonDocument::fromJson(socket.readLine());
    socket.disconnectFromServer();
    return reply.object().value(QStringLiteral("ok")).toBool() ? Delivery::Delivered : Delivery::Failed;
}

QJsonObject SingleInstance::urlsMessage(const QStringList &urls)
{
    return {{QStringLiteral("urls"), QJsonArray::fromStringList(urls)}};
}

QJsonObject SingleInstance::commandMessage(const QString &command)
{
    return {{QStringLiteral("command"), command}};
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (peerUserId(socket) != long(::getuid())) {
            socket->abort();
            continue;
        }
        socket->setReadBufferSize(maximumMessageSize + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maximumMessageSize)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(maximumMessageSize + 1);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const QJsonObject message = QJsonDocument::fromJson(line).object();

    QStringList urls;
    for (const QJsonValue &value : message.value(QStringLiteral("urls")).toArray()) {
        if (value.isString())
            urls << value.toString();
    }
    const QString command = message.value(QStringLiteral("command")).toString();
    const bool understood = message.contains(QStringLiteral("urls")) || !command.isEmpty();

    socket->write(understood ? "{\"ok\":true}\n" : "{\"ok\":false}\n");
    socket->flush();
    socket->disconnectFromServer();

    if (!urls.isEmpty())
        emit urlsReceived(urls);
    if (!command.isEmpty())
        emit commandReceived(command);
}

} // namespace Tessary
