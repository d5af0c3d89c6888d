#include "server/GuardedHttpServer.h"

#include "http/HeaderText.h"
#include "http/SocketIo.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tessary::Server {

using Http::Clock;
using Http::lowered;
using Http::waitFor;

namespace {

// Set by the pool on the accepting thread while it asks the library's task
// for its socket: process_and_close_socket() then only hands the socket over.
thread_local int *handingOver = nullptr;

// Who a connection comes from, for the cap on connections per client: the
// IPv4 address (an IPv4-mapped IPv6 one as such), or an IPv6 address's /64,
// which a single host commonly holds whole. On the loopback network every
// local user shares the address, so there the user is part of who it is: one
// local account cannot take the owner's share. Empty when unreadable.
std::string clientOf(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return {};
    std::string client;
    bool loopback = false;
    if (storage.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&storage);
        client.assign(reinterpret_cast<const char *>(&in->sin_addr), 4);
        loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    } else if (storage.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&storage);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            client.assign(reinterpret_cast<const char *>(&in6->sin6_addr) + 12, 4);
            loopback = in6->sin6_addr.s6_addr[12] == 127;
        } else {
            client.assign(reinterpret_cast<const char *>(&in6->sin6_addr), 8);
            loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
        }
    }
    if (loopback)
        if (const std::optional<uid_t> user = Http::loopbackPeerUser(fd))
            client += "uid " + std::to_string(*user);
    return client;
}

bool sendAll(int fd, const char *data, size_t size, Clock::time_point deadline)
{
    size_t done = 0;
    while (done < size) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return false;
        done += size_t(n);
    }
    return true;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Service Unavailable";
    }
}

const char *errorCode(int status)
{
    switch (status) {
    case 400: return "bad_framing";
    case 408: return "request_too_slow";
    case 413: return "body_too_large";
    case 414: return "request_line_too_long";
    case 415: return "encoded_body";
    case 431: return "headers_too_large";
    case 501: return "unsupported_transfer_coding";
    default: return "busy";
    }
}

std::string errorBody(int status) { return std::string("{\"error\":\"") + errorCode(status) + "\"}"; }

// A complete answer written straight to the socket, for refusals made while
// the library is still reading the request.
void sendBareAnswer(int fd, int status, std::chrono::milliseconds within)
{
    const std::string body = errorBody(status);
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status)
                               + "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: "
                               + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    sendAll(fd, answer.data(), answer.size(), Clock::now() + within);
}

// One accepted connection as the library reads it: every byte it takes is
// counted against the limits (head, then body) and the request's deadline.
// A refusal is answered at once on the socket; whatever the library writes
// afterwards is dropped.
class GuardedStream final : public httplib::Stream {
public:
    GuardedStream(int fd, const GuardedHttpServer::Limits &limits, Clock::time_point accepted)
        : m_fd(fd), m_limits(limits), m_headDeadline(accepted + std::min(limits.headTime, limits.requestTime))
        , m_requestDeadline(accepted + limits.requestTime)
    {
    }

    bool refused() const { return m_refusal != 0; }

    bool is_readable() const override
    {
        return !refused() && (m_start < m_end || waitFor(m_fd, POLLIN, readDeadline()));
    }
    bool is_writable() const override { return refused() || waitFor(m_fd, POLLOUT, writeDeadline()); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (refused())
            return -1;
        if (m_start == m_end) {
            if (!waitFor(m_fd, POLLIN, readDeadline())) {
                refuse(408);
                return -1;
            }
            const ssize_t n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            if (n <= 0)
                return n;
            m_start = 0;
            m_end = size_t(n);
        }
        size_t n = std::min(size, m_end - m_start);
        if (m_inHead) {
            n = countHead(n);
            if (n == 0)
                return -1;
        } else {
            m_bodySeen += n;
            // The body's bytes as sent, framing included; a little room for
            // chunk sizes and trailers.
            if (m_bodySeen > m_limits.bodyBytes + m_limits.headBytes) {
                refuse(413);
                return -1;
            }
        }
        std::memcpy(ptr, m_buffer + m_start, n);
        m_start += n;
        return ssize_t(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (refused())
            return ssize_t(size);
        return sendAll(m_fd, ptr, size, writeDeadline()) ? ssize_t(size) : -1;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { Http::socketAddress(m_fd, true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { Http::socketAddress(m_fd, false, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    // Takes up to `n` buffered bytes of the head, stopping after its blank
    // line; 0 when the head broke a limit (then refused).
    size_t countHead(size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const char c = m_buffer[m_start + i];
            if (++m_headSeen > m_limits.headBytes) {
                refuse(431);
                return 0;
            }
            if (c == '\n') {
                if (!m_lineHasText && m_lines > 0) {
                    m_inHead = false;
                    return i + 1;
                }
                ++m_lines;
                m_lineLength = 0;
                m_lineHasText = false;
                continue;
            }
            m_lineHasText = m_lineHasText || c != '\r';
            if (++m_lineLength > m_limits.lineBytes) {
                refuse(m_lines == 0 ? 414 : 431);
                return 0;
            }
        }
        return n;
    }

    void refuse(int status)
    {
        m_refusal = status;
        sendBareAnswer(m_fd, status, m_limits.writeTime);
    }

    // The head must be in by its own, shorter deadline: a connection that
    // idles or drips its head is let go soon; the body then has the rest of
    // the request's time.
    Clock::time_point readDeadline() const { return m_inHead ? m_headDeadline : m_requestDeadline; }

    // Writing the answer, however slowly the client takes it, ends
    // `writeTime` after its first byte.
    Clock::time_point writeDeadline() const
    {
        if (!m_writeDeadline)
            m_writeDeadline = Clock::now() + m_limits.writeTime;
        return *m_writeDeadline;
    }

    int m_fd;
    const GuardedHttpServer::Limits &m_limits;
    Clock::time_point m_headDeadline;
    Clock::time_point m_requestDeadline;
    mutable std::optional<Clock::time_point> m_writeDeadline;
    int m_refusal = 0;
    char m_buffer[4096];
    size_t m_start = 0, m_end = 0;
    bool m_inHead = true;
    size_t m_headSeen = 0, m_lines = 0, m_lineLength = 0, m_bodySeen = 0;
    bool m_lineHasText = false;
};

// A fixed set of workers and a bounded queue of accepted connections, of
// which one client holds at most `perClient` (waiting or being served) so
// that no single address fills either. A connection beyond those is turned
// away on the accepting thread itself, at once, rather than held for later.
class BoundedPool final : public httplib::TaskQueue {
public:
    // Serves one accepted connection (accepted then) or, when told to turn it
    // away, only answers 503; then closes it.
    using Serve = std::function<void(int fd, Clock::time_point accepted, bool turnAway)>;

    BoundedPool(const GuardedHttpServer::Limits &limits, Serve serve)
        : m_queued(limits.queued), m_perClient(limits.perClient), m_serve(std::move(serve))
    {
        for (size_t i = 0; i < limits.workers; ++i)
            m_workers.emplace_back([this] { work(); });
    }

    // Called by the library's accepting thread with a task that serves one
    // connection. The task is run at once in hand-over mode to learn its
    // socket, which this pool then serves itself.
    void enqueue(std::function<void()> fn) override
    {
        int fd = -1;
        handingOver = &fd;
        fn();
        handingOver = nullptr;
        if (fd < 0)
            return;
        Job job{fd, Clock::now(), clientOf(fd)};
        {
            const std::lock_guard lock(m_lock);
            size_t &held = m_held[job.client];
            if (!m_stopping && m_jobs.size() < m_queued && held < m_perClient) {
                ++held;
                m_jobs.push_back(std::move(job));
                m_wake.notify_one();
                return;
            }
            if (held == 0)
                m_held.erase(job.client);
        }
        m_serve(job.fd, job.accepted, true);
    }

    void shutdown() override
    {
        {
            const std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread &worker : m_workers)
            worker.join();
    }

private:
    struct Job {
        int fd = -1;
        Clock::time_point accepted;
        std::string client;
    };

    void work()
    {
        for (;;) {
            Job job;
            bool stopping = false;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                stopping = m_stopping;
            }
            m_serve(job.fd, job.accepted, stopping);
            const std::lock_guard lock(m_lock);
            const auto held = m_held.find(job.client);
            if (held != m_held.end() && --held->second == 0)
                m_held.erase(held);
        }
    }

    const size_t m_queued;
    const size_t m_perClient;
    const Serve m_serve;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    // Connections of each client, waiting or being served.
    std::unordered_map<std::string, size_t> m_held;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace

GuardedHttpServer::GuardedHttpServer(Limits limits) : m_limits(limits)
{
    new_task_queue = [this] {
        return new BoundedPool(m_limits, [this](int fd, Clock::time_point accepted, bool turnAway) {
            serveConnection(fd, accepted, turnAway);
        });
    };
    set_payload_max_length(limits.bodyBytes);
    set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        return screenHead(request, response);
    });
}

bool GuardedHttpServer::bindToPort(const std::string &host, int port)
{
    if (!bind_to_port(host, port))
        return false;
    widenBacklog();
    return true;
}

int GuardedHttpServer::bindToAnyPort(const std::string &host)
{
    const int port = bind_to_any_port(host);
    if (port > 0)
        widenBacklog();
    return port;
}

void GuardedHttpServer::widenBacklog()
{
    // Listening again on a listening socket only changes its backlog.
    ::listen(svr_sock_, int(m_limits.workers + m_limits.queued));
}

GuardedHttpServer::HandlerResponse GuardedHttpServer::screenHead(const httplib::Request &request,
                                                                 httplib::Response &response)
{
    const auto refuse = [&](int status) {
        response.status = status;
        response.set_header("Cache-Control", "no-store");
        response.set_content(errorBody(status), "application/json");
        return HandlerResponse::Handled;
    };
    // A compressed body would be expanded past every limit before anyone looked at it.
    if (request.has_header("Content-Encoding"))
        return refuse(415);
    const size_t lengths = request.get_header_value_count("Content-Length");
    if (request.has_header("Transfer-Encoding")) {
        if (request.get_header_value_count("Transfer-Encoding") > 1
            || lowered(request.get_header_value("Transfer-Encoding")) != "chunked")
            return refuse(501);
        if (lengths > 0)
            return refuse(400);
    }
    if (lengths > 1)
        return refuse(400);
    if (lengths == 1) {
        const std::string length = request.get_header_value("Content-Length");
        if (length.empty() || length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos)
            return refuse(400);
        if (std::stoull(length) > m_limits.bodyBytes)
            return refuse(413);
    }
    return m_screen ? m_screen(request, response) : HandlerResponse::Unhandled;
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock)
{
    // Only ever called through the pool's hand-over (BoundedPool::enqueue).
    if (handingOver)
        *handingOver = sock;
    else
        serveConnection(sock, Clock::now(), false);
    return true;
}

void GuardedHttpServer::serveConnection(int sock, Clock::time_point accepted, bool turnAway)
{
    if (turnAway) {
        sendBareAnswer(sock, 503, std::chrono::milliseconds(100));
    } else {
        GuardedStream stream(sock, m_limits, accepted);
        bool closed = true;
        process_request(stream, true, closed, nullptr);
    }

    // Whatever the client still sends (a body refused unread) is drained for
    // a moment, so that closing does not reset the connection and lose the
    // answer to a client that writes its whole body before reading.
    Http::closeAfterDraining(sock, std::chrono::milliseconds(turnAway ? 0 : 1000), 32 * m_limits.bodyBytes);
}

} // namespace Tessary::Server
