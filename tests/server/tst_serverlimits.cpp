#include "ServerHarness.h"

#include "server/ServerConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <unistd.h>

using namespace TessaryServerTest;

namespace {

const std::string password = "le bon mot de passe";

// A field of /proc/<pid>/status, in kB (VmRSS, VmHWM); -1 when unreadable.
long statusKb(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').front().toLong();
    return -1;
}

// Starts counting the process's peak resident memory afresh from now.
bool resetPeak(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// `inflated` zero bytes, gzip-compressed (about a thousandth of the size).
std::string gzipOfZeros(size_t inflated)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string zeros(1 << 20, '\0'), out;
    char buffer[1 << 16];
    for (size_t done = 0; done <= inflated;) {
        const bool last = done + zeros.size() >= inflated;
        stream.next_in = reinterpret_cast<Bytef *>(zeros.data());
        stream.avail_in = uInt(std::min(zeros.size(), inflated - done));
        done += stream.avail_in + (last ? 1 : 0);
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

} // namespace

// The real tessary-server process against clients that do not play fair:
// endless heads, bodies that never end or expand, connections that drip.
// Its memory is read from /proc; every flood is bounded (64 MiB at most).
class ServerLimitsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void floods_data();
    void floods();
    void slowClientsDelayNoOne();
    void oneAddressDelaysNoOneElse_data();
    void oneAddressDelaysNoOneElse();
    void connectionsBeyondTheQueueAreTurnedAway();
    void taskListsComeInBoundedPages();
    void firstPasswordNeedsTheSetupCode();

private:
    QTemporaryDir m_home;
    std::unique_ptr<ServerProcess> m_server;
    std::string m_token;
};

void ServerLimitsTest::initTestCase()
{
    m_server = std::make_unique<ServerProcess>(m_home.filePath("data"));
    QCOMPARE(m_server->setPassword(password), 0);
    QVERIFY(m_server->start());
    m_token = linkDevice(m_server->port(), password);
    QCOMPARE(m_token.size(), size_t(43));
}

void ServerLimitsTest::floods_data()
{
    QTest::addColumn<std::string>("head");
    QTest::addColumn<std::string>("filler"); // repeated until the server answers (64 MiB at most)
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("expected");
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
    const auto post = [](const std::string &headers) {
        return "POST /api/tasks HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + headers;
    };
    QTest::newRow("endless request line") << std::string("GET /") << std::string(4096, 'a') << false << 414;
    QTest::newRow("endless header line") << std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ")
                                         << std::string(4096, 'a') << false << 431;
    QTest::newRow("endless list of headers") << std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                                             << std::string("X-Filler: a\r\n") << false << 431;
    QTest::newRow("chunked body without a token") << post("Transfer-Encoding: chunked\r\n\r\n") << chunk << false
                                                  << 401;
    QTest::newRow("chunked body with a token") << post("Transfer-Encoding: chunked\r\n\r\n") << chunk << true << 413;
    QTest::newRow("endless chunk size") << post("Transfer-Encoding: chunked\r\n\r\n") << std::string(4096, '0')
                                        << true << 413;
    QTest::newRow("declared length over the limit")
        << post("Content-Length: 67108864\r\n\r\n") << std::string(0x10000, ' ') << true << 413;
    const std::string bomb = gzipOfZeros(64u << 20);
    QTest::newRow("gzip body expanding to 64 MiB")
        << post("Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n\r\n" + bomb)
        << std::string() << true << 415;
}

void ServerLimitsTest::floods()
{
    QFETCH(std::string, head);
    QFETCH(std::string, filler);
    QFETCH(bool, withToken);
    QFETCH(int, expected);
    const qint64 pid = m_server->pid();
    QVERIFY(resetPeak(pid));
    const long before = statusKb(pid, "VmRSS");
    QVERIFY(before > 0);

    RawConnection attacker(m_server->port());
    QVERIFY(attacker.connected());
    if (withToken) {
        const size_t requestLineEnd = head.find("\r\n") + 2;
        head.insert(requestLineEnd, "Authorization: Bearer " + m_token + "\r\n");
    }
    QVERIFY(attacker.send(head));
    // As long as the server takes it and has not answered, more of the same.
    size_t sent = 0;
    while (!filler.empty() && sent < (64u << 20) && !attacker.answered() && attacker.send(filler, 2000))
        sent += filler.size();
    const int status = attacker.status(15000);
    const long peak = statusKb(pid, "VmHWM");
    qInfo("sent %zu bytes after the head; answer %d; resident %ld kB, peak %ld kB", sent, status, before, peak);
    QCOMPARE(status, expected);
    // Refused long before the whole flood (sent stops when the server answers).
    QVERIFY2(sent < (16u << 20), std::to_string(sent).c_str());
    QVERIFY2(peak - before < 24 * 1024, std::to_string(peak - before).c_str());

    // The server still serves.
    httplib::Client client("127.0.0.1", m_server->port());
    const auto listed = client.Get("/api/tasks", {{"Authorization", "Bearer " + m_token}});
    QVERIFY(listed && listed->status == 200);
}

void ServerLimitsTest::slowClientsDelayNoOne()
{
    // A dozen connections that each send one byte every half second, never
    // finishing their request.
    constexpr int slowClients = 12;
    std::vector<std::unique_ptr<RawConnection>> drippers;
    for (int i = 0; i < slowClients; ++i) {
        drippers.push_back(std::make_unique<RawConnection>(m_server->port()));
        QVERIFY(drippers.back()->connected());
    }
    std::vector<int> statuses(slowClients, -1);
    std::vector<qint64> closedAfterMs(slowClients, -1);
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::thread dripping([&] {
        const std::string request = "POST /api/tasks HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (size_t at = 0; sinceStart.elapsed() < 30000; ++at) {
            bool anyOpen = false;
            for (int i = 0; i < slowClients; ++i) {
                if (closedAfterMs[size_t(i)] >= 0)
                    continue;
                const char next = request[std::min(at, request.size() - 1)];
                if (drippers[size_t(i)]->answered() || !drippers[size_t(i)]->send(std::string(1, next), 1000)) {
                    statuses[size_t(i)] = drippers[size_t(i)]->status(1000);
                    closedAfterMs[size_t(i)] = sinceStart.elapsed();
                    continue;
                }
                anyOpen = true;
            }
            if (!anyOpen)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });

    // Meanwhile a real request, once the slow ones hold their connections.
    QTest::qWait(1500);
    QElapsedTimer took;
    took.start();
    httplib::Client client("127.0.0.1", m_server->port());
    client.set_read_timeout(60, 0);
    const auto listed = client.Get("/api/tasks", {{"Authorization", "Bearer " + m_token}});
    const qint64 legitimateMs = took.elapsed();
    qInfo("the real request took %lld ms beside %d slow clients", legitimateMs, slowClients);
    QVERIFY(listed && listed->status == 200);
    // Served without waiting for the slow ones (they are cut after 10 s).
    QVERIFY2(legitimateMs < 5000, std::to_string(legitimateMs).c_str());

    dripping.join();
    // Each slow request was cut by its deadline counted from its start, not
    // from its last byte: answered 408 and closed well within 30 s.
    for (int i = 0; i < slowClients; ++i) {
        QVERIFY2(closedAfterMs[size_t(i)] >= 0, "a slow client was never cut off");
        QCOMPARE(statuses[size_t(i)], 408);
    }
}

void ServerLimitsTest::oneAddressDelaysNoOneElse_data()
{
    QTest::addColumn<QString>("mode");   // drip or idle
    QTest::addColumn<QString>("source"); // the flood's loopback address
    QTest::addColumn<bool>("otherUser"); // the flood runs as another local account
    QTest::newRow("another address, dripping") << "drip" << "127.0.0.2" << false;
    QTest::newRow("another address, idle") << "idle" << "127.0.0.2" << false;
    // The same address as the owner's, from another account of this computer.
    QTest::newRow("another local account, dripping") << "drip" << "127.0.0.1" << true;
    QTest::newRow("another local account, idle") << "idle" << "127.0.0.1" << true;
}

void ServerLimitsTest::oneAddressDelaysNoOneElse()
{
    using namespace Tessary::Server::ServerConstants;
    QFETCH(QString, mode);
    QFETCH(QString, source);
    QFETCH(bool, otherUser);
    if (otherUser && ::getuid() != 0)
        QSKIP("another local account needs root to start it");
    // A thousand connections that idle, or send a byte of their head every
    // 200 ms, never finishing it.
    constexpr int attackers = 1000;
    const QString flooder = QFINDTESTDATA("support/flooder.py");
    QStringList command{"/usr/bin/python3", flooder, QString::number(m_server->port()), QString::number(attackers),
                        mode, source};
    if (otherUser)
        command = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + command;
    QProcess flood;
    flood.start(otherUser ? "setpriv" : command.takeFirst(), command);
    const auto said = [&flood] {
        while (!flood.canReadLine() && flood.waitForReadyRead(60000)) {
        }
        return QString::fromUtf8(flood.readLine().trimmed());
    };
    QCOMPARE(said(), QStringLiteral("ready"));

    // Meanwhile the owner's requests are served one after the other.
    qint64 slowestMs = 0;
    httplib::Client client("127.0.0.1", m_server->port());
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer took;
        took.start();
        const auto listed = client.Get("/api/tasks", {{"Authorization", "Bearer " + m_token}});
        slowestMs = std::max(slowestMs, took.elapsed());
        QVERIFY(listed);
        QCOMPARE(listed->status, 200);
    }
    // All the while the flood held its share of the server and no more: the
    // rest of its connections were turned away at once (503).
    flood.write("\n");
    const QString report = said();
    QVERIFY(flood.waitForFinished(30000));
    qInfo("slowest of 10 requests beside %d %s connections (%s): %lld ms; %s", attackers, qPrintable(mode),
          QTest::currentDataTag(), slowestMs, qPrintable(report));
    QCOMPARE(report, QStringLiteral("held %1 answered %2 refused 0")
                         .arg(Connections::perClient)
                         .arg(attackers - int(Connections::perClient)));
}

void ServerLimitsTest::connectionsBeyondTheQueueAreTurnedAway()
{
    using namespace Tessary::Server::ServerConstants;
    // Every worker busy with an idle connection and the queue full behind
    // them, from as many addresses as that takes (each holds its share only).
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (size_t i = 0; i < Connections::workers + Connections::queued; ++i) {
        const std::string source = "127.0.1." + std::to_string(1 + i / Connections::perClient);
        idle.push_back(std::make_unique<RawConnection>(m_server->port(), source));
        QVERIFY(idle.back()->connected());
    }
    QTest::qWait(500);
    // One more is answered at once rather than kept waiting in memory.
    RawConnection late(m_server->port());
    QVERIFY(late.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QCOMPARE(late.status(3000), 503);
    // Once the idle ones are cut off, everyone is served again.
    QTRY_VERIFY_WITH_TIMEOUT(rawRequest(m_server->port(), "127.0.0.1",
                                        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                                 == 200,
                             30000);
}

void ServerLimitsTest::taskListsComeInBoundedPages()
{
    using namespace Tessary::Server;
    // An account holding a thousand tasks of 198 kB each.
    ServerProcess server(m_home.filePath("paged"));
    QCOMPARE(server.setPassword(password), 0);
    QVERIFY(server.start());
    const std::string token = linkDevice(server.port(), password);
    QVERIFY(!token.empty());
    // Written in one transaction beside the running server, three tasks a
    // second (so that pages also part tasks of the same second).
    constexpr size_t stored = 1000;
    {
        sqlite3 *db = nullptr;
        const QString file = QDir(server.dataDirectory()).filePath(QString::fromUtf8(ServerConstants::databaseFile.data()));
        QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        const char *fill = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                           "INSERT INTO tasks (title, status, raw_transcript, text, created_at) "
                           "SELECT 'Tâche ' || i, 'todo', replace(hex(zeroblob(50000)), '0', 't'), "
                           "replace(hex(zeroblob(49000)), '0', 'x'), 1700000000 + i / 3 FROM n";
        const int filled = sqlite3_exec(db, fill, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(filled, SQLITE_OK);
    }
    const httplib::Headers bearer{{"Authorization", "Bearer " + token}};

    // Four first pages at once cost the server a few megabytes.
    const qint64 pid = server.pid();
    QVERIFY(resetPeak(pid));
    const long before = statusKb(pid, "VmRSS");
    std::vector<int> statuses(4, 0);
    std::vector<std::thread> readers;
    for (int &status : statuses)
        readers.emplace_back([&server, &bearer, &status] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_read_timeout(60, 0);
            if (const auto listed = client.Get("/api/tasks", bearer))
                status = listed->status;
        });
    for (std::thread &reader : readers)
        reader.join();
    const long peak = statusKb(pid, "VmHWM");
    qInfo("four lists of %zu tasks of 198 kB at once: resident %ld kB, peak %ld kB", stored, before, peak);
    QCOMPARE(statuses, std::vector<int>(4, 200));
    QVERIFY2(peak - before < 48 * 1024, std::to_string(peak - before).c_str());

    // Following the pages gives every task once, newest first.
    httplib::Client client("127.0.0.1", server.port());
    std::vector<long long> ids;
    std::string next = "/api/tasks";
    size_t pages = 0;
    while (!next.empty()) {
        const auto listed = client.Get(next, bearer);
        QVERIFY(listed);
        QCOMPARE(listed->status, 200);
        // Read with Qt's parser, much quicker than the library's in this
        // unoptimised test build.
        const QJsonArray page = QJsonDocument::fromJson(QByteArray::fromStdString(listed->body)).array();
        QVERIFY(!page.isEmpty() && size_t(page.size()) <= ServerConstants::Paging::defaultTasks);
        for (const QJsonValue &task : page)
            ids.push_back(task[QLatin1String("id")].toString().toLongLong());
        ++pages;
        const std::string link = listed->get_header_value("Link");
        next = link.empty() ? std::string() : link.substr(1, link.find('>') - 1);
        QVERIFY(link.empty() || link.ends_with("; rel=\"next\""));
    }
    QCOMPARE(ids.size(), stored);
    QVERIFY(std::adjacent_find(ids.begin(), ids.end(), std::less_equal<>()) == ids.end());
    QVERIFY2(pages > 1, std::to_string(pages).c_str());
    // A smaller page on request; a cursor that is not one is refused.
    const auto three = client.Get("/api/tasks?limit=3", bearer);
    QVERIFY(three && three->status == 200);
    QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(three->body)).array().size(), 3);
    QCOMPARE(client.Get("/api/tasks?cursor=12;DROP", bearer)->status, 400);

    // The account page lists its tasks the same way, a page at a time.
    WebClient browser("127.0.0.1", server.port());
    QVERIFY(signIn(browser, password));
    size_t rows = 0;
    for (std::string target = "/"; !target.empty();) {
        const Reply shown = browser.get(target);
        QCOMPARE(shown.status, 200);
        size_t onPage = 0;
        for (size_t at = shown.body.find("data-task=\""); at != std::string::npos;
             at = shown.body.find("data-task=\"", at + 1))
            ++onPage;
        QVERIFY(onPage > 0 && onPage <= ServerConstants::Paging::defaultTasks);
        rows += onPage;
        const size_t link = shown.body.find("\" rel=\"next\"");
        target.clear();
        if (link != std::string::npos) {
            const size_t start = shown.body.rfind("href=\"", link) + 6;
            target = shown.body.substr(start, shown.body.find('#', start) - start);
        }
    }
    QCOMPARE(rows, stored);
}

void ServerLimitsTest::firstPasswordNeedsTheSetupCode()
{
    ServerProcess fresh(m_home.filePath("fresh"));
    QVERIFY(fresh.start());
    // The code is shown where whoever started the server sees it.
    const QString code = fresh.outputLine(QStringLiteral("setup code: "));
    QVERIFY2(QRegularExpression(QStringLiteral("^[2-9a-z]{4}-[2-9a-z]{4}-[2-9a-z]{4}$")).match(code).hasMatch(),
             qPrintable(code));
    QTRY_VERIFY(fresh.standardError().contains(code.toUtf8()));

    // Any local user reaching the page cannot choose the password without it.
    WebClient stranger("127.0.0.1", fresh.port());
    const Reply page = stranger.get("/");
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.find("name=\"setup\"") != std::string::npos);
    const std::string form = hiddenField(page.body, "form");
    const auto choose = [&](WebClient &browser, const std::string &setup, const std::string &chosen) {
        httplib::Params fields{{"form", form}, {"password", chosen}, {"confirmation", chosen}};
        if (!setup.empty())
            fields.emplace("setup", setup);
        return browser.postForm("/setup", fields);
    };
    QCOMPARE(choose(stranger, {}, "mot de passe volé").status, 403);
    QCOMPARE(choose(stranger, "abcd-efgh-jkmn", "mot de passe volé").status, 403);

    // With the code, typed loosely (capitals, blanks), the account is created
    // and this browser signed in.
    const std::string typed = " " + code.toUpper().replace(u'-', u' ').toStdString() + " ";
    const Reply created = choose(stranger, typed, password);
    QCOMPARE(created.status, 303);
    QVERIFY(stranger.cookies.count("tessary_session"));
    QCOMPARE(stranger.get("/").body.find("name=\"setup\""), std::string::npos);
    // Used once: the same code does not set another password.
    QCOMPARE(choose(stranger, code.toStdString(), "un autre mot de passe").status, 303);
    QVERIFY(!linkDevice(fresh.port(), password).empty());
    QVERIFY(linkDevice(fresh.port(), "un autre mot de passe").empty());

    // Started again with an account, the server shows no code.
    QCOMPARE(fresh.terminate(), 0);
    QVERIFY(fresh.start());
    QVERIFY(fresh.outputLine(QStringLiteral("setup code: "), 1000).isEmpty());
    QVERIFY(!fresh.standardError().contains("setup code"));
}

QTEST_GUILESS_MAIN(ServerLimitsTest)

#include "tst_serverlimits.moc"
