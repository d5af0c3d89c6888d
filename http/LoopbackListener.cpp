#include "http/LoopbackListener.h"

#include <cerrno>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tessary::Http {

namespace {
constexpr const char *prefix = "fd:";
}

std::optional<LoopbackListener> LoopbackListener::open()
{
    // Close-on-exec: only the child it is handed to gets it (handOver).
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // The port stays zero, so bind lets the kernel choose one; getsockname then writes the choice
    // back here.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // close may overwrite errno, from which the caller reads the cause.
        const int error = errno;
        ::close(fd);
        errno = error;
        return std::nullopt;
    }
    return LoopbackListener(fd, ntohs(address.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_port(std::exchange(other.m_port, 0))
{
}

LoopbackListener &LoopbackListener::operator=(LoopbackListener &&other) noexcept
{
    // A self-move would otherwise close the descriptor and keep its stale number.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_port = std::exchange(other.m_port, 0);
    }
    return *this;
}

LoopbackListener::~LoopbackListener()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::string LoopbackListener::argument() { return prefix + std::to_string(handedDescriptor); }

std::optional<int> LoopbackListener::descriptorNamedBy(const std::string &argument)
{
    // "fd:12" leaves "12"; "8080" leaves nothing and is refused below.
    const std::string digits = argument.rfind(prefix, 0) == 0 ? argument.substr(3) : std::string();
    // Four digits at most, so stoi cannot overflow.
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(digits);
}

void LoopbackListener::handOver() const
{
    // dup2 onto the same number changes nothing and would leave close-on-exec set.
    if (m_descriptor == handedDescriptor)
        ::fcntl(m_descriptor, F_SETFD, 0); // already in place: only kept across exec
    else
        ::dup2(m_descriptor, handedDescriptor); // the copy is kept across exec
}

} // namespace Tessary::Http
