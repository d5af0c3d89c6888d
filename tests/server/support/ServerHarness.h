#pragma once

#include <httplib.h>

#include <QProcess>
#include <QString>

#include <map>
#include <memory>
#include <string>

namespace TessaryServerTest {

struct Reply {
    int status = 0; // 0: no answer
    std::string body;
    httplib::Headers headers;

    std::string header(const std::string &name) const;
};

// A minimal browser for the server's pages: keeps the cookies it is given,
// never follows redirects, sends forms as a browser does.
class WebClient {
public:
    WebClient(std::string host, int port);

    Reply get(const std::string &target);
    Reply postForm(const std::string &path, const httplib::Params &fields);
    std::map<std::string, std::string> cookies;
    // Sent as Accept-Language when not empty.
    std::string acceptLanguage;

private:
    httplib::Headers requestHeaders() const;
    Reply keep(const httplib::Result &result);

    httplib::Client m_client;
};

// The value of the hidden input `name` in a page; empty when missing.
std::string hiddenField(const std::string &html, const std::string &name);
// The `csrf` value and the action of the first form whose action contains `actionPart`.
std::pair<std::string, std::string> formFor(const std::string &html, const std::string &actionPart);

// What a person does on the connect page: opens it (`target`: path and
// query of the connect URL), types the password (twice, after the server's
// setup code, when `creating`) and presses the button. The answer to the button.
Reply approveConnect(WebClient &browser, const std::string &target, const std::string &password,
                     bool creating = false, const std::string &setupCode = {});
// The application's callback URL that an approved connect page hands over
// (its success page's Refresh header); empty when the page did not approve.
std::string callbackOf(const Reply &approved);
// Signs in on the account page; true when the server opened a session.
bool signIn(WebClient &browser, const std::string &password);
// The whole link of a computer as the application does it (connect page,
// callback, code exchange); the device token, empty on failure.
std::string linkDevice(int port, const std::string &password, const std::string &device = "Poste");

// One plain TCP connection to a loopback server, for requests no HTTP client
// would send: written piece by piece, from a chosen source address of the
// loopback network, every wait bounded.
class RawConnection {
public:
    RawConnection(int port, const std::string &sourceAddress = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return m_fd >= 0; }
    // Writes all of `data` within `waitMs`; false when the server stopped
    // taking it (closed, or its buffers stayed full).
    bool send(const std::string &data, int waitMs = 5000);
    // Whether the server has written something (or closed) already.
    bool answered() const;
    // Everything the server sends until it closes or `waitMs` pass.
    std::string receive(int waitMs);
    // The status of the answer received within `waitMs`; 0 when none came.
    int status(int waitMs);

private:
    int m_fd = -1;
};

// A whole request sent over a RawConnection from `sourceAddress`; its answer's status.
int rawRequest(int port, const std::string &sourceAddress, const std::string &request);

// The tessary-server executable of this build on a free loopback port, with
// its own data folder.
class ServerProcess {
public:
    explicit ServerProcess(QString dataDirectory);
    ~ServerProcess();

    static QString executable();
    // Runs `tessary-server --set-password` with `password` on standard input.
    int setPassword(const std::string &password);
    // Starts the server and waits until it listens; false when it ended first.
    bool start(const QStringList &extraArguments = {});
    // SIGKILL, then waits for the end.
    void kill();
    // SIGTERM; the exit status (-1 when it crashed or did not end).
    int terminate();

    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString dataDirectory() const { return m_data; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QByteArray standardError();
    // Waits up to `waitMs` for a line of standard output starting with `prefix`; the rest of the line.
    QString outputLine(const QString &prefix, int waitMs = 5000);

private:
    QString m_data;
    QProcess m_process;
    QByteArray m_stderr;
    QByteArray m_stdout;
    int m_port = 0;
};

} // namespace TessaryServerTest
