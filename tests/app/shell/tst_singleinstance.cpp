/*
 * Tests a one-instance server on a Unix-domain socket, with server and clients in the same
 * process. The server works in the test thread's event loop while SingleInstance::send() and
 * forward() block, so a client that expects an answer runs on another thread and the test thread
 * turns the loop until it returns. The client's result is then compared with the signals the
 * server emitted. Raw sockets produce what the client class would not: a leftover socket file,
 * silent connections and a connection left waiting while descriptors run out.
 */
#include "PrivateHome.h"

#include "shell/SingleInstance.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <future>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Tessary;

namespace {

// Runs the blocking client on another thread while this one serves.
SingleInstance::Delivery sendWhileServing(const QString &path, const QJsonObject &message)
{
    // Calling send() directly would leave it waiting for an answer that only this thread's event
    // loop can produce. The path and the message are captured by value, so the two threads share
    // neither.
    auto delivery = std::async(std::launch::async, [=] { return SingleInstance::send(path, message); });
    // A wait of zero only asks whether the client is done; the server accepts, reads and answers
    // inside qWait().
    while (delivery.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    return delivery.get();
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void socketLivesInTheRuntimeDirectoryForUserOnly();
    void forwardsUrlsInOrderAndCommands();
    void secondServerRefusedWhileFirstRuns();
    void leftoverSocketFileIsReplaced();
    void nobodyListening();
    void badMessages_data();
    void badMessages();
    void refusalReachesTheClient();
    void largeBatchesArriveWholeAndInOrder();
    void survivesRunningOutOfDescriptors();
    void idleClientsCannotHoldTheInstance();
    void manyPendingClientsDoNotDelayACommand();

private:
    // Replaced by init() before every test and row, so the tests can all use the name "app"
    // without meeting each other's socket files.
    std::unique_ptr<TessaryTest::PrivateHome> m_home;
    QString runtime(const QString &name) const { return m_home->filePath("XDG_RUNTIME_DIR/" + name); }
};

void SingleInstanceTest::init()
{
    m_home = std::make_unique<TessaryTest::PrivateHome>();
    m_home->useHere();
}

void SingleInstanceTest::socketLivesInTheRuntimeDirectoryForUserOnly()
{
    const QString path = SingleInstance::socketPath(QStringLiteral("ai.zarvik.tessary.dev"));
    QCOMPARE(path, runtime("ai.zarvik.tessary.dev.instance"));
    // The slash and the space each become an underscore while the dots stay, so the identifier
    // yields one file name inside the runtime directory and not a path leading out of it.
    QCOMPARE(SingleInstance::socketPath(QStringLiteral("../x y")), runtime(".._x_y.instance"));

    SingleInstance instance(path);
    QVERIFY(instance.listen());
    const QFileInfo info(path);
    QVERIFY(info.exists());
    // Keeps only the group and other bits and compares them with none, so a single one of them
    // fails the test whatever the owner's bits are.
    QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                   | QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
             QFileDevice::Permissions());
}

void SingleInstanceTest::forwardsUrlsInOrderAndCommands()
{
    SingleInstance instance(SingleInstance::socketPath(QStringLiteral("app")));
    QVERIFY(instance.listen());
    QSignalSpy urls(&instance, &SingleInstance::urlsReceived);
    QSignalSpy commands(&instance, &SingleInstance::commandReceived);

    // The third address carries a percent-encoded letter: decoding or encoding it again on the way
    // would change the string and fail the comparison.
    const QStringList sent{"tessary-dev://auth?code=1&state=a", "tessary-dev://auth?code=2&state=b",
                           "tessary-dev://auth?code=%C3%A9&state=c"};
    QCOMPARE(sendWhileServing(instance.path(), SingleInstance::urlsMessage(sent)),
             SingleInstance::Delivery::Delivered);
    // One message gives one signal with the whole list, not one per address. There is no polling:
    // the signal is expected to be out by the time the client has its answer.
    QCOMPARE(urls.size(), 1);
    QCOMPARE(urls.at(0).at(0).toStringList(), sent);

    QCOMPARE(sendWhileServing(instance.path(), SingleInstance::commandMessage("toggle")),
             SingleInstance::Delivery::Delivered);
    QCOMPARE(sendWhileServing(instance.path(), SingleInstance::commandMessage("cancel")),
             SingleInstance::Delivery::Delivered);
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands.at(0).at(0).toString(), QStringLiteral("toggle"));
    QCOMPARE(commands.at(1).at(0).toString(), QStringLiteral("cancel"));
}

void SingleInstanceTest::secondServerRefusedWhileFirstRuns()
{
    SingleInstance first(SingleInstance::socketPath(QStringLiteral("app")));
    QVERIFY(first.listen());
    // The second server is created, used and destroyed on its own thread, so this one can keep
    // serving the first while the other tries to listen. The path is copied beforehand, so that
    // thread never touches the first instance.
    std::future<bool> second = std::async(std::launch::async, [path = first.path()] {
        SingleInstance other(path);
        return other.listen();
    });
    while (second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    QVERIFY(!second.get());
    // The failed attempt must not have taken the socket file away either: a client that goes by
    // the path still has to reach the first instance.
    QVERIFY(first.isListening());
    QCOMPARE(sendWhileServing(first.path(), SingleInstance::commandMessage("toggle")),
             SingleInstance::Delivery::Delivered);
}

void SingleInstanceTest::leftoverSocketFileIsReplaced()
{
    const QString path = SingleInstance::socketPath(QStringLiteral("app"));
    // A socket bound and closed without unlinking, as after a crash.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, so the path copied below stays null-terminated. It has to be shorter than
    // sun_path, which the copy does not check.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = path.toLocal8Bit();
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    // bind() creates the socket file, and closing the descriptor does not remove it. That leaves a
    // file with no listener behind it.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
    // Can be called on this thread: nothing listens, so the connection is refused at once and no
    // event loop is needed to answer.
    QCOMPARE(SingleInstance::send(path, SingleInstance::commandMessage("toggle")),
             SingleInstance::Delivery::NoInstance);

    // The counterpart of secondServerRefusedWhileFirstRuns(): the file exists in both cases, but
    // with nobody behind it listen() has to take the path over.
    SingleInstance instance(path);
    QVERIFY(instance.listen());
    QCOMPARE(sendWhileServing(path, SingleInstance::commandMessage("toggle")), SingleInstance::Delivery::Delivered);
}

void SingleInstanceTest::nobodyListening()
{
    // Here there is no socket file at all, and the result is the same as for a leftover one.
    QCOMPARE(SingleInstance::send(SingleInstance::socketPath("absent"), SingleInstance::commandMessage("toggle")),
             SingleInstance::Delivery::NoInstance);
}

void SingleInstanceTest::badMessages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // empty: no answer at all
    QTest::newRow("not JSON") << QByteArray("hello\n") << "message incompris.";
    QTest::newRow("unknown object") << QByteArray("{\"open\":1}\n") << "message incompris.";
    QTest::newRow("unknown command") << QByteArray("{\"command\":\"format-disk\"}\n")
                                     << "commande inconnue : format-disk.";
    QTest::newRow("command not a string") << QByteArray("{\"command\":[\"toggle\"]}\n")
                                          << "« command » doit être le nom d’une commande.";
    QTest::newRow("urls not a list") << QByteArray("{\"urls\":\"notarray\"}\n") << "« urls » doit être une liste d’adresses.";
    // One good address does not save the list: the message is refused as a whole, and so is an
    // empty list.
    QTest::newRow("urls not strings") << QByteArray("{\"urls\":[\"a://b\",1]}\n") << "« urls » doit être une liste d’adresses.";
    QTest::newRow("no urls") << QByteArray("{\"urls\":[]}\n") << "« urls » doit être une liste d’adresses.";
    // Each member would be accepted alone; a message may hold only one of them.
    QTest::newRow("both") << QByteArray("{\"urls\":[\"a://b\"],\"command\":\"toggle\"}\n") << "message incompris.";
    QTest::newRow("extra member") << QByteArray("{\"command\":\"toggle\",\"x\":1}\n") << "message incompris.";
    // Ten bytes over the limit with no newline, so the message never ends. This is the one row
    // where the connection is closed without an answer.
    QTest::newRow("too long, no newline") << QByteArray(SingleInstance::maximumMessageSize + 10, 'a') << QString();
}

void SingleInstanceTest::badMessages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    SingleInstance instance(SingleInstance::socketPath(QStringLiteral("app")));
    QVERIFY(instance.listen());
    QSignalSpy urls(&instance, &SingleInstance::urlsReceived);
    QSignalSpy commands(&instance, &SingleInstance::commandReceived);

    QLocalSocket client;
    client.connectToServer(instance.path());
    // The system completes the connection before the server accepts it, so this blocking wait
    // works although client and server share the thread. The polls below then run the event loop
    // for both.
    QVERIFY(client.waitForConnected(2000));
    client.write(bytes);
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QLocalSocket::UnconnectedState || client.canReadLine(), 10000);
    // The instance has to close the connection after a refusal too, not just answer. What the
    // client has already received can still be read afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 10000);
    const QByteArray reply = client.readAll();
    if (error.isEmpty()) {
        QCOMPARE(reply, QByteArray());
    } else {
        QVERIFY(reply.endsWith('\n'));
        const QJsonObject answer = QJsonDocument::fromJson(reply).object();
        // Compared as a JSON value: toBool() would also give false for a missing or mistyped "ok".
        QCOMPARE(answer.value("ok"), QJsonValue(false));
        QCOMPARE(answer.value("error").toString(), error);
    }
    // A refused message must have no effect, even where part of it was valid.
    QCOMPARE(urls.size(), 0);
    QCOMPARE(commands.size(), 0);
}

void SingleInstanceTest::refusalReachesTheClient()
{
    SingleInstance instance(SingleInstance::socketPath(QStringLiteral("app")));
    QVERIFY(instance.listen());
    QString reason;
    auto delivery = std::async(std::launch::async, [&] {
        // The time limit is given only to reach the parameter after it, which receives the reason.
        return SingleInstance::send(instance.path(), SingleInstance::commandMessage("format-disk"),
                                    std::chrono::seconds(5), &reason);
    });
    while (delivery.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    // get() has to come before the reason is read: the other thread writes it, and the finished
    // future makes that write visible here.
    QCOMPARE(delivery.get(), SingleInstance::Delivery::Refused);
    QCOMPARE(reason, QStringLiteral("commande inconnue : format-disk."));
}

// 300 URLs of 920 bytes (more than one message holds) all arrive, in order;
// a URL too long for any message is refused before anything is sent.
void SingleInstanceTest::largeBatchesArriveWholeAndInOrder()
{
    SingleInstance instance(SingleInstance::socketPath(QStringLiteral("app")));
    QVERIFY(instance.listen());
    QStringList received;
    // Appends the lists as they come in, so the final comparison also covers the order from one
    // message to the next.
    connect(&instance, &SingleInstance::urlsReceived, this, [&](const QStringList &urls) { received += urls; });
    QStringList sent;
    for (int i = 0; i < 300; ++i) {
        // The number is padded to three digits, so 7 gives n=007. The rest is filled with x up to
        // 920 ASCII characters, which makes 276,000 bytes of addresses in all, before quotes and
        // commas.
        const QString prefix = QStringLiteral("tessary-dev://auth?n=%1&state=").arg(i, 3, 10, QLatin1Char('0'));
        sent << prefix + QString(920 - prefix.size(), QLatin1Char('x'));
    }
    const auto messages = SingleInstance::urlsMessages(sent);
    QVERIFY(messages && messages->size() == 2);
    // The added 1 is the newline that ends a message; it counts towards the limit.
    for (const QJsonObject &message : *messages)
        QVERIFY(QJsonDocument(message).toJson(QJsonDocument::Compact).size() + 1 <= SingleInstance::maximumMessageSize);

    auto delivery = std::async(std::launch::async, [&] { return SingleInstance::forward(instance.path(), sent); });
    while (delivery.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    QCOMPARE(delivery.get(), SingleInstance::Delivery::Delivered);
    QTRY_COMPARE(received.size(), sent.size());
    QCOMPARE(received, sent);

    QString reason;
    // The filling alone is as long as the largest message, so no message can hold this address.
    const QString huge = "tessary-dev://auth?state=" + QString(SingleInstance::maximumMessageSize, QLatin1Char('y'));
    // Runs on this thread, with no loop turning to answer it, since the refusal is due before
    // anything is sent. The valid first address must not go out either.
    QCOMPARE(SingleInstance::forward(instance.path(), {sent.first(), huge}, &reason), SingleInstance::Delivery::Refused);
    QVERIFY(!reason.isEmpty());
    // Gives anything sent by mistake time to arrive before the count is compared.
    QTest::qWait(100);
    QCOMPARE(received.size(), sent.size());
}

namespace {

// A client connected at the system level; the instance has not seen it yet.
int rawClient(const QString &path)
{
    // The caller owns the returned descriptor and closes it. connect() succeeds once the system
    // has queued the connection, with no accept needed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        // Callers look for -1 to make sure that every connection was made.
        return -1;
    }
    return fd;
}

} // namespace

// With no descriptor left, accepting fails: the socket file stays, the
// instance keeps listening, and once descriptors are free again the waiting
// client and a later launch both reach it.
void SingleInstanceTest::survivesRunningOutOfDescriptors()
{
    // The limit belongs to the whole process, so it is kept here to be put back for the tests that
    // follow.
    rlimit original{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    // Lowers the soft limit only, to 256 at most, which keeps the loop below short. The hard limit
    // is untouched, so the old value can be restored without privileges.
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 256);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    SingleInstance instance(SingleInstance::socketPath(QStringLiteral("app")));
    QVERIFY(instance.listen());
    QSignalSpy commands(&instance, &SingleInstance::commandReceived);
    // Connected before the descriptors are used up, because the client needs one itself.
    const int waiting = rawClient(instance.path());
    QVERIFY(waiting >= 0);
    QList<int> hoarded;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        hoarded << fd;
    // Shows that open() stopped at the process's own limit and not for another reason. It must
    // directly follow the loop, before another call can change errno.
    QCOMPARE(errno, EMFILE);
    QTest::qWait(500); // the instance tries to accept, and fails, several times
    QVERIFY(instance.isListening());
    QVERIFY(QFileInfo::exists(instance.path()));
    for (int fd : hoarded)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &original);

    const QByteArray toggle = "{\"command\":\"toggle\"}\n";
    QCOMPARE(::write(waiting, toggle.constData(), size_t(toggle.size())), ssize_t(toggle.size()));
    // The client has not reconnected: the connection that could not be accepted earlier is the one
    // served now.
    QTRY_COMPARE_WITH_TIMEOUT(commands.size(), 1, 10000);
    ::close(waiting);

    QCOMPARE(sendWhileServing(instance.path(), SingleInstance::commandMessage("activate")),
             SingleInstance::Delivery::Delivered);
    SingleInstance second(instance.path());
    QVERIFY(!second.listen());
    // One command from the waiting client and one from the later launch; the refused second
    // instance added none.
    QCOMPARE(commands.size(), 2);
}

// Many clients that connect and say nothing (three times as many as may
// wait at once) are let go, the oldest first and all after a short while: a
// real client still gets through.
void SingleInstanceTest::idleClientsCannotHoldTheInstance()
{
    SingleInstance instance(SingleInstance::socketPath(QStringLiteral("app")));
    QVERIFY(instance.listen());
    QList<int> idle;
    // This thread does not turn its event loop here, so all the connections are queued before the
    // instance sees the first one.
    for (int i = 0; i < 3 * SingleInstance::maximumClients; ++i)
        idle << rawClient(instance.path());
    QVERIFY(!idle.contains(-1));
    QSignalSpy commands(&instance, &SingleInstance::commandReceived);
    auto delivery = std::async(std::launch::async, [&] {
        // Thirty seconds of patience, because the silent connections are ahead of this one in the
        // queue.
        return SingleInstance::send(instance.path(), SingleInstance::commandMessage("toggle"), std::chrono::seconds(30));
    });
    while (delivery.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    QCOMPARE(delivery.get(), SingleInstance::Delivery::Delivered);
    QCOMPARE(commands.size(), 1);
    // The idle ones are closed by the instance.
    for (int fd : idle) {
        char byte;
        // recv() returns 0 once the other side has closed, and -1 while the connection is open and
        // silent. MSG_DONTWAIT keeps it from blocking, so the poll can run the loop in which the
        // instance drops its clients.
        QTRY_COMPARE_WITH_TIMEOUT(::recv(fd, &byte, 1, MSG_DONTWAIT), ssize_t(0), 10000);
        ::close(fd);
    }
}

// 200 connections of the same user, opened before the instance gets to
// them and silent: a command sent as `tessary --toggle` sends it (default
// 5 s patience) is still delivered.
void SingleInstanceTest::manyPendingClientsDoNotDelayACommand()
{
    SingleInstance instance(SingleInstance::socketPath(QStringLiteral("app")));
    QVERIFY(instance.listen());
    QList<int> idle;
    // On Linux a blocking connect() to a Unix socket waits while the queue of pending connections
    // is full. Nothing is accepted during this loop, so the queue has to take all 200 or the test
    // stops here.
    for (int i = 0; i < 200; ++i)
        idle << rawClient(instance.path());
    QVERIFY(!idle.contains(-1));
    QSignalSpy commands(&instance, &SingleInstance::commandReceived);
    QCOMPARE(sendWhileServing(instance.path(), SingleInstance::commandMessage("toggle")),
             SingleInstance::Delivery::Delivered);
    QCOMPARE(commands.size(), 1);
    // Only the delivery matters here: unlike in idleClientsCannotHoldTheInstance(), the test does
    // not wait for the instance to close them.
    for (int fd : idle)
        ::close(fd);
}

// A core application without a GUI is enough: the tests need an event loop but no display.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
