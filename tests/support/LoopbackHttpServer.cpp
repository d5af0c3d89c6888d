/*
 * Collects the bytes of each accepted socket until serve() holds a complete request, then records
 * it and writes the answer. That answer comes from responder when one is set, otherwise from the
 * two queues that enqueue() fills in step. All of this runs in signal handlers, so a client is
 * answered only while this thread's event loop turns. ClosedPort is independent of the server: it
 * reserves a port by binding a socket that never listens.
 */
#include "LoopbackHttpServer.h"

#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TessaryTest {

std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const
{
    std::optional<QByteArray> found;
    for (const auto &[key, value] : headers) {
        if (key == name)
            found = value;
    }
    // A repeated header gives nullopt just like a missing one; headerCount() tells the two apart.
    return headerCount(name) == 1 ? found : std::nullopt;
}

int RecordedRequest::headerCount(const QByteArray &name) const
{
    int count = 0;
    for (const auto &header : headers)
        count += header.first == name ? 1 : 0;
    return count;
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system choose a free port, which baseUrl() reads back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("LoopbackHttpServer: cannot listen on 127.0.0.1");
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the loop drains them until
        // null.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Buffers are keyed by socket address, so an entry must go before a later socket
                // can reuse that address.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Connections still open (a held answer) end before the members they use.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>()) {
        // abort() can emit disconnected(), so the handlers are detached first to keep them from
        // running during teardown.
        socket->disconnect(this);
        socket->abort();
    }
}

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void LoopbackHttpServer::serve(QTcpSocket *socket)
{
    // A request may arrive in several pieces; the entry, created empty on first use, keeps them
    // between calls.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length")
            contentLength = value.toLongLong();
    }
    // The 4 is the length of the blank-line separator: with headerEnd 60 and a 10-byte body, 74
    // bytes are needed before anything is recorded.
    if (buffer.size() < headerEnd + 4 + contentLength)
        return; // the body is still arriving
    request.body = buffer.mid(headerEnd + 4, contentLength);
    buffer.clear();
    m_requests.append(request);

    const bool queued = !responder;
    const CannedResponse response = responder ? responder(request)
        : m_responses.isEmpty()                ? CannedResponse{500, {}}
                                               : m_responses.takeFirst();
    // Taken together with the response above, so the queues stay paired; a responder's answer
    // consumes neither.
    const QList<QPair<QByteArray, QByteArray>> extra = !queued || m_headers.isEmpty()
        ? QList<QPair<QByteArray, QByteArray>>()
        : m_headers.takeFirst();
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Canned\r\n";
    answer += "Content-Type: application/json\r\n";
    for (const auto &[name, value] : response.headers)
        answer += name + ": " + value + "\r\n";
    answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &[name, value] : extra)
        answer += name + ": " + value + "\r\n";
    answer += "Connection: close\r\n\r\n";
    // With a 10-byte body, sentBytes 4 announces 10 bytes but sends 4; -1, 10 or more sends
    // everything.
    const bool whole = response.sentBytes < 0 || response.sentBytes >= response.body.size();
    answer += whole ? response.body : response.body.left(response.sentBytes);
    socket->write(answer);
    // disconnectFromHost() lets pending bytes go out before closing.
    if (whole || response.afterSent == CannedResponse::AfterSent::cut)
        socket->disconnectFromHost();
}

ClosedPort::ClosedPort()
{
    m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding with port 0 makes the system pick one, and getsockname() reads it back; if a step
    // fails, m_port stays 0.
    if (m_descriptor >= 0 && ::bind(m_descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(m_descriptor, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

QUrl ClosedPort::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

} // namespace TessaryTest
