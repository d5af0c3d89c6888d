#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <sys/types.h>

namespace Tessary::Http {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, never negative (at most an hour).
int remainingMs(Clock::time_point deadline);

// True when `events` (poll's POLLIN, POLLOUT…) became ready on `fd` before
// `deadline`; false when the deadline passed or polling failed.
bool waitFor(int fd, short events, Clock::time_point deadline);

// The address and port of one end of a connected IPv4 or IPv6 socket: the
// peer's when `peer`, else its own. Left unchanged when it cannot be read.
void socketAddress(int fd, bool peer, std::string &ip, int &port);

// The user owning the other end of a loopback TCP connection (IPv4), from
// the kernel's socket table (sock_diag, else /proc/net/tcp); none when it
// cannot be found.
std::optional<uid_t> loopbackPeerUser(int fd);

// Ends a connection whose answer has been written without losing that
// answer: stops sending, reads and drops what the client still sends (a body
// refused unread) for up to `linger` or `drainBytes`, so that closing does
// not reset the connection, then closes `fd`.
void closeAfterDraining(int fd, std::chrono::milliseconds linger, size_t drainBytes);

} // namespace Tessary::Http
