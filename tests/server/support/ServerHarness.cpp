/*
 * Drives a real server process from tests and talks to it over HTTP and bare sockets.
 * ServerProcess starts the executable on a port chosen by the system and learns that port from its
 * standard error. WebClient then acts as a browser whose cookies persist from one request to the
 * next, and the free functions build the sign-in and device-linking steps on it by copying hidden
 * form fields from a page into the following post. RawConnection sends bytes as they are from a
 * chosen source address. Failures come back as empty strings, 0, -1 or false, so tests must check
 * the results.
 */
#include "ServerHarness.h"

#include "server/Crypto.h"

#include <nlohmann/json.hpp>

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TessaryServerTest {

// An absent header and one with an empty value both give an empty string.
std::string Reply::header(const std::string &name) const
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

WebClient::WebClient(std::string host, int port) : m_client(std::move(host), port)
{
    // Redirects are handed to the caller: signIn() recognises success by the 303 itself, which
    // would be lost if the client followed it.
    m_client.set_follow_location(false);
    m_client.set_read_timeout(30, 0);
}

// Joins the cookies into one header, such as "a=1; b=2". Empty cookies or an empty acceptLanguage
// leave their header out altogether instead of sending it blank.
httplib::Headers WebClient::requestHeaders() const
{
    std::string line;
    for (const auto &[name, value] : cookies)
        line += (line.empty() ? "" : "; ") + name + "=" + value;
    httplib::Headers headers;
    if (!line.empty())
        headers.emplace("Cookie", line);
    if (!acceptLanguage.empty())
        headers.emplace("Accept-Language", acceptLanguage);
    return headers;
}

// Turns a result into a Reply and updates the cookies on the way, so each request made through
// this class sees what earlier answers set. A failed transfer returns a default Reply and leaves
// the cookies alone.
Reply WebClient::keep(const httplib::Result &result)
{
    Reply reply;
    if (!result)
        return reply;
    reply.status = result->status;
    reply.body = result->body;
    reply.headers = result->headers;
    const auto range = result->headers.equal_range("Set-Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        // Keeps only what precedes the attributes: "sid=abc; Path=/" becomes "sid=abc". The split
        // at the first '=' leaves further ones in the value.
        const std::string pair = it->second.substr(0, it->second.find(';'));
        const size_t equals = pair.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string value = pair.substr(equals + 1);
        // An empty value or Max-Age=0 is how a server deletes a cookie, so the entry is removed,
        // not stored.
        if (value.empty() || it->second.find("Max-Age=0") != std::string::npos)
            cookies.erase(pair.substr(0, equals));
        else
            cookies[pair.substr(0, equals)] = value;
    }
    return reply;
}

Reply WebClient::get(const std::string &target) { return keep(m_client.Get(target, requestHeaders())); }

Reply WebClient::postForm(const std::string &path, const httplib::Params &fields)
{
    return keep(m_client.Post(path, requestHeaders(), fields));
}

// Finds the value by plain text search, so the page must write name and value next to each other,
// in this order and with double quotes. Returns an empty string if the field is absent.
std::string hiddenField(const std::string &html, const std::string &name)
{
    const std::string marker = "name=\"" + name + "\" value=\"";
    const size_t at = html.find(marker);
    if (at == std::string::npos)
        return {};
    const size_t start = at + marker.size();
    // &amp; is undone last. Taken earlier, it would turn "&amp;lt;" into "&lt;" and then into "<",
    // although the page meant the text "&lt;".
    std::string value = html.substr(start, html.find('"', start) - start);
    // The page escapes what it echoes; undo the entities it uses.
    for (const auto &[entity, text] : {std::pair{"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"},
                                       {"&amp;", "&"}})
        for (size_t found; (found = value.find(entity)) != std::string::npos;)
            value.replace(found, std::string_view(entity).size(), text);
    return value;
}

// Returns the action and csrf token of the first form whose action contains actionPart. That text
// must first occur inside an action attribute, because the search goes back from it to the
// attribute's start.
std::pair<std::string, std::string> formFor(const std::string &html, const std::string &actionPart)
{
    const size_t at = html.find(actionPart);
    if (at == std::string::npos)
        return {};
    const size_t actionStart = html.rfind("action=\"", at) + 8;
    const std::string action = html.substr(actionStart, html.find('"', actionStart) - actionStart);
    // Searching from the match onwards skips the tokens of earlier forms on the page.
    return {action, hiddenField(html.substr(at), "csrf")};
}

// Loads the connect page and posts its form back with the password, as a user would. If the page
// is not served with 200, that reply is returned and nothing is posted.
Reply approveConnect(WebClient &browser, const std::string &target, const std::string &password, bool creating,
                     const std::string &setupCode)
{
    const Reply page = browser.get(target);
    if (page.status != 200)
        return page;
    httplib::Params fields;
    for (const char *name : {"form", "challenge", "state", "device", "app"})
        fields.emplace(name, hiddenField(page.body, name));
    fields.emplace("password", password);
    // The form that creates the password also wants it repeated, along with the setup code.
    if (creating) {
        fields.emplace("confirmation", password);
        fields.emplace("setup", setupCode);
    }
    return browser.postForm("/connect", fields);
}

// The address sits in the Refresh header of a 200 page: "0; url=X" gives "X". rfind() with
// position 0 serves as a starts-with test.
std::string callbackOf(const Reply &approved)
{
    const std::string refresh = approved.header("Refresh");
    const std::string prefix = "0; url=";
    if (approved.status != 200 || refresh.rfind(prefix, 0) != 0)
        return {};
    return refresh.substr(prefix.size());
}

bool signIn(WebClient &browser, const std::string &password)
{
    const Reply page = browser.get("/");
    const Reply answer =
        browser.postForm("/login", {{"form", hiddenField(page.body, "form")}, {"password", password}});
    return answer.status == 303 && browser.cookies.count("tessary_session");
}

// Goes through the whole linking flow and returns the device token, or an empty string on failure.
// Only the challenge derived from the verifier goes through the browser. The verifier itself is
// sent with the code at the end, which lets the server tie both requests together.
std::string linkDevice(int port, const std::string &password, const std::string &device)
{
    using nlohmann::json;
    const std::string verifier = Tessary::Server::Crypto::randomToken();
    WebClient browser("127.0.0.1", port);
    const Reply approved =
        approveConnect(browser,
                       "/connect?challenge=" + Tessary::Server::Crypto::challengeOf(verifier) + "&state=s&device="
                           + httplib::detail::encode_query_param(device) + "&app=tessary",
                       password);
    const std::string location = callbackOf(approved);
    const size_t at = location.find("code=");
    if (at == std::string::npos)
        return {};
    // The 5 is the length of "code=". For "code=abc&state=s" the length works out as 8 - 0 - 5 =
    // 3. With no '&' after it, the huge count makes substr() run to the end.
    const std::string code = location.substr(at + 5, location.find('&', at) - at - 5);
    httplib::Client client("127.0.0.1", port);
    const auto issued =
        client.Post("/api/device-tokens", json{{"code", code}, {"verifier", verifier}}.dump(), "application/json");
    return issued && issued->status == 201 ? json::parse(issued->body).value("token", "") : std::string();
}

// Binding before connecting sets the address the server sees as the client's, so one machine can
// appear as several loopback clients. After a failure m_fd is -1, which the other methods test
// for.
RawConnection::RawConnection(int port, const std::string &sourceAddress)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // The socket is non-blocking, so EINPROGRESS only means the connection is still being made.
    // The poll below waits up to 5 seconds for its outcome, and a refusal shows up as POLLERR or
    // POLLHUP.
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0
        || (::connect(m_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0 && errno != EINPROGRESS)) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    pollfd entry{m_fd, POLLOUT, 0};
    if (::poll(&entry, 1, 5000) != 1 || (entry.revents & (POLLERR | POLLHUP))) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// waitMs covers the whole transfer, not each write. On false, part of the data may already have
// been sent.
bool RawConnection::send(const std::string &data, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    size_t done = 0;
    while (m_fd >= 0 && done < data.size()) {
        pollfd entry{m_fd, POLLOUT, 0};
        if (::poll(&entry, 1, int(deadline.remainingTime())) != 1 || (entry.revents & (POLLERR | POLLHUP)))
            return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the test program.
        const ssize_t n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // After EAGAIN or EINTR n is -1, which counts as no progress, and the loop polls again.
        done += size_t(std::max<ssize_t>(n, 0));
    }
    return m_fd >= 0;
}

// Looks without waiting or consuming anything. A connection closed by the server is readable too,
// so it also counts as answered.
bool RawConnection::answered() const
{
    pollfd entry{m_fd, POLLIN, 0};
    return m_fd >= 0 && ::poll(&entry, 1, 0) == 1;
}

// Collects bytes until the server closes, an error occurs or time runs out, and returns what has
// arrived by then. A connection the server keeps open therefore costs the full waitMs.
std::string RawConnection::receive(int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    std::string received;
    while (m_fd >= 0 && !deadline.hasExpired()) {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, int(deadline.remainingTime())) != 1)
            break;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            break;
        received.append(buffer, size_t(n));
    }
    return received;
}

int RawConnection::status(int waitMs)
{
    const std::string answer = receive(waitMs);
    // "HTTP/1.1 " takes 9 characters and the code the next 3, hence at least 12. Anything else,
    // including silence, gives 0.
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12)
        return 0;
    return std::stoi(answer.substr(9, 3));
}

int rawRequest(int port, const std::string &sourceAddress, const std::string &request)
{
    RawConnection connection(port, sourceAddress);
    return connection.send(request) ? connection.status(30000) : 0;
}

ServerProcess::ServerProcess(QString dataDirectory) : m_data(std::move(dataDirectory)) {}

ServerProcess::~ServerProcess()
{
    // Ensures that a test which fails midway leaves no server running.
    if (m_process.state() != QProcess::NotRunning)
        kill();
}

QString ServerProcess::executable()
{
    return qEnvironmentVariable("TESSARY_BUILD_DIR") + QStringLiteral("/server/tessary-server");
}

// Runs the executable separately on the same data directory and returns its exit code, or -1 if it
// crashed, never started or took over a minute.
int ServerProcess::setPassword(const std::string &password)
{
    QProcess process;
    process.start(executable(), {"--data", m_data, "--set-password"});
    process.write(QByteArray::fromStdString(password + "\n"));
    // Closing the channel gives the process an end of input after the password line.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool ServerProcess::start(const QStringList &extraArguments)
{
    // Output of an earlier run must go, or the search below would find the old port after a
    // restart.
    m_stderr.clear();
    m_stdout.clear();
    // Port 0 lets the system pick a free one, so servers started side by side do not collide.
    m_process.start(executable(), QStringList{"--data", m_data, "--listen", "127.0.0.1:0"} + extraArguments);
    if (!m_process.waitForStarted())
        return false;
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // The short wait bounds each round, so standard error is looked at again even when nothing
        // arrives on standard output.
        m_process.waitForReadyRead(200);
        m_stderr += m_process.readAllStandardError();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_stderr));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
        if (m_process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

// Searches all output since start(), so a line printed before the call is found as well, and
// repeated calls return the first match.
QString ServerProcess::outputLine(const QString &prefix, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        m_stdout += m_process.readAllStandardOutput();
        for (const QString &line : QString::fromUtf8(m_stdout).split(u'\n'))
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        // Tested after reading, so the last output of a process that has ended is still searched.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return {};
        m_process.waitForReadyRead(100);
    }
}

// Reading drains the process's buffer, so the text is appended to what start() has already
// gathered.
QByteArray ServerProcess::standardError()
{
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}

// SIGKILL leaves the server no chance to shut down in order. Call this and terminate() only while
// the process runs: processId() is 0 afterwards, and signalling 0 reaches the caller's own process
// group.
void ServerProcess::kill()
{
    ::kill(pid_t(m_process.processId()), SIGKILL);
    m_process.waitForFinished(10000);
}

// Asks for an orderly stop and returns the exit code, or -1 if a signal ended the process or it is
// still running after 10 seconds.
int ServerProcess::terminate()
{
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(10000))
        return -1;
    m_stderr += m_process.readAllStandardError();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

} // namespace TessaryServerTest
