#include "engine/GuardedServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tessary::Engine {

using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *bearerPrefix = "Bearer ";

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Milliseconds left until `deadline`, never negative.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// True when `events` became ready on `fd` before `deadline`.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

void address(int fd, bool peer, std::string &ip, int &port)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto *raw = reinterpret_cast<sockaddr *>(&storage);
    if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0
        || storage.ss_family != AF_INET)
        return;
    const auto *in = reinterpret_cast<const sockaddr_in *>(&storage);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
}

// One accepted connection: reads buffered and bounded by the request's
// deadline, writes bounded by a time per write.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int fd, Clock::time_point readDeadline, std::chrono::milliseconds writeTime)
        : fd(fd), readDeadline(readDeadline), writeTime(writeTime)
    {
    }

    bool is_readable() const override { return start < end || waitFor(fd, POLLIN, readDeadline); }
    bool is_writable() const override { return waitFor(fd, POLLOUT, Clock::now() + writeTime); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (start == end) {
            if (!waitFor(fd, POLLIN, readDeadline))
                return -1;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return n;
            start = 0;
            end = size_t(n);
        }
        const size_t n = std::min(size, end - start);
        std::memcpy(ptr, buffer + start, n);
        start += n;
        return ssize_t(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        size_t done = 0;
        while (done < size) {
            if (!waitFor(fd, POLLOUT, Clock::now() + writeTime))
                return -1;
            const ssize_t n = ::send(fd, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n < 0)
                return -1;
            done += size_t(n);
        }
        return ssize_t(done);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(fd, true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(fd, false, ip, port); }
    socket_t socket() const override { return fd; }

private:
    int fd;
    Clock::time_point readDeadline;
    std::chrono::milliseconds writeTime;
    char buffer[4096];
    size_t start = 0, end = 0;
};

// The connection the current worker thread is answering, -1 between requests.
thread_local int currentConnection = -1;

} // namespace

bool sameSecret(const std::string &given, const std::string &expected)
{
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i % std::max<size_t>(expected.size(), 1)]);
    return difference == 0 && !expected.empty();
}

std::optional<Refusal> screenRequest(const httplib::Request &request, const std::vector<std::string> &hosts,
                                     const std::string &secret)
{
    // Only requests addressed to this loopback port: a web page that renamed
    // its own host to 127.0.0.1 still sends its own name.
    if (request.get_header_value_count("Host") != 1)
        return Refusal{400, "exactly one Host header is required"};
    if (std::find(hosts.begin(), hosts.end(), lowered(request.get_header_value("Host"))) == hosts.end())
        return Refusal{403, "unexpected Host header"};

    const std::string authorization = request.get_header_value("Authorization");
    const bool bearer = request.get_header_value_count("Authorization") == 1
        && authorization.compare(0, std::strlen(bearerPrefix), bearerPrefix) == 0;
    if (!bearer || !sameSecret(authorization.substr(std::min(authorization.size(), std::strlen(bearerPrefix))), secret))
        return Refusal{401, "the launch secret is missing or wrong"};

    if (request.has_header("Content-Encoding"))
        return Refusal{415, "encoded bodies are not accepted"};
    if (request.get_header_value_count("Content-Length") > 1 || request.has_header("Transfer-Encoding"))
        return Refusal{400, "the body must come with a single Content-Length"};
    return std::nullopt;
}

GuardedServer::GuardedServer(Limits limits) : limits(limits)
{
    const size_t workers = limits.workers;
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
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

bool GuardedServer::process_and_close_socket(socket_t sock)
{
    DeadlineStream stream(sock, Clock::now() + limits.requestTime, limits.writeTime);
    currentConnection = sock;
    bool closed = true;
    const bool answered = process_request(stream, true, closed, nullptr);
    currentConnection = -1;

    // Whatever the client still sends (a body refused unread) is drained for
    // a moment, so that closing does not reset the connection and lose the answer.
    ::shutdown(sock, SHUT_WR);
    const auto lingerUntil = Clock::now() + std::chrono::milliseconds(500);
    char sink[4096];
    size_t drained = 0;
    while (drained < 1024 * 1024 && waitFor(sock, POLLIN, lingerUntil)) {
        const ssize_t n = ::recv(sock, sink, sizeof sink, 0);
        if (n <= 0)
            break;
        drained += size_t(n);
    }
    ::close(sock);
    return answered;
}

} // namespace Tessary::Engine
