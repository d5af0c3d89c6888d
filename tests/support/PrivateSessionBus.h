#pragma once

#include <QTemporaryDir>
#include <QTest>

#include <sys/types.h>

namespace TessaryTest {

// A D-Bus session bus for one test executable alone, with no service folders
// (nothing is activated on demand: only what the test starts is on it).
// Start it in main() before anything in the process connects to a bus: it
// sets DBUS_SESSION_BUS_ADDRESS, and stops the daemon when destroyed.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool isRunning() const { return m_pid > 0; }

private:
    QTemporaryDir m_folder;
    pid_t m_pid = 0;
};

} // namespace TessaryTest

// A test's main() on a bus of its own: the bus first, then the application
// (TestApplication: QApplication, QGuiApplication…) and the test object.
#define TESSARY_TEST_MAIN_ON_PRIVATE_BUS(TestApplication, TestObject)                                                 \
    int main(int argc, char **argv)                                                                                   \
    {                                                                                                                 \
        TessaryTest::PrivateSessionBus bus;                                                                           \
        if (!bus.isRunning())                                                                                         \
            return 1;                                                                                                 \
        TestApplication app(argc, argv);                                                                              \
        TestObject test;                                                                                              \
        return QTest::qExec(&test, argc, argv);                                                                       \
    }
