/*
 * Runs a dbus-daemon for one test and hands out connections to it. start() writes the
 * configuration into the temp folder, launches the daemon and takes the bus address from its first
 * output line; connect() needs that address. The destructor closes the named connections, then
 * ends the process. emitPrepareForSleep() uses just the connection it is given.
 */
#include "support/PrivateBus.h"

#include "store/LogindSleepWakeSource.h"

#include <QDBusMessage>

#include <csignal>
#include <sys/wait.h>

namespace berthline::test {

namespace {

// Anyone may own any name and send anything: the test plays logind.
constexpr const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

std::unique_ptr<PrivateBus> PrivateBus::start() {
    std::unique_ptr<PrivateBus> bus(new PrivateBus());
    std::string config = kConfig;
    const std::string socket = (bus->_dir.path() / "bus").string();
    // 8 is the length of the @SOCKET@ placeholder, so the path replaces exactly that text.
    config.replace(config.find("@SOCKET@"), 8, socket);
    const auto configPath = bus->_dir.writeFile("bus.conf", config);
    // --nofork keeps the daemon a child of timeout, which can then pass signals on to it.
    // --print-address=1 writes the address to standard output, the pipe that readLine() reads.
    bus->_daemon = TestProcess::start(
        {"/usr/bin/timeout", "-s", "TERM", "120", "/usr/bin/dbus-daemon",
         "--config-file=" + configPath.string(), "--nofork", "--print-address=1"});
    if (!bus->_daemon.valid()) {
        return nullptr;
    }
    // Also the wait for readiness: the address is printed once the daemon listens, so a connection
    // made after this line finds the socket.
    auto line = bus->_daemon.readLine();
    if (!line || line->empty()) {
        return nullptr;
    }
    bus->_address = QString::fromStdString(*line);
    return bus;
}

PrivateBus::~PrivateBus() {
    // Qt keeps named connections for the whole process, so dropping the QDBusConnection copies
    // would not close them.
    for (const auto& name : _connectionNames) {
        QDBusConnection::disconnectFromBus(name);
    }
    if (_daemon.valid()) {
        // timeout passes TERM on to the daemon and then exits itself.
        ::kill(_daemon.pid(), SIGTERM);
        _daemon.wait();
    }
}

QDBusConnection PrivateBus::connect(const QString& name) {
    // Names must be unique in the process: for a name already in use Qt returns the existing
    // connection, even one to another bus.
    _connectionNames << name;
    return QDBusConnection::connectToBus(_address, name);
}

bool PrivateBus::emitPrepareForSleep(QDBusConnection& sender, bool start) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(LogindSleepWakeSource::kPath),
                                   QString::fromLatin1(LogindSleepWakeSource::kInterface),
                                   QString::fromLatin1(LogindSleepWakeSource::kSignal));
    signal << start;
    // A true result only means the message was queued for sending, hence the ping below.
    if (!sender.send(signal)) {
        return false;
    }
    // The bus handles one connection's messages in order: once it answers a
    // later call, the signal has been routed.
    QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    return sender.call(ping).type() == QDBusMessage::ReplyMessage;
}

} // namespace berthline::test
