#include "http/GuardedServer.h"

#include "http/HeaderText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tessary::Http {

namespace {

constexpr Refusal requestLineTooLong{414, "request_line_too_long", "the request line is too long"};
constexpr Refusal headTooLarge{431, "headers_too_large", "the request's header is too large"};
constexpr Refusal tooSlow{408, "request_too_slow", "the request did not arrive in time"};
constexpr Refusal bodyTooLarge{413, "body_too_large", "the body is too large"};
constexpr Refusal encodedBody{415, "encoded_body", "encoded bodies are not accepted"};
constexpr Refusal badLength{400, "bad_framing", "the body must come with a single Content-Length in digits"};
constexpr Refusal bothFramings{400, "bad_framing", "the body must come with a Content-Length or in chunks, not both"};
constexpr Refusal unknownCoding{501, "unsupported_transfer_coding", "only chunked bodies are understood"};
constexpr Refusal busy{503, "busy", "too many connections at once"};

// After an answer, what the client still sends (a body refused unread) is
// read and dropped for so long, so that closing does not reset the
// connection and lose the answer to a client that writes its whole body
// before reading.
constexpr std::chrono::milliseconds drainTime{1000};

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
    case 503: return "Service Unavailable";
    default: return "Error";
    }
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
        if (const std::optional<uid_t> user = loopbackPeerUser(fd))
            client += "uid " + std::to_string(*user);
    return client;
}

// Follows a head byte by byte against its limits, up to the empty line that
// ends it (lines end with LF, a CR before it being part of the ending).
class HeadScanner {
public:
    explicit HeadScanner(const HeadLimits &limits) : m_limits(limits) {}

    enum class Verdict { more, complete, refused };
    Verdict take(char c, std::optional<Refusal> &refusal)
    {
        if (++m_seen > m_limits.headBytes)
            return refuse(headTooLarge, refusal);
        if (c == '\n') {
            if (!m_lineHasText && m_lines > 0)
                return Verdict::complete;
            if (m_lines > m_limits.headerCount)
                return refuse(headTooLarge, refusal);
            ++m_lines;
            m_lineLength = 0;
            m_lineHasText = false;
            return Verdict::more;
        }
        m_lineHasText = m_lineHasText || c != '\r';
        if (++m_lineLength > m_limits.lineBytes)
            return refuse(m_lines == 0 ? requestLineTooLong : headTooLarge, refusal);
        return Verdict::more;
    }

private:
    static Verdict refuse(const Refusal &given, std::optional<Refusal> &refusal)
    {
        refusal = given;
        return Verdict::refused;
    }

    const HeadLimits &m_limits;
    size_t m_seen = 0, m_lines = 0, m_lineLength = 0;
    bool m_lineHasText = false;
};

// The Content-Length lines of a whole head, read as sent: cpp-httplib drops
// an empty one and reads "+2" or "0x2" as numbers, so that the body's length
// would be ambiguous. At most one, of digits only.
std::optional<Refusal> lengthRefusal(std::string_view head)
{
    size_t lengths = 0;
    for (size_t at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size();) {
        const size_t end = head.find('\n', at + 1);
        std::string_view line = head.substr(at + 1, (end == std::string_view::npos ? head.size() : end) - at - 1);
        at = end;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || lowered(std::string(line.substr(0, colon))) != "content-length")
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        if (++lengths > 1 || value.empty() || value.size() > 18
            || value.find_first_not_of("0123456789") != std::string_view::npos)
            return badLength;
    }
    return std::nullopt;
}

// The framing of a parsed head whose lengths passed lengthRefusal, checked
// before its body is read: a Content-Encoding is refused with 415 (a
// compressed body would grow past every limit once expanded), a length over
// `bodyBytes` with 413, a transfer coding other than chunked with 501, both
// framings at once with 400.
std::optional<Refusal> framingRefusal(const httplib::Request &request, size_t bodyBytes)
{
    if (request.has_header("Content-Encoding"))
        return encodedBody;
    const bool length = request.has_header("Content-Length");
    if (request.has_header("Transfer-Encoding")) {
        if (request.get_header_value_count("Transfer-Encoding") > 1
            || lowered(request.get_header_value("Transfer-Encoding")) != "chunked")
            return unknownCoding;
        if (length)
            return bothFramings;
    }
    if (length && std::stoull(request.get_header_value("Content-Length")) > bodyBytes)
        return bodyTooLarge;
    return std::nullopt;
}

// The connection the current worker thread is answering, -1 between requests.
thread_local int currentConnection = -1;

// One accepted connection as the library reads it: the head first, whole
// and within its limits (readHead), then handed to the library from the
// buffer; every byte of the body is counted against the limit and the
// request's deadline. A refusal is answered at once on the socket; whatever
// the library writes afterwards is dropped.
class GuardedStream final : public httplib::Stream {
public:
    using Refuse = std::function<void(const Refusal &)>;
    GuardedStream(int fd, const GuardedServer::Options &options, Clock::time_point headDeadline,
                  Clock::time_point requestDeadline, Refuse refuse)
        : m_fd(fd), m_options(options), m_headDeadline(headDeadline), m_requestDeadline(requestDeadline)
        , m_refuse(std::move(refuse))
    {
    }

    // Reads up to the empty line that ends the head; false when it was
    // refused (answered already) or the client left.
    bool readHead()
    {
        HeadScanner scanner(m_options.head);
        for (;;) {
            if (!waitFor(m_fd, POLLIN, m_headDeadline)) {
                refuse(tooSlow);
                return false;
            }
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            for (size_t i = 0; i < size_t(n); ++i) {
                std::optional<Refusal> refusal;
                const HeadScanner::Verdict verdict = scanner.take(chunk[i], refusal);
                if (verdict == HeadScanner::Verdict::refused) {
                    refuse(*refusal);
                    return false;
                }
                if (verdict == HeadScanner::Verdict::complete) {
                    m_headLength = m_buffered.size() + i + 1;
                    m_buffered.append(chunk, size_t(n));
                    if (const std::optional<Refusal> refusal = lengthRefusal({m_buffered.data(), m_headLength})) {
                        refuse(*refusal);
                        return false;
                    }
                    return true;
                }
            }
            m_buffered.append(chunk, size_t(n));
        }
    }

    bool is_readable() const override
    {
        return !m_refused && (m_offset < m_buffered.size() || waitFor(m_fd, POLLIN, m_requestDeadline));
    }
    bool is_writable() const override { return m_refused || waitFor(m_fd, POLLOUT, writeDeadline()); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_refused)
            return -1;
        if (m_offset == m_buffered.size()) {
            if (!waitFor(m_fd, POLLIN, m_requestDeadline)) {
                refuse(tooSlow);
                return -1;
            }
            m_buffered.resize(4096);
            const ssize_t n = ::recv(m_fd, m_buffered.data(), m_buffered.size(), 0);
            m_buffered.resize(size_t(std::max<ssize_t>(n, 0)));
            m_offset = 0;
            if (n <= 0)
                return n;
        }
        const size_t n = std::min(size, m_buffered.size() - m_offset);
        m_delivered += n;
        // The body's bytes as sent, framing included; a little room for
        // chunk sizes and trailers (the handler still checks the decoded size).
        if (m_delivered > m_headLength + m_options.bodyBytes + m_options.head.headBytes) {
            refuse(bodyTooLarge);
            return -1;
        }
        std::memcpy(ptr, m_buffered.data() + m_offset, n);
        m_offset += n;
        return ssize_t(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_refused)
            return ssize_t(size);
        return sendAll(m_fd, ptr, size, writeDeadline()) ? ssize_t(size) : -1;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { socketAddress(m_fd, true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { socketAddress(m_fd, false, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    void refuse(const Refusal &refusal)
    {
        m_refused = true;
        m_refuse(refusal);
    }

    // Writing the answer, however slowly the client takes it, ends
    // `writeTime` after its first byte.
    Clock::time_point writeDeadline() const
    {
        if (!m_writeDeadline)
            m_writeDeadline = Clock::now() + m_options.writeTime;
        return *m_writeDeadline;
    }

    int m_fd;
    const GuardedServer::Options &m_options;
    Clock::time_point m_headDeadline;
    Clock::time_point m_requestDeadline;
    mutable std::optional<Clock::time_point> m_writeDeadline;
    Refuse m_refuse;
    bool m_refused = false;
    std::string m_buffered;
    size_t m_offset = 0;
    size_t m_headLength = 0, m_delivered = 0;
};

} // namespace

GuardedServer::GuardedServer(Options options) : m_options(options)
{
    set_payload_max_length(m_options.bodyBytes);
    set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        if (const std::optional<Refusal> refusal = framingRefusal(request, m_options.bodyBytes)) {
            fill(*refusal, response);
            return HandlerResponse::Handled;
        }
        return m_screen ? m_screen(request, response) : HandlerResponse::Unhandled;
    });
}

GuardedServer::~GuardedServer()
{
    stop();
    for (std::thread &worker : m_workers)
        if (worker.joinable())
            worker.join();
    for (const int fd : {m_listener, m_wake, m_events})
        if (fd >= 0)
            ::close(fd);
}

bool GuardedServer::bind(const std::string &host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *found = nullptr;
    if (const int failed = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); failed != 0) {
        errno = failed == EAI_SYSTEM ? errno : EADDRNOTAVAIL;
        return false;
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo *)> release(found, ::freeaddrinfo);
    m_listener = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0)
        return false;
    int yes = 1, no = 0;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (found->ai_family == AF_INET6)
        ::setsockopt(m_listener, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    // The kernel's queue of connections not yet accepted holds as many as
    // may be open at once: a burst larger than a short queue would wait for
    // its clients to send their SYN again, seconds later.
    if (::bind(m_listener, found->ai_addr, found->ai_addrlen) != 0
        || ::listen(m_listener, int(m_options.connections)) != 0)
        return false;
    return prepare();
}

bool GuardedServer::adopt(int listener, const std::string &host)
{
    int type = 0, listening = 0;
    socklen_t size = sizeof type;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    in_addr expected4{};
    in6_addr expected6{};
    if (::getsockopt(listener, SOL_SOCKET, SO_TYPE, &type, &size) != 0)
        return false;
    size = sizeof listening;
    if (::getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    const bool sameHost =
        address.ss_family == AF_INET
            ? ::inet_pton(AF_INET, host.c_str(), &expected4) == 1
                  && reinterpret_cast<sockaddr_in *>(&address)->sin_addr.s_addr == expected4.s_addr
        : address.ss_family == AF_INET6
            ? ::inet_pton(AF_INET6, host.c_str(), &expected6) == 1
                  && std::memcmp(&reinterpret_cast<sockaddr_in6 *>(&address)->sin6_addr, &expected6, sizeof expected6) == 0
            : false;
    if (type != SOCK_STREAM || !listening || !sameHost) {
        errno = EINVAL;
        return false;
    }
    // Ours from now on: not passed on to the programs the server starts, not
    // blocking the accept loop, and with a queue as long as bind() gives.
    if (::fcntl(listener, F_SETFD, FD_CLOEXEC) != 0
        || ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK) != 0
        || ::listen(listener, int(m_options.connections)) != 0)
        return false;
    m_listener = listener;
    return prepare();
}

bool GuardedServer::prepare()
{
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_events = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_wake < 0 || m_events < 0)
        return false;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                                                 : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    return true;
}

void GuardedServer::stop()
{
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_workWaiting.notify_all();
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
}

bool GuardedServer::clientLeft()
{
    if (currentConnection < 0)
        return false;
    pollfd entry{currentConnection, POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void GuardedServer::fill(const Refusal &refusal, httplib::Response &response) const
{
    response.status = refusal.status;
    if (m_writeRefusal)
        m_writeRefusal(refusal, response);
    else
        response.set_content(std::string(refusal.reason), "text/plain; charset=utf-8");
}

void GuardedServer::answer(int fd, const Refusal &refusal, std::chrono::milliseconds within)
{
    httplib::Response response;
    fill(refusal, response);
    std::string text = "HTTP/1.1 " + std::to_string(refusal.status) + " " + reasonPhrase(refusal.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        if (lowered(name) != "content-length" && lowered(name) != "connection")
            text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body;
    sendAll(fd, text.data(), text.size(), Clock::now() + within);
}

bool GuardedServer::admit(const Connection &connection)
{
    std::unique_lock lock(m_lock);
    if (m_stopping)
        return false;
    if (m_options.perClient > 0) {
        const auto held = m_held.find(connection.client);
        if (held != m_held.end() && held->second >= m_options.perClient)
            return false;
    }
    if (m_open >= m_options.connections) {
        lock.unlock();
        if (m_options.whenFull != WhenFull::closeOldest || !closeOldestWaiting())
            return false;
        lock.lock();
    }
    ++m_open;
    if (m_options.perClient > 0)
        ++m_held[connection.client];
    return true;
}

void GuardedServer::release(const Connection &connection)
{
    const std::lock_guard lock(m_lock);
    --m_open;
    if (m_options.perClient == 0)
        return;
    const auto held = m_held.find(connection.client);
    if (held != m_held.end() && --held->second == 0)
        m_held.erase(held);
}

void GuardedServer::unwatch(int fd)
{
    ::epoll_ctl(m_events, EPOLL_CTL_DEL, fd, nullptr);
    m_waiting.erase(fd);
}

const GuardedServer::Connection *GuardedServer::oldestWaiting()
{
    for (; !m_arrivals.empty(); m_arrivals.pop_front()) {
        const auto &[fd, accepted] = m_arrivals.front();
        const auto found = m_waiting.find(fd);
        if (found != m_waiting.end() && found->second.accepted == accepted)
            return &found->second;
    }
    return nullptr;
}

bool GuardedServer::closeOldestWaiting()
{
    if (const Connection *waiting = oldestWaiting()) {
        const Connection oldest = *waiting;
        unwatch(oldest.fd);
        ::close(oldest.fd);
        release(oldest);
        return true;
    }
    Connection oldest;
    {
        const std::lock_guard lock(m_lock);
        if (m_readable.empty())
            return false;
        oldest = m_readable.front();
        m_readable.pop_front();
    }
    ::close(oldest.fd);
    release(oldest);
    return true;
}

bool GuardedServer::watch(int fd)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    return ::epoll_ctl(m_events, EPOLL_CTL_ADD, fd, &event) == 0;
}

Clock::time_point GuardedServer::headDeadline(const Connection &connection) const
{
    return connection.accepted + std::min(m_options.headTime, m_options.requestTime);
}

void GuardedServer::turnAway(int fd, const Refusal &refusal)
{
    // Written by the accept loop to a fresh connection, whose send buffer is
    // empty: it never waits.
    answer(fd, refusal, std::chrono::milliseconds(0));
    closeAfterDraining(fd, std::chrono::milliseconds(0), 64 * 1024);
}

void GuardedServer::acceptConnections()
{
    const uid_t self = ::geteuid();
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the oldest waiting connection makes room.
            if (errno == EMFILE || errno == ENFILE)
                closeOldestWaiting();
            return;
        }
        if (m_options.ownerOnly) {
            const std::optional<uid_t> owner = loopbackPeerUser(fd);
            if (!owner || *owner != self) {
                ::close(fd);
                continue;
            }
        }
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        const Connection connection{fd, Clock::now(), m_options.perClient > 0 ? clientOf(fd) : std::string()};
        if (!admit(connection)) {
            turnAway(fd, busy);
            continue;
        }
        if (!watch(fd)) {
            ::close(fd);
            release(connection);
            continue;
        }
        m_waiting.emplace(fd, connection);
        m_arrivals.emplace_back(fd, connection.accepted);
    }
}

void GuardedServer::handOver(int fd, uint32_t events)
{
    const auto found = m_waiting.find(fd);
    if (found == m_waiting.end())
        return;
    const Connection connection = found->second;
    unwatch(fd);
    if ((events & EPOLLIN) == 0) {
        // Closed or broken before a byte.
        ::close(fd);
        release(connection);
        return;
    }
    {
        const std::lock_guard lock(m_lock);
        m_readable.push_back(connection);
    }
    m_workWaiting.notify_one();
}

void GuardedServer::serve()
{
    for (size_t i = 0; i < m_options.workers; ++i)
        m_workers.emplace_back(&GuardedServer::work, this);
    watch(m_listener);
    watch(m_wake);

    for (;;) {
        int timeout = -1;
        if (const Connection *first = oldestWaiting())
            timeout = std::max(1, remainingMs(headDeadline(*first)));
        epoll_event ready[64];
        const int count = ::epoll_wait(m_events, ready, 64, timeout);
        {
            const std::lock_guard lock(m_lock);
            if (m_stopping)
                break;
        }
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.fd == m_listener)
                acceptConnections();
            else if (ready[i].data.fd != m_wake)
                handOver(ready[i].data.fd, ready[i].events);
        }
        // Whatever has waited its whole head time without a byte goes.
        while (const Connection *first = oldestWaiting()) {
            if (Clock::now() < headDeadline(*first))
                break;
            const Connection expired = *first;
            unwatch(expired.fd);
            turnAway(expired.fd, tooSlow);
            release(expired);
        }
    }

    for (const auto &[fd, connection] : m_waiting) {
        ::epoll_ctl(m_events, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
    }
    m_waiting.clear();
    m_arrivals.clear();
    m_workWaiting.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
    m_workers.clear();
    const std::lock_guard lock(m_lock);
    for (const Connection &connection : m_readable)
        ::close(connection.fd);
    m_readable.clear();
}

void GuardedServer::work()
{
    for (;;) {
        Connection connection;
        {
            std::unique_lock lock(m_lock);
            m_workWaiting.wait(lock, [this] { return m_stopping || !m_readable.empty(); });
            if (m_stopping)
                return;
            connection = m_readable.front();
            m_readable.pop_front();
        }
        serveConnection(connection);
        release(connection);
    }
}

void GuardedServer::serveConnection(const Connection &connection)
{
    const int fd = connection.fd;
    GuardedStream stream(fd, m_options, headDeadline(connection), connection.accepted + m_options.requestTime,
                         [this, fd](const Refusal &refusal) { answer(fd, refusal, m_options.writeTime); });
    if (stream.readHead()) {
        currentConnection = fd;
        bool closed = true;
        process_request(stream, true, closed, nullptr);
        currentConnection = -1;
    }
    closeAfterDraining(fd, drainTime, 32 * m_options.bodyBytes);
}

} // namespace Tessary::Http
