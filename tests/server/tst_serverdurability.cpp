#include "ServerHarness.h"

#include "server/Crypto.h"
#include "server/SqliteStorage.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace Tessary::Server;
using namespace TessaryServerTest;
using nlohmann::json;

namespace {

const std::string password = "un mot de passe solide";

// A database as the first released server left it (schema version 1), with
// one linked device whose token is `token` and one task.
void writeVersionOne(const std::string &path, const std::string &token)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The raw string is interrupted to insert the token's digest, since the table keeps no plain
    // token. The device row comes before the task that refers to it. This tasks table has no
    // columns for intent or text, which is what the migration has to add.
    const std::string sql = R"sql(
        CREATE TABLE account (id INTEGER PRIMARY KEY CHECK (id = 1), password_hash TEXT NOT NULL);
        CREATE TABLE login_codes (code_digest TEXT PRIMARY KEY, challenge TEXT NOT NULL,
                                  device_name TEXT NOT NULL, expires_at INTEGER NOT NULL);
        CREATE TABLE devices (id INTEGER PRIMARY KEY, name TEXT NOT NULL, token_digest TEXT NOT NULL UNIQUE,
                              linked_at INTEGER NOT NULL);
        CREATE TABLE tasks (id INTEGER PRIMARY KEY, title TEXT NOT NULL, status TEXT NOT NULL,
                            raw_transcript TEXT NOT NULL, client_name TEXT, due_date TEXT,
                            device_id INTEGER REFERENCES devices (id) ON DELETE SET NULL,
                            created_at INTEGER NOT NULL);
        CREATE TABLE sessions (session_digest TEXT PRIMARY KEY, csrf TEXT NOT NULL, expires_at INTEGER NOT NULL);
        INSERT INTO devices VALUES (1, 'Ancien poste', ')sql" + Crypto::sha256Hex(token) + R"sql(', 1700000000);
        INSERT INTO tasks VALUES (1, 'Tâche d’avant', 'waiting', 'dite autrefois', 'Acme', NULL, 1, 1700000100);
        PRAGMA user_version = 1;
    )sql";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Opens the file read-only so that looking at the version cannot change it.
int userVersion(const std::string &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    sqlite3_step(statement);
    const int version = sqlite3_column_int(statement, 0);
    // The statement must be finalised first: sqlite3_close() refuses to close a connection that
    // still has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return version;
}

// Every stored task's id, page after page (each names the next in its Link header).
std::set<std::string> storedIds(int port, const std::string &token)
{
    httplib::Client client("127.0.0.1", port);
    std::set<std::string> ids;
    for (std::string target = "/api/tasks"; !target.empty();) {
        const auto listed = client.Get(target, {{"Authorization", "Bearer " + token}});
        if (!listed || listed->status != 200)
            break;
        for (const json &task : json::parse(listed->body))
            ids.insert(task.at("id").get<std::string>());
        const std::string link = listed->get_header_value("Link");
        target = link.empty() ? std::string() : link.substr(1, link.find('>') - 1);
    }
    return ids;
}

} // namespace

// What the server keeps across a kill and across versions of its schema.
class ServerDurabilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void acknowledgedTasksSurviveSIGKILL();
    void olderSchemaIsMigrated();
    void newerSchemaIsRefused();
    void commandLineRefusals_data();
    void commandLineRefusals();
};

void ServerDurabilityTest::initTestCase()
{
    // The tests themselves call Crypto for tokens and digests, apart from the server process, so
    // the library is set up here as well.
    QVERIFY(Crypto::initialise());
    QVERIFY(QFileInfo(ServerProcess::executable()).isExecutable());
}

void ServerDurabilityTest::acknowledgedTasksSurviveSIGKILL()
{
    QTemporaryDir home;
    // A nested path that does not exist yet, so the permissions checked below are not simply those
    // of the temporary directory.
    ServerProcess server(home.filePath("data/tessary-server"));
    QCOMPARE(server.setPassword(password), 0);
    // The folder and the database are the owner's alone.
    QCOMPARE(QFileInfo(server.dataDirectory()).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
    // Qt's permission flags are hexadecimal digits, not octal modes. The mask 0x0777 keeps the
    // user, group and other digits and drops the separate owner digit; 0x0600 is then read and
    // write for the user and nothing for anyone else.
    QCOMPARE(QFileInfo(server.dataDirectory() + "/tessary-server.sqlite3").permissions() & 0x0777,
             QFileDevice::Permissions(0x0600));
    QVERIFY(server.start());
    const std::string token = linkDevice(server.port(), password);
    QCOMPARE(token.size(), size_t(43));

    // Four clients create tasks as fast as they can; the server is killed
    // while they are still sending.
    std::mutex lock;
    // Ids the server has confirmed; written by four threads and read by this one, so access goes
    // through lock.
    std::set<std::string> acknowledged;
    std::atomic<bool> stop = false;
    std::vector<std::thread> clients;
    // The number c is captured by value because the loop changes it while the threads run.
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", server.port());
            for (int i = 0; !stop; ++i) {
                const json body{{"title", "Tâche " + std::to_string(c) + "-" + std::to_string(i)},
                                {"status", "todo"},
                                {"rawTranscript", "dictée"}};
                const auto created = client.Post("/api/tasks", {{"Authorization", "Bearer " + token}}, body.dump(),
                                                 "application/json");
                // No answer means the connection broke, normally because of the kill. Such a task
                // may or may not be stored, so nothing is recorded for it.
                if (!created)
                    return;
                // An id enters the set only after its 201 has been received, which is the promise
                // being tested.
                if (created->status == 201) {
                    const std::lock_guard guard(lock);
                    acknowledged.insert(json::parse(created->body).at("id").get<std::string>());
                }
            }
        });
    QTRY_VERIFY_WITH_TIMEOUT(([&] { const std::lock_guard guard(lock); return acknowledged.size() >= 200; })(), 60000);
    // The kill comes before stop is set. The other way round, the clients could finish first and
    // the server would die idle, with no write in progress.
    server.kill();
    stop = true;
    for (std::thread &client : clients)
        client.join();

    QVERIFY(server.start());
    const std::set<std::string> stored = storedIds(server.port(), token);
    QVERIFY(acknowledged.size() >= 200);
    // Checked in one direction only: the server may hold more tasks than were confirmed, because
    // one can be stored just before the kill cuts off its answer.
    for (const std::string &id : acknowledged)
        QVERIFY2(stored.count(id), ("acknowledged task lost: " + id).c_str());
    QCOMPARE(server.terminate(), 0);
}

void ServerDurabilityTest::olderSchemaIsMigrated()
{
    QTemporaryDir data;
    const std::string database = data.filePath("tessary-server.sqlite3").toStdString();
    const std::string token = Crypto::randomToken();
    writeVersionOne(database, token);
    ServerProcess server(data.path());
    QCOMPARE(server.setPassword(password), 0);
    // The server has not been started yet, so it is the password command that has already brought
    // the file to the current version.
    QCOMPARE(userVersion(database), SqliteStorage::schemaVersion);

    QVERIFY(server.start());
    // The old device's token and task are still there; the new columns work.
    httplib::Client client("127.0.0.1", server.port());
    const httplib::Headers bearer{{"Authorization", "Bearer " + token}};
    // Posting with the old token shows that the device row survived, and the intent and text
    // fields exercise the added columns.
    const auto created = client.Post("/api/tasks", bearer,
                                     R"({"title":"Nouvelle","status":"todo","rawTranscript":"r","intent":"add_note",)"
                                     R"("text":"Note nettoyée"})",
                                     "application/json");
    QVERIFY(created);
    QCOMPARE(created->status, 201);
    const auto listed = client.Get("/api/tasks", bearer);
    QVERIFY(listed);
    const json tasks = json::parse(listed->body);
    QCOMPARE(tasks.size(), size_t(2));
    // The newest task comes first in the list, so the migrated one, dated 1700000100, is at index
    // 1.
    QCOMPARE(tasks[1].at("title").get<std::string>(), std::string("Tâche d’avant"));
    QCOMPARE(tasks[1].at("clientName").get<std::string>(), std::string("Acme"));
    QCOMPARE(tasks[1].at("status").get<std::string>(), std::string("waiting"));
    // A task from before the migration has no intent, and the field is left out of its JSON
    // altogether.
    QVERIFY(!tasks[1].contains("intent"));
    QCOMPARE(tasks[0].at("intent").get<std::string>(), std::string("add_note"));
    QCOMPARE(tasks[0].at("text").get<std::string>(), std::string("Note nettoyée"));
    QCOMPARE(server.terminate(), 0);
}

void ServerDurabilityTest::newerSchemaIsRefused()
{
    QTemporaryDir data;
    const std::string database = data.filePath("tessary-server.sqlite3").toStdString();
    {
        // Creates a database with the current schema; the block ends its life, so the storage
        // object is gone before the file is edited below.
        SqliteStorage storage(database);
    }
    sqlite3 *db = nullptr;
    sqlite3_open(database.c_str(), &db);
    // 99 passes for a newer schema only as long as schemaVersion stays below it.
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    ServerProcess server(data.path());
    QVERIFY(!server.start());
    QVERIFY(server.standardError().contains("newer server"));
    // The refusal must also leave the file as it was: the number is still 99, not lowered to the
    // version this program knows.
    QCOMPARE(userVersion(database), 99);
}

void ServerDurabilityTest::commandLineRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("public address") << QStringList{"--listen", "0.0.0.0:3000"} << "not a loopback address";
    QTest::newRow("network address") << QStringList{"--listen", "192.168.1.10:3000"} << "--allow-remote";
    QTest::newRow("web scheme as callback") << QStringList{"--callback-scheme", "https"} << "not an application";
    // 99999 is above 65535, the highest port number.
    QTest::newRow("bad port") << QStringList{"--listen", "127.0.0.1:99999"} << "invalid port";
}

void ServerDurabilityTest::commandLineRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QTemporaryDir data;
    QProcess process;
    // The program is run directly, because the test needs its own arguments and the raw exit code.
    // The listed arguments follow a valid data directory, so they are the part under test.
    process.start(ServerProcess::executable(), QStringList{"--data", data.path()} + arguments);
    // A server that accepted the arguments would keep running, and this wait would fail after 10
    // seconds.
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
    // The exit code is 2 for every row, so the message is what shows that the intended check
    // refused.
    QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(reason));
}

QTEST_GUILESS_MAIN(ServerDurabilityTest)

#include "tst_serverdurability.moc"
