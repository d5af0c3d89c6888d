#pragma once

#include <optional>
#include <string>

namespace Tessary::Http {

// A TCP socket listening on 127.0.0.1 at a port the system chose, made to be
// handed to a server started as a child process. The parent knows the port
// before the child runs, and the port is never free between its choice and
// the serving: no other socket of the machine can take it meanwhile.
// The child finds the socket at `handedDescriptor` and is told so by
// `argument()` on its command line ("fd:3"). Move-only; closes the parent's
// copy on destruction (the child keeps its own).
class LoopbackListener {
public:
    static constexpr int handedDescriptor = 3;

    // A new listener, or nothing with errno set.
    static std::optional<LoopbackListener> open();
    LoopbackListener(LoopbackListener &&other) noexcept;
    LoopbackListener &operator=(LoopbackListener &&other) noexcept;
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;
    ~LoopbackListener();

    int port() const { return m_port; }
    int descriptor() const { return m_descriptor; }

    // What the child's command line says in place of a port number.
    static std::string argument();
    // The descriptor an argument names ("fd:N"), nothing for any other text.
    static std::optional<int> descriptorNamedBy(const std::string &argument);

    // In the child, between fork and exec (async-signal-safe): puts the
    // socket at `handedDescriptor`, kept across exec.
    void handOver() const;

private:
    LoopbackListener(int descriptor, int port) : m_descriptor(descriptor), m_port(port) {}
    int m_descriptor = -1;
    int m_port = 0;
};

} // namespace Tessary::Http
