#include "CoroutineTest.h"

#include "platform/RemoteDesktopPortal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;

namespace {

// Keysyms as the portal receives them.
constexpr int controlL = 0xffe3;
constexpr int shiftL = 0xffe1;
constexpr int insert = 0xff63;
constexpr int v = 0x76;
constexpr int capitalV = 0x56;

QString key(int keysym, bool pressed)
{
    return QStringLiteral("key %1 %2").arg(keysym).arg(pressed ? 1 : 0);
}

// A private session bus (dbus-daemon) with the stand-in portal on it.
class PortalBus {
public:
    PortalBus()
    {
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!m_daemon.waitForReadyRead(10000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_name = QStringLiteral("portal-test-%1").arg(++s_count);
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_name));
    }
    ~PortalBus()
    {
        stopPortal();
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    bool startPortal(const QStringList &arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        m_portal.setProcessEnvironment(environment);
        const QString standIn = QFINDTESTDATA("standin_remotedesktop_portal.py");
        m_portal.start("/usr/bin/python3", QStringList{standIn} + arguments);
        // A whole line: an unbuffered Python writes the text and its end apart.
        while (!m_portal.canReadLine())
            if (!m_portal.waitForReadyRead(10000))
                return false;
        return m_portal.readLine().trimmed() == "ready";
    }
    void stopPortal()
    {
        m_portal.kill();
        m_portal.waitForFinished(5000);
    }
    // The calls the portal printed so far: it prints each before it
    // answers, so once an answer came back its line is in the pipe, read
    // here to the end.
    QStringList calls()
    {
        while (m_portal.waitForReadyRead(0)) {
        }
        while (m_portal.canReadLine())
            m_calls << QString::fromUtf8(m_portal.readLine()).trimmed();
        return m_calls;
    }

    QDBusConnection &bus() { return *m_bus; }
    bool connected() const { return m_bus && m_bus->isConnected(); }

private:
    static inline int s_count = 0;
    QProcess m_daemon;
    QProcess m_portal;
    QString m_address;
    QString m_name;
    std::unique_ptr<QDBusConnection> m_bus;
    QStringList m_calls;
};

} // namespace

// The paste keys of a Wayland session through a stand-in RemoteDesktop
// portal on a private session bus: the session opened with the keyboard and
// persist_mode 2, the keysyms of each combination, the restore token kept in
// the user defaults and offered at the next launch, and nothing sent when
// the portal is missing or the user refuses.
class RemoteDesktopPortalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysymsReachThePortal();
    void restoreTokenIsKeptForTheNextLaunch();
    void refusedOrMissingPortalSendsNothing();

private:
    SettingsFile defaults() const { return SettingsFile(m_dir.filePath("defaults.json")); }
    QTemporaryDir m_dir;
};

void RemoteDesktopPortalTest::keysymsReachThePortal()
{
    PortalBus bus;
    QVERIFY(bus.connected());
    QVERIFY(bus.startPortal());
    RemoteDesktopPortal portal(defaults(), bus.bus());
    QVERIFY(portal.available());

    QVERIFY(TessaryTest::runCoroutine(portal.send(PasteKeys::controlV)));
    QTRY_COMPARE_WITH_TIMEOUT(bus.calls().size(), 7, 20000);
    QCOMPARE(bus.calls(), (QStringList{"CreateSession", "SelectDevices 1 2 -", "Start", key(controlL, true),
                                       key(v, true), key(v, false), key(controlL, false)}));

    // The session stays open: the next pastes send their keys only.
    QVERIFY(TessaryTest::runCoroutine(portal.send(PasteKeys::controlShiftV)));
    QVERIFY(TessaryTest::runCoroutine(portal.send(PasteKeys::shiftInsert)));
    QTRY_COMPARE_WITH_TIMEOUT(bus.calls().size(), 7 + 6 + 4, 20000);
    QCOMPARE(bus.calls().mid(7), (QStringList{key(controlL, true), key(shiftL, true), key(capitalV, true),
                                              key(capitalV, false), key(shiftL, false), key(controlL, false),
                                              key(shiftL, true), key(insert, true), key(insert, false),
                                              key(shiftL, false)}));
}

void RemoteDesktopPortalTest::restoreTokenIsKeptForTheNextLaunch()
{
    QFile::remove(defaults().filePath());
    PortalBus bus;
    QVERIFY(bus.startPortal());
    {
        RemoteDesktopPortal first(defaults(), bus.bus());
        QVERIFY(TessaryTest::runCoroutine(first.send(PasteKeys::controlV)));
    }
    QCOMPARE(defaults().value(RemoteDesktopPortal::restoreTokenKey).toString(), "jeton-1");
    // The next launch offers it, and keeps the new one.
    RemoteDesktopPortal second(defaults(), bus.bus());
    QVERIFY(TessaryTest::runCoroutine(second.send(PasteKeys::controlV)));
    QTRY_VERIFY_WITH_TIMEOUT(bus.calls().contains("SelectDevices 1 2 jeton-1"), 20000);
    QCOMPARE(defaults().value(RemoteDesktopPortal::restoreTokenKey).toString(), "jeton-2");
}

void RemoteDesktopPortalTest::refusedOrMissingPortalSendsNothing()
{
    PortalBus bus;
    {
        RemoteDesktopPortal portal(defaults(), bus.bus());
        QVERIFY(!portal.available());
        QVERIFY(!TessaryTest::runCoroutine(portal.send(PasteKeys::controlV)));
    }
    QVERIFY(bus.startPortal({"--refuse"}));
    RemoteDesktopPortal portal(defaults(), bus.bus());
    QVERIFY(portal.available());
    QVERIFY(!TessaryTest::runCoroutine(portal.send(PasteKeys::controlV)));
    QVERIFY(bus.calls().contains("Start"));
    for (const QString &call : bus.calls())
        QVERIFY2(!call.startsWith("key"), qPrintable(call));
}

QTEST_GUILESS_MAIN(RemoteDesktopPortalTest)
#include "tst_remotedesktopportal.moc"
