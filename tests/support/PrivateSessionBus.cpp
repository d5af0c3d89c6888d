/*
 * Starts a dbus-daemon from a configuration written to a temporary folder, publishes its address
 * in the environment and ends it by pid on destruction. m_pid stays 0 unless both address and pid
 * were read, so a failed step shows as isRunning() being false.
 */
#include "PrivateSessionBus.h"

#include <QFile>

#include <csignal>
#include <cstdio>

namespace TessaryTest {

PrivateSessionBus::PrivateSessionBus()
{
    QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:dir="
                 + QFile::encodeName(m_folder.path())
                 + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Flushes the configuration to disk before the daemon reads it.
    config.close();
    // --fork: the daemon goes on alone; its address and pid come back first.
    const QByteArray command = "dbus-daemon --fork --print-address=1 --print-pid=1 --config-file="
                               + QFile::encodeName(config.fileName());
    FILE *daemon = ::popen(command.constData(), "r");
    if (!daemon)
        return;
    char address[512] = {}, pid[32] = {};
    const bool read = std::fgets(address, sizeof address, daemon) && std::fgets(pid, sizeof pid, daemon);
    ::pclose(daemon);
    if (!read)
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());
    m_pid = pid_t(QByteArray(pid).trimmed().toLongLong());
}

PrivateSessionBus::~PrivateSessionBus()
{
    // The forked daemon would outlive the test otherwise. The check matters because kill() with
    // pid 0 signals the caller's whole process group.
    if (m_pid > 0)
        ::kill(m_pid, SIGTERM);
}

} // namespace TessaryTest
