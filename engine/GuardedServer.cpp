/*
 * Serves HTTP on a loopback port without letting silent or slow clients hold a thread. The thread
 * in serve() accepts connections and watches them with epoll; one that has bytes to read moves to
 * the queue `readable`, from which worker threads running work() take it. A worker reads and
 * screens the whole head itself, and only then lets cpp-httplib parse and answer the request.
 * `readable` and `halting` are shared between the threads under queueMutex, with queueWake for the
 * workers and the eventfd `wake` for the epoll loop. bindLoopback() must succeed before serve(),
 * which runs until halt().
 */
#include "engine/GuardedServer.h"

#include "http/HeaderText.h"
#include "http/SocketIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tessary::Engine {

using Http::Clock;
using Http::lowered;
using Http::remainingMs;
using Http::waitFor;

namespace {

constexpr const char *bearerPrefix = "Bearer ";

// One accepted connection: reads buffered and bounded by the request's
// deadline, writes bounded by a time per write. The request's head is read
// first, whole and within limits (readHead), then handed to cpp-httplib from
// the buffer.
class DeadlineStream final : public httplib::Stream {
public:
    // The deadline is a fixed point in time, so reading the head and then the body draws on one
    // budget, however many reads it takes.
    DeadlineStream(int fd, Clock::time_point readDeadline, std::chrono::milliseconds writeTime)
        : fd(fd), readDeadline(readDeadline), writeTime(writeTime)
    {
    }

    enum class Head { complete, refused, absent };
    // Reads up to the blank line that ends the head. `refusal` is set when
    // the head breaks `limits`; absent: the client left or ran out of time.
    Head readHead(const HeadLimits &limits, std::optional<Refusal> &refusal)
    {
        // Where the next search starts, so that bytes already searched are not gone through again
        // after each recv.
        size_t searchFrom = 0;
        for (;;) {
            const size_t end = buffered.find("\r\n\r\n", searchFrom);
            if (end != std::string::npos) {
                // Only the head is screened. Body bytes that came with it stay in `buffered`, and
                // `offset` is still 0, so read() later gives cpp-httplib the head from its first
                // byte and then the body.
                refusal = screenHead(buffered.substr(0, end + 4), limits);
                return refusal ? Head::refused : Head::complete;
            }
            // The blank line may be split between two reads: when the buffer ends in "\r\n\r", the
            // next byte completes it. Stepping back three bytes finds it.
            searchFrom = buffered.size() < 3 ? 0 : buffered.size() - 3;
            // An unfinished line or head already too long needs no more bytes.
            const size_t lineStart = buffered.rfind('\n');
            // Length of the last, unfinished line: with 100 bytes buffered and the last '\n' at
            // index 59, it is 100 - 60 = 40.
            const size_t line = buffered.size() - (lineStart == std::string::npos ? 0 : lineStart + 1);
            if (line > limits.lineBytes || buffered.size() > limits.headBytes) {
                // Without any '\n' yet, it is still the request line that is too long, hence 414
                // and not 431.
                if (lineStart == std::string::npos)
                    refusal.emplace(414, "the request line is too long");
                else
                    refusal.emplace(431, "the request's header is too large");
                return Head::refused;
            }
            if (!waitFor(fd, POLLIN, readDeadline))
                return Head::absent;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return Head::absent;
            buffered.append(chunk, size_t(n));
        }
    }

    // Buffered bytes count as readable without asking the socket, which may have nothing more to
    // send once the whole request has been read.
    bool is_readable() const override { return offset < buffered.size() || waitFor(fd, POLLIN, readDeadline); }
    bool is_writable() const override { return waitFor(fd, POLLOUT, Clock::now() + writeTime); }

    ssize_t read(char *ptr, size_t size) override
    {
        // The socket is read only when the buffer is used up; until then a call may return fewer
        // bytes than asked for.
        if (offset == buffered.size()) {
            if (!waitFor(fd, POLLIN, readDeadline))
                return -1;
            buffered.resize(4096);
            const ssize_t n = ::recv(fd, buffered.data(), buffered.size(), 0);
            // Shrinks the buffer to what arrived, and to nothing on an error or end of stream, so
            // that read() never hands out the filler of the resize above.
            buffered.resize(size_t(std::max<ssize_t>(n, 0)));
            offset = 0;
            if (n <= 0)
                return n;
        }
        const size_t n = std::min(size, buffered.size() - offset);
        std::memcpy(ptr, buffered.data() + offset, n);
        offset += n;
        return ssize_t(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        // Repeats until everything is sent, since send may take only a part. The wait starts
        // afresh for each part, so a long answer may take longer than writeTime in all.
        size_t done = 0;
        while (done < size) {
            if (!waitFor(fd, POLLOUT, Clock::now() + writeTime))
                return -1;
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // would by default end the process.
            const ssize_t n = ::send(fd, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n < 0)
                return -1;
            done += size_t(n);
        }
        return ssize_t(done);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { Http::socketAddress(fd, true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { Http::socketAddress(fd, false, ip, port); }
    socket_t socket() const override { return fd; }

private:
    // Not owned: the stream has no destructor that closes it, and serveConnection() still needs it
    // after the last write.
    int fd;
    Clock::time_point readDeadline;
    std::chrono::milliseconds writeTime;
    std::string buffered;
    // Index in `buffered` of the next byte read() hands out; equal to its size when all has been
    // consumed.
    size_t offset = 0;
};

// Covers the statuses that readHead() and screenHead() give, since those answers are written
// without cpp-httplib.
const char *reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

// The connection the current worker thread is answering, -1 between requests.
thread_local int currentConnection = -1;

} // namespace

bool sameSecret(const std::string &given, const std::string &expected)
{
    // Differences are gathered with OR and never end the loop early. For "abcd" against "abc" the
    // flag starts at 1 for the lengths, and the modulo compares the fourth character with the
    // first of `expected`, staying in bounds.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i % std::max<size_t>(expected.size(), 1)]);
    // An empty expected secret matches nothing, not even an empty one given.
    return difference == 0 && !expected.empty();
}

std::optional<Refusal> screenRequest(const httplib::Request &request, const std::vector<std::string> &hosts,
                                     const std::string &secret)
{
    // Only requests addressed to this loopback port: a web page that renamed
    // its own host to 127.0.0.1 still sends its own name.
    if (request.get_header_value_count("Host") != 1)
        return Refusal{400, "exactly one Host header is required"};
    // The header is lowered before the comparison, so the entries of `hosts` must be in lower
    // case.
    if (std::find(hosts.begin(), hosts.end(), lowered(request.get_header_value("Host"))) == hosts.end())
        return Refusal{403, "unexpected Host header"};

    const std::string authorization = request.get_header_value("Authorization");
    const bool bearer = request.get_header_value_count("Authorization") == 1
        && authorization.compare(0, std::strlen(bearerPrefix), bearerPrefix) == 0;
    if (!bearer || !sameSecret(authorization.substr(std::min(authorization.size(), std::strlen(bearerPrefix))), secret))
        return Refusal{401, "the launch secret is missing or wrong"};

    if (request.has_header("Content-Encoding"))
        return Refusal{415, "encoded bodies are not accepted"};
    // With two lengths, or a length and a transfer coding, the end of the body would be open to
    // interpretation.
    if (request.get_header_value_count("Content-Length") > 1 || request.has_header("Transfer-Encoding"))
        return Refusal{400, "the body must come with a single Content-Length"};
    return std::nullopt;
}

// Walks the head line by line. In "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the lines start at 0, 16 and
// 25; the last is empty and is not counted as a header, and `at` then reaches 27, the size, which
// ends the loop.
std::optional<Refusal> screenHead(const std::string &head, const HeadLimits &limits)
{
    size_t headers = 0, lengths = 0;
    bool first = true;
    for (size_t at = 0; at < head.size();) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos)
            end = head.size();
        const std::string_view line(head.data() + at, end - at);
        at = end + 2;
        // Checked here too, because a head that arrives whole in one read never meets the length
        // check in readHead().
        if (line.size() > limits.lineBytes)
            return first ? Refusal{414, "the request line is too long"} : Refusal{431, "a header line is too long"};
        if (first || line.empty()) {
            first = false;
            continue;
        }
        if (++headers > limits.headerCount)
            return Refusal{431, "too many header lines"};
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || lowered(std::string(line.substr(0, colon))) != "content-length")
            continue;
        ++lengths;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        // Eighteen digits are at most 999999999999999999, which fits in a signed 64-bit integer,
        // so a later conversion to one cannot overflow. Signs, and spaces inside the value, are
        // refused.
        if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos)
            return Refusal{400, "Content-Length must be a number in digits"};
    }
    if (head.size() > limits.headBytes)
        return Refusal{431, "the request's header is too large"};
    if (lengths > 1)
        return Refusal{400, "the body must come with a single Content-Length"};
    return std::nullopt;
}

GuardedServer::GuardedServer(Limits limits) : limits(limits) {}

// Workers are joined before the descriptors are closed. After a finished serve() the list is
// already empty.
GuardedServer::~GuardedServer()
{
    halt();
    for (std::thread &worker : workers)
        if (worker.joinable())
            worker.join();
    if (listener >= 0)
        ::close(listener);
    if (wake >= 0)
        ::close(wake);
}

bool GuardedServer::bindLoopback(int port)
{
    // Non-blocking, so that the accept loop in serve() ends with an error when no connection is
    // left, instead of blocking the thread.
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Whichever descriptor was opened stays in its member, and the destructor closes it.
    if (listener < 0 || wake < 0)
        return false;
    // Not SO_REUSEPORT: a second engine must not share the port silently.
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port.
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
           ::listen(listener, limits.backlog) == 0;
}

void GuardedServer::halt()
{
    {
        // Set under the lock, so that a worker cannot test the condition, miss the change and then
        // sleep through the notification.
        const std::lock_guard lock(queueMutex);
        halting = true;
    }
    queueWake.notify_all();
    // `halting` is set before this write, so the epoll loop sees it once woken. The eventfd is
    // never read and stays readable, so a halt() that comes before serve() reaches its first wait
    // is not lost.
    if (wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }
}

void GuardedServer::serve()
{
    for (size_t i = 0; i < limits.workers; ++i)
        workers.emplace_back(&GuardedServer::work, this);

    const int events = ::epoll_create1(EPOLL_CLOEXEC);
    const auto watch = [events](int fd) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        return ::epoll_ctl(events, EPOLL_CTL_ADD, fd, &event) == 0;
    };
    watch(listener);
    watch(wake);
    const uid_t self = ::geteuid();

    // Accepted connections with nothing to read yet, in the order they came
    // (which is also the order of their deadlines).
    std::map<int, Clock::time_point> waiting;
    // May hold entries whose connection has gone on to a worker or been closed. Since the kernel
    // reuses descriptor numbers, oldest() also compares the time: an old entry for descriptor 9
    // does not match a newer connection that was given 9.
    std::deque<Accepted> order;
    const auto drop = [&](int fd) {
        ::epoll_ctl(events, EPOLL_CTL_DEL, fd, nullptr);
        waiting.erase(fd);
        ::close(fd);
    };
    // The oldest connection still waiting, dropping stale entries of `order`.
    const auto oldest = [&]() -> std::optional<Accepted> {
        while (!order.empty()) {
            const auto found = waiting.find(order.front().fd);
            if (found != waiting.end() && found->second == order.front().at)
                return order.front();
            order.pop_front();
        }
        return std::nullopt;
    };

    for (;;) {
        int timeout = -1;
        // Sleeps until the first deadline, or without limit when nobody waits. At least 1 ms,
        // since 0 would spin and a negative value would wait for ever.
        if (const auto first = oldest())
            timeout = std::max(1, remainingMs(first->at + limits.requestTime));
        epoll_event ready[64];
        const int count = ::epoll_wait(events, ready, 64, timeout);
        {
            const std::lock_guard lock(queueMutex);
            if (halting)
                break;
        }
        for (int i = 0; i < count; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == wake)
                continue;
            if (fd != listener) {
                const bool hasData = (ready[i].events & EPOLLIN) != 0;
                const Clock::time_point at = waiting[fd];
                ::epoll_ctl(events, EPOLL_CTL_DEL, fd, nullptr);
                waiting.erase(fd);
                // Without EPOLLIN there is nothing to read, so no worker is spent on it.
                if (!hasData) {
                    ::close(fd);
                    continue;
                }
                std::optional<int> overflow;
                {
                    const std::lock_guard lock(queueMutex);
                    // When the workers fall behind, the longest queued connection gives way. It is
                    // closed after the lock is released.
                    if (readable.size() >= limits.connections) {
                        overflow = readable.front().fd;
                        readable.pop_front();
                    }
                    readable.push_back({fd, at});
                }
                if (overflow)
                    ::close(*overflow);
                queueWake.notify_one();
                continue;
            }
            // Takes every pending connection in one go. If an error ends the loop early, epoll,
            // being level-triggered, reports the listener again.
            for (;;) {
                const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted < 0) {
                    // Out of descriptors: the oldest waiting connection makes room.
                    if ((errno == EMFILE || errno == ENFILE) && oldest())
                        drop(oldest()->fd);
                    break;
                }
                // Another user's connection is closed before a byte is read.
                const std::optional<uid_t> owner = Http::loopbackPeerUser(accepted);
                // A peer whose user cannot be determined is turned away as well.
                if (!owner || *owner != self) {
                    ::close(accepted);
                    continue;
                }
                if (waiting.size() >= limits.connections)
                    if (const auto first = oldest())
                        drop(first->fd);
                // The deadline counts from here, so time spent silent or queued comes off the time
                // for the request.
                const Accepted connection{accepted, Clock::now()};
                if (!watch(accepted)) {
                    ::close(accepted);
                    continue;
                }
                waiting[accepted] = connection.at;
                order.push_back(connection);
            }
        }
        // Whatever has waited its whole time without a byte goes.
        while (const auto first = oldest()) {
            // `order` runs by time of acceptance, so the first connection still within its time
            // ends the search.
            if (Clock::now() < first->at + limits.requestTime)
                break;
            drop(first->fd);
        }
    }

    for (const auto &[fd, at] : waiting)
        ::close(fd);
    ::close(events);
    queueWake.notify_all();
    // Joined before `readable` is emptied, so no worker can still be taking from it. A worker in
    // the middle of a request finishes it first.
    for (std::thread &worker : workers)
        worker.join();
    workers.clear();
    const std::lock_guard lock(queueMutex);
    for (const Accepted &connection : readable)
        ::close(connection.fd);
    readable.clear();
}

void GuardedServer::work()
{
    for (;;) {
        Accepted connection{};
        {
            std::unique_lock lock(queueMutex);
            queueWake.wait(lock, [this] { return halting || !readable.empty(); });
            // Halting comes before queued work; serve() closes the connections left in the queue.
            if (halting)
                return;
            connection = readable.front();
            readable.pop_front();
        }
        // One that waited past its deadline for a worker is not read at all.
        if (Clock::now() >= connection.at + limits.requestTime)
            ::close(connection.fd);
        else
            serveConnection(connection);
    }
}

bool GuardedServer::clientLeft()
{
    if (currentConnection < 0)
        return false;
    // A poll with no timeout returns at once, so a long computation can ask often. A client that
    // has closed only its sending side counts as gone too.
    pollfd entry{currentConnection, POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void GuardedServer::serveConnection(Accepted connection)
{
    const int sock = connection.fd;
    // The deadline runs from acceptance: with a requestTime of 2 s, a connection that waited 1.5 s
    // has 0.5 s left to deliver its request.
    DeadlineStream stream(sock, connection.at + limits.requestTime, limits.writeTime);
    std::optional<Refusal> refusal;
    const DeadlineStream::Head head = stream.readHead(limits.head, refusal);
    if (head == DeadlineStream::Head::complete) {
        // Lets clientLeft() find this connection when it is called on this thread while the
        // request is handled. Reset afterwards, because the descriptor number may soon belong to
        // another connection.
        currentConnection = sock;
        bool closed = true;
        // The `true` asks cpp-httplib to close after the answer, so a connection carries a single
        // request.
        process_request(stream, true, closed, nullptr);
        currentConnection = -1;
    } else if (refusal) {
        // Written by hand, as cpp-httplib has not seen this request. An absent head has no refusal
        // and gets no answer.
        const std::string answer = "HTTP/1.1 " + std::to_string(refusal->status) + " " + reasonPhrase(refusal->status) +
                                   "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(refusal->reason.size()) + "\r\nConnection: close\r\n\r\n" +
                                   refusal->reason;
        stream.write(answer.data(), answer.size());
    }

    // Whatever the client still sends (a body refused unread) is drained for
    // a moment, so that closing does not reset the connection and lose the answer.
    Http::closeAfterDraining(sock, std::chrono::milliseconds(500), 1024 * 1024);
}

} // namespace Tessary::Engine
