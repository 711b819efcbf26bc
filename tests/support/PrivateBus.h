#pragma once

#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <memory>

namespace berthline::test {

// A private message bus for one test: dbus-daemon on a socket in a temp
// folder, under `timeout` so it ends by itself should the test die. Lets the
// same code that listens on the system bus be driven by the test.
class PrivateBus {
public:
    // Null when the daemon cannot be started.
    static std::unique_ptr<PrivateBus> start();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return _address; }
    // A new connection to the bus; closed when the bus goes.
    QDBusConnection connect(const QString& name);
    // Sends logind's PrepareForSleep(start) from `sender` and returns once the
    // bus has routed it.
    static bool emitPrepareForSleep(QDBusConnection& sender, bool start);

private:
    PrivateBus() = default;

    TempDir _dir;
    TestProcess _daemon;
    QString _address;
    QStringList _connectionNames;
};

} // namespace berthline::test
