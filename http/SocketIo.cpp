/*
 * Waits on sockets up to a deadline, reads their addresses, closes them gently and finds which
 * local user holds the far end of a loopback connection. Waiting takes a fixed point on the steady
 * clock and works out the time left before each poll, so interruptions and repeated reads do not
 * extend it. The owner lookup asks the kernel over netlink first and reads /proc/net/tcp only when
 * that yields nothing. The functions share no state between calls.
 */
#include "http/SocketIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace Tessary::Http {

namespace {

// The sock_diag question for one TCP socket of the loopback: the one whose
// own end is `own` and whose other end is `other`.
std::optional<uid_t> diagnosedOwner(const sockaddr_in &own, const sockaddr_in &other)
{
    const int netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (netlink < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.request.sdiag_family = AF_INET;
    question.request.sdiag_protocol = IPPROTO_TCP;
    // Every state bit is set, so the TCP state does not narrow the search.
    question.request.idiag_states = ~0u;
    // Ports and addresses are copied unconverted: both structures hold them in network byte order.
    question.request.id.idiag_sport = own.sin_port;
    question.request.id.idiag_dport = other.sin_port;
    question.request.id.idiag_src[0] = own.sin_addr.s_addr;
    question.request.id.idiag_dst[0] = other.sin_addr.s_addr;
    // Without a cookie the kernel matches on addresses and ports alone.
    question.request.id.idiag_cookie[0] = question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // A reply that does not come within a second leaves the owner empty, and the caller turns to
    // the table instead of blocking.
    const timeval patience{1, 0};
    ::setsockopt(netlink, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::optional<uid_t> owner;
    alignas(nlmsghdr) char answer[4096];
    if (::sendto(netlink, &question, sizeof question, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
        ssize_t(sizeof question)) {
        const ssize_t n = ::recv(netlink, answer, sizeof answer, 0);
        const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
        // An error reply carries another message type, and a short one would not hold the uid;
        // both leave the owner empty.
        if (n > 0 && NLMSG_OK(header, size_t(n)) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
            owner = reinterpret_cast<const inet_diag_msg *>(NLMSG_DATA(header))->idiag_uid;
    }
    ::close(netlink);
    return owner;
}

// The same from /proc/net/tcp, where addresses are the raw 32-bit value and
// the port in host order, both in hexadecimal.
std::optional<uid_t> listedOwner(const sockaddr_in &own, const sockaddr_in &other)
{
    const auto text = [](const sockaddr_in &end) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%08X:%04X", unsigned(end.sin_addr.s_addr), unsigned(ntohs(end.sin_port)));
        return std::string(buffer);
    };
    const std::string local = text(own), remote = text(other);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localColumn, remoteColumn, state, queues, timer, retransmits, uid;
        // The uid is the eighth column split at spaces; pairs joined by a colon, such as the two
        // queue sizes, count as one.
        fields >> slot >> localColumn >> remoteColumn >> state >> queues >> timer >> retransmits >> uid;
        if (localColumn == local && remoteColumn == remote && !uid.empty() &&
            uid.find_first_not_of("0123456789") == std::string::npos)
            return uid_t(std::stoul(uid));
    }
    return std::nullopt;
}

} // namespace

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // poll takes a negative timeout as "wait forever", so a deadline already passed must give 0.
    return int(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        // After a signal the loop comes back here and waits only for what is left of the time.
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // poll also reports errors and hang-ups nobody asked for, so true can mean that the next
        // recv or send will fail at once.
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
    // One deadline covers the whole drain, so a client sending a byte at a time cannot prolong it.
    const auto lingerUntil = Clock::now() + linger;
    char sink[16 * 1024];
    size_t drained = 0;
    // The limit is tested before each read, so the last one may pass it: with a limit of 20000,
    // two full reads take 32768 bytes.
    while (drained < drainBytes && waitFor(fd, POLLIN, lingerUntil)) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        // Zero means the client has finished sending, a negative value that the read failed;
        // either way nothing is left to drain.
        if (n <= 0)
            break;
        drained += size_t(n);
    }
    ::close(fd);
}

std::optional<uid_t> loopbackPeerUser(int fd)
{
    // A longer IPv6 address is cut to fit, but its family field still arrives and is refused
    // below.
    sockaddr_in local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0 || local.sin_family != AF_INET ||
        peer.sin_family != AF_INET)
        return std::nullopt;
    // The peer's own socket: its end is the peer address, its other end ours.
    if (const std::optional<uid_t> owner = diagnosedOwner(peer, local))
        return owner;
    return listedOwner(peer, local);
}

} // namespace Tessary::Http
