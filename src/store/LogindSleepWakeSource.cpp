/*
 * Turns logind's PrepareForSleep signal into the willSleep and didWake signals on which PortStore
 * pauses and resumes polling. The constructor subscribes, the slot translates each signal, and the
 * destructor takes the subscription back. A failed subscription is not thrown: _subscribed stays
 * false and neither signal is emitted.
 */
#include "store/LogindSleepWakeSource.h"

#include "base/Logger.h"

#include <QDBusError>

namespace berthline {

LogindSleepWakeSource::LogindSleepWakeSource(QDBusConnection connection, QObject* parent)
    : SleepWakeSource(parent)
    , _connection(std::move(connection)) {
    if (!_connection.isConnected()) {
        Logger::lifecycle().error("No system bus (%s) — sleep and wake are not observed, "
                                  "polling continues",
                                  qUtf8Printable(_connection.lastError().message()));
        return;
    }
    // The sender is matched against logind's well-known name, so another
    // client on the bus cannot pause our polling by emitting a look-alike.
    _subscribed = _connection.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                      QString::fromLatin1(kInterface), QString::fromLatin1(kSignal),
                                      this, SLOT(onPrepareForSleep(bool)));
    if (!_subscribed) {
        Logger::lifecycle().error("Could not subscribe to logind sleep events (%s) — polling "
                                  "continues",
                                  qUtf8Printable(_connection.lastError().message()));
    }
}

LogindSleepWakeSource::~LogindSleepWakeSource() {
    if (_subscribed) {
        // Qt removes a subscription only when given the same arguments as connect, so the two
        // lists must change together.
        _connection.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                               QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
                               SLOT(onPrepareForSleep(bool)));
    }
}

std::unique_ptr<LogindSleepWakeSource> LogindSleepWakeSource::systemBus() {
    return std::make_unique<LogindSleepWakeSource>(QDBusConnection::systemBus());
}

// The SLOT text in the constructor is looked up at run time: after a rename or a changed parameter
// here the code still compiles, but the subscription fails.
void LogindSleepWakeSource::onPrepareForSleep(bool start) {
    if (start) {
        emit willSleep();
    } else {
        emit didWake();
    }
}

} // namespace berthline
