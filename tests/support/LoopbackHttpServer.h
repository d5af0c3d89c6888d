#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <optional>

namespace TessaryTest {

// One request as it arrived on the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query, as sent
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, in order
    QByteArray body;

    // The value of the only header `name` (lower case); absent when missing.
    std::optional<QByteArray> header(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
};

struct CannedResponse {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers = {}; // besides Content-Type/Length and Connection
    // When set, only that many bytes of the body are sent (Content-Length
    // still announces it whole), then the connection is cut, or held open
    // with nothing more sent: a transfer broken or stalled half-way.
    qsizetype sentBytes = -1;
    enum class AfterSent { cut, hold } afterSent = AfterSent::cut;
};

// A minimal HTTP/1.1 server on 127.0.0.1 and a free port, running on the
// thread that created it (tests drive it with their own event loop). Every
// request is recorded and answered with the next queued response (500 with an
// empty body once the queue is empty), then the connection is closed.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // http://127.0.0.1:<port>
    QUrl baseUrl() const;
    void enqueue(CannedResponse response) { enqueue(std::move(response), {}); }
    // With extra header lines (a redirect's Location, …).
    void enqueue(CannedResponse response, QList<QPair<QByteArray, QByteArray>> headers)
    {
        m_responses.append(std::move(response));
        m_headers.append(std::move(headers));
    }
    const QList<RecordedRequest> &requests() const { return m_requests; }
    // When set, answers every request in place of the queue (a backend whose
    // answer depends on the request, such as a redirect carrying its state).
    std::function<CannedResponse(const RecordedRequest &)> responder;

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<CannedResponse> m_responses;
    QList<QList<QPair<QByteArray, QByteArray>>> m_headers; // one entry per queued response
    QList<RecordedRequest> m_requests;
};

// A loopback port on which nothing listens, kept so while this lives: the
// port is held bound but not listening, and without SO_REUSEADDR, so a
// connection to it is refused and no other socket can be given it (a port
// merely free a moment ago could be taken by the next socket that binds).
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    quint16 port() const { return m_port; }
    // http://127.0.0.1:<port>
    QUrl url() const;

private:
    int m_descriptor = -1;
    quint16 m_port = 0;
};

} // namespace TessaryTest
