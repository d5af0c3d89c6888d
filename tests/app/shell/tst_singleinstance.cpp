#include "shell/SingleInstance.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Tessary;

namespace {

// Runs the blocking client on another thread while this one serves.
SingleInstance::Delivery sendWhileServing(const QString &path, const QJsonObject &message)
{
    auto delivery = std::async(std::launch::async, [=] { return SingleInstance::send(path, message); });
    while (delivery.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    return delivery.get();
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void socketLivesInTheRuntimeDirectoryForUserOnly();
    void forwardsUrlsInOrderAndCommands();
    void secondServerRefusedWhileFirstRuns();
    void leftoverSocketFileIsReplaced();
    void nobodyListening();
    void badMessages_data();
    void badMessages();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
};

void SingleInstanceTest::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QFile::setPermissions(m_runtime->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", m_runtime->path().toLocal8Bit());
}

void SingleInstanceTest::socketLivesInTheRuntimeDirectoryForUserOnly()
{
    const QString path = SingleInstance::socketPath(QStringLiteral("ai.zarvik.tessary.dev"));
    QCOMPARE(path, m_runtime->filePath("ai.zarvik.tessary.dev.instance"));
    QCOMPARE(SingleInstance::socketPath(QStringLiteral("../x y")), m_runtime->filePath(".._x_y.instance"));

    SingleInstance instance(path);
    QVERIFY(instance.listen());
    const QFileInfo info(path);
    QVERIFY(info.exists());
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

    const QStringList sent{"tessary-dev://auth?code=1&state=a", "tessary-dev://auth?code=2&state=b",
                           "tessary-dev://auth?code=%C3%A9&state=c"};
    QCOMPARE(sendWhileServing(instance.path(), SingleInstance::urlsMessage(sent)),
             SingleInstance::Delivery::Delivered);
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
    std::future<bool> second = std::async(std::launch::async, [path = first.path()] {
        SingleInstance other(path);
        return other.listen();
    });
    while (second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    QVERIFY(!second.get());
    QVERIFY(first.isListening());
    QCOMPARE(sendWhileServing(first.path(), SingleInstance::commandMessage("toggle")),
             SingleInstance::Delivery::Delivered);
}

void SingleInstanceTest::leftoverSocketFileIsReplaced()
{
    const QString path = SingleInstance::socketPath(QStringLiteral("app"));
    // A socket bound and closed without unlinking, as after a crash.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = path.toLocal8Bit();
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(SingleInstance::send(path, SingleInstance::commandMessage("toggle")),
             SingleInstance::Delivery::NoInstance);

    SingleInstance instance(path);
    QVERIFY(instance.listen());
    QCOMPARE(sendWhileServing(path, SingleInstance::commandMessage("toggle")), SingleInstance::Delivery::Delivered);
}

void SingleInstanceTest::nobodyListening()
{
    QCOMPARE(SingleInstance::send(SingleInstance::socketPath("absent"), SingleInstance::commandMessage("toggle")),
             SingleInstance::Delivery::NoInstance);
}

void SingleInstanceTest::badMessages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("not JSON") << QByteArray("hello\n") << QByteArray("{\"ok\":false}\n");
    QTest::newRow("unknown object") << QByteArray("{\"open\":1}\n") << QByteArray("{\"ok\":false}\n");
    QTest::newRow("too long, no newline") << QByteArray(SingleInstance::maximumMessageSize + 10, 'a') << QByteArray();
}

void SingleInstanceTest::badMessages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, reply);
    SingleInstance instance(SingleInstance::socketPath(QStringLiteral("app")));
    QVERIFY(instance.listen());
    QSignalSpy urls(&instance, &SingleInstance::urlsReceived);
    QSignalSpy commands(&instance, &SingleInstance::commandReceived);

    QLocalSocket client;
    client.connectToServer(instance.path());
    QVERIFY(client.waitForConnected(2000));
    client.write(bytes);
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QLocalSocket::UnconnectedState || client.canReadLine(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 10000);
    QCOMPARE(client.readAll(), reply);
    QCOMPARE(urls.size(), 0);
    QCOMPARE(commands.size(), 0);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
