/*
 * Lets a later launch hand URLs or a command to the instance already running, as one line of JSON
 * over a Unix socket answered by one line. The sending side, forward() on top of send(), blocks
 * until the reply or a timeout. The receiving side runs on the event loop once listen() has
 * succeeded: acceptConnections() takes each connection, serve() watches it, and readFrom() checks
 * the message, replies and emits the signal. m_waiting holds the connections that have not yet
 * sent a whole line.
 */
#include "shell/SingleInstance.h"

#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Tessary {

namespace {

const QString urlsKey = QStringLiteral("urls");
const QString commandKey = QStringLiteral("command");

// The commands an instance carries out.
const std::array knownCommands{
    QStringLiteral("toggle"),
    QStringLiteral("cancel"),
    QStringLiteral("quit"),
    QStringLiteral("activate"),
};

constexpr std::chrono::milliseconds firstBackoff{50};
constexpr std::chrono::milliseconds longestBackoff{1000};

// The user id of the process at the other end of a connected local socket,
// or -1 when the system does not say.
long peerUserId(int fd)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    // A shorter answer would leave the zeroed uid in place, which reads as root, so it counts as
    // unknown.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return -1;
    return long(credentials.uid);
}

QByteArray compact(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

quint64 inodeOf(const QString &path)
{
    // lstat() looks at the path itself, not at a link's target. 0 stands for no file, and close()
    // then removes nothing.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
    , m_retry(new QTimer(this))
    , m_backoff(firstBackoff)
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] {
        // close() may have run during the wait: the notifier is then null, and acceptConnections()
        // returns at once because m_listener is -1.
        if (m_notifier)
            m_notifier->setEnabled(true);
        acceptConnections();
    });
}

SingleInstance::~SingleInstance()
{
    close();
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
    if (m_path.isEmpty() || isListening())
        return false;
    // Someone answering means another instance runs.
    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (probe.waitForConnected(1000)) {
        // Nothing was sent, so the running instance only sees a disconnection and releases the
        // socket.
        probe.abort();
        return false;
    }

    // Bound under a private name, made user-only, then renamed over the path
    // (replacing a leftover of a process that ended without removing it).
    const QByteArray final = QFile::encodeName(m_path);
    // The process id keeps two launches at the same moment from binding the same temporary file.
    const QByteArray fresh = final + '.' + QByteArray::number(::getpid()) + ".new";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs a terminating null: with the 108 bytes Linux gives sun_path, 107 fit and 108
    // are refused.
    if (size_t(fresh.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, fresh.constData(), size_t(fresh.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    ::unlink(fresh.constData());
    // The rename comes last, so the socket that appears at the public path is already restricted
    // to the user and listening. Renamed earlier, it could be reached with wider permissions or
    // refuse a client.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::chmod(fresh.constData(), 0600) != 0 || ::listen(fd, 4 * maximumClients) != 0
        || ::rename(fresh.constData(), final.constData()) != 0) {
        ::unlink(fresh.constData());
        ::close(fd);
        return false;
    }
    m_listener = fd;
    // Renaming keeps the inode, so this number identifies the file made here when close() decides
    // whether to remove it.
    m_inode = inodeOf(m_path);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::close()
{
    if (m_listener < 0)
        return;
    // The notifier goes before its descriptor, whose number the system may give to another file
    // once closed.
    delete std::exchange(m_notifier, nullptr);
    ::close(std::exchange(m_listener, -1));
    // Only the file this instance made: another may have replaced it since.
    if (m_inode && inodeOf(m_path) == m_inode)
        ::unlink(QFile::encodeName(m_path).constData());
}

SingleInstance::Delivery SingleInstance::send(const QString &socketPath, const QJsonObject &message,
                                              std::chrono::milliseconds timeout, QString *reason)
{
    if (socketPath.isEmpty())
        return Delivery::NoInstance;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(timeout.count()))) {
        const auto error = socket.error();
        // A refused connection is what a socket file left by an ended process gives. Other errors,
        // a timeout included, do not prove that nobody is there.
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return Delivery::NoInstance;
        return Delivery::Failed;
    }
    socket.write(compact(message) + '\n');
    if (!socket.waitForBytesWritten(int(timeout.count())))
        return Delivery::Failed;
    // The timeout applies to each wait, not to the whole exchange, so a reply that comes in pieces
    // may take longer.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(timeout.count())))
            return Delivery::Failed;
    }
    const QJsonObject reply = QJsonDocument::fromJson(socket.readLine()).object();
    socket.disconnectFromServer();
    if (reply.value(QStringLiteral("ok")) == QJsonValue(true))
        return Delivery::Delivered;
    const QJsonValue error = reply.value(QStringLiteral("error"));
    if (!error.isString())
        return Delivery::Failed;
    if (reason)
        *reason = error.toString();
    return Delivery::Refused;
}

SingleInstance::Delivery SingleInstance::forward(const QString &socketPath, const QStringList &urls, QString *reason)
{
    if (urls.isEmpty())
        return send(socketPath, commandMessage(QStringLiteral("activate")), std::chrono::seconds(5), reason);
    // All batches are built before the first is sent, so one URL that is too long refuses the list
    // with nothing delivered.
    const std::optional<QList<QJsonObject>> messages = urlsMessages(urls);
    if (!messages) {
        if (reason)
            *reason = tr("une adresse est trop longue pour être transmise.");
        return Delivery::Refused;
    }
    // Stops at the first failure; the batches before it have already been delivered.
    for (const QJsonObject &message : *messages) {
        const Delivery delivery = send(socketPath, message, std::chrono::seconds(5), reason);
        if (delivery != Delivery::Delivered)
            return delivery;
    }
    return Delivery::Delivered;
}

QJsonObject SingleInstance::urlsMessage(const QStringList &urls)
{
    return {{urlsKey, QJsonArray::fromStringList(urls)}};
}

QJsonObject SingleInstance::commandMessage(const QString &command)
{
    return {{commandKey, command}};
}

std::optional<QList<QJsonObject>> SingleInstance::urlsMessages(const QStringList &urls)
{
    // A message is its line: {"urls":[…]} and the newline, the URLs encoded
    // as JSON strings and separated by commas.
    const qint64 frame = compact(urlsMessage({})).size() + 1;
    QList<QJsonObject> messages;
    QStringList batch;
    qint64 size = frame;
    for (const QString &url : urls) {
        // The cost of one URL with its quotes and escapes. The frame is 12 bytes, so a:b gives 17
        // - 12 = 5; a second a:b adds a comma and 5 more, for a line of 23.
        const qint64 encoded = compact(urlsMessage({url})).size() + 1 - frame;
        if (frame + encoded > maximumMessageSize)
            return std::nullopt;
        if (!batch.isEmpty() && size + 1 + encoded > maximumMessageSize) {
            messages << urlsMessage(batch);
            batch.clear();
            size = frame;
        }
        size += (batch.isEmpty() ? 0 : 1) + encoded;
        batch << url;
    }
    if (!batch.isEmpty())
        messages << urlsMessage(batch);
    return messages;
}

std::optional<QString> SingleInstance::refusal(const QJsonObject &message)
{
    const bool hasUrls = message.contains(urlsKey), hasCommand = message.contains(commandKey);
    // Text that is not a JSON object arrives here as an empty object and is refused too.
    if (message.size() != 1 || hasUrls == hasCommand)
        return tr("message incompris.");
    if (hasUrls) {
        const QJsonValue urls = message.value(urlsKey);
        const QJsonArray list = urls.toArray();
        // True for an empty list as well, hence the separate isEmpty() test below.
        const bool strings = std::all_of(list.begin(), list.end(), [](const QJsonValue &url) { return url.isString(); });
        if (!urls.isArray() || list.isEmpty() || !strings)
            return tr("« urls » doit être une liste d’adresses.");
        return std::nullopt;
    }
    const QJsonValue command = message.value(commandKey);
    if (!command.isString())
        return tr("« command » doit être le nom d’une commande.");
    if (std::find(knownCommands.begin(), knownCommands.end(), command.toString()) == knownCommands.end())
        return tr("commande inconnue : %1.").arg(command.toString());
    return std::nullopt;
}

void SingleInstance::acceptConnections()
{
    // m_listener is read again each time, because serve() can emit a signal whose receiver closes
    // this instance.
    while (m_listener >= 0) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // Out of descriptors or memory: the socket stays, and accepting
            // resumes a moment later.
            m_notifier->setEnabled(false);
            // The pending connection keeps the listener readable, so an enabled notifier would
            // fire without pause until the timer ends.
            m_retry->start(m_backoff);
            // Failures in a row wait 50, 100, 200, 400, 800, then 1000 ms each time.
            m_backoff = std::min(m_backoff * 2, longestBackoff);
            return;
        }
        m_backoff = firstBackoff;
        if (peerUserId(fd) != long(::getuid())) {
            ::close(fd);
            continue;
        }
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        // The oldest silent connection makes room: it has had the longest
        // to speak, and a real client speaks at once.
        if (m_waiting.size() >= maximumClients)
            release(m_waiting.constFirst(), true);
        // Listed before serve(), which may answer at once and take the socket out of the list
        // again.
        m_waiting.append(socket);
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { release(socket, false); },
            Qt::SingleShotConnection);
    // A client that says nothing, or too slowly, is let go.
    QTimer::singleShot(idleTimeout, socket, [socket] { socket->abort(); });
    // One byte over the limit lets readFrom() see that a message is too long; at the limit itself,
    // its size test could not become true.
    socket->setReadBufferSize(maximumMessageSize + 1);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    if (socket->bytesAvailable() > 0)
        readFrom(socket);
}

void SingleInstance::release(QLocalSocket *socket, bool drop)
{
    m_waiting.removeOne(socket);
    if (drop) {
        // Disconnected first, so that abort() does not call release() again for the same socket.
        socket->disconnect(this);
        socket->abort();
    }
    // Deleted later, since this can run inside one of the socket's own signals.
    socket->deleteLater();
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
    // An answered connection no longer counts against maximumClients; its disconnection still
    // leads to release(), which deletes it.
    m_waiting.removeOne(socket);
    const QJsonObject message = QJsonDocument::fromJson(line).object();
    const std::optional<QString> refused = refusal(message);

    const QJsonObject reply = refused ? QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), *refused}}
                                      : QJsonObject{{QStringLiteral("ok"), true}};
    // The reply leaves before the signal is emitted, so a slow receiver does not keep the sender
    // waiting. "ok" therefore means accepted, not carried out.
    socket->write(compact(reply) + '\n');
    socket->flush();
    socket->disconnectFromServer();
    if (refused)
        return;
    if (message.contains(urlsKey))
        Q_EMIT urlsReceived(message.value(urlsKey).toVariant().toStringList());
    else
        Q_EMIT commandReceived(message.value(commandKey).toString());
}

} // namespace Tessary
