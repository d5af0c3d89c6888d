/*
 * Bounds socket waits by a fixed deadline instead of a timeout per call, reads the address of
 * either end, and closes a connection after draining it. The drain loop waits through waitFor,
 * which asks remainingMs for the time left before each poll, so repeated waits share one time
 * budget.
 */
#include "http/SocketIo.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tessary::Http {

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Zero is the floor because poll takes a negative timeout as "wait for ever".
    return int(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        // A signal interrupted the wait: poll again, with only the time still left.
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

void socketAddress(int fd, bool peer, std::string &ip, int &port)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto *raw = reinterpret_cast<sockaddr *>(&storage);
    if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&storage);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (storage.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&storage);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    } else {
        return;
    }
    ip = text;
}

void closeAfterDraining(int fd, std::chrono::milliseconds linger, size_t drainBytes)
{
    ::shutdown(fd, SHUT_WR);
    const auto lingerUntil = Clock::now() + linger;
    char sink[16 * 1024];
    size_t drained = 0;
    // Both bounds are needed: the deadline stops a client that trickles its bytes, the byte count
    // one that sends fast without end.
    while (drained < drainBytes && waitFor(fd, POLLIN, lingerUntil)) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n <= 0)
            break;
        drained += size_t(n);
    }
    ::close(fd);
}

} // namespace Tessary::Http
