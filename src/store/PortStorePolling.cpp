#include "store/PortStore.h"

#include "base/Logger.h"
#include "base/Preferences.h"

#include <QDateTime>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <exception>
#include <set>

// Polling and power events: the timer between scans, paused for sleep and
// restarted a while after waking.

namespace berthline {

void PortStore::startPolling() {
    if (_timer.isActive()) {
        return;
    }
    Logger::lifecycle().info("Starting polling (interval: %fs)", effectiveInterval());
    refresh();
    scheduleTimer();
}

void PortStore::scheduleTimer() {
    _timer.stop();
    const auto period = std::chrono::milliseconds(std::llround(effectiveInterval() * 1000.0));
    // The first tick comes one full period from now.
    _timer.start(period);
}

double PortStore::pollingInterval() const {
    return _timer.isActive() ? _timer.interval() / 1000.0 : 0.0;
}

void PortStore::handleSleep() {
    Logger::lifecycle().info("System going to sleep — pausing polling");
    _timer.stop();
    // A wake just before: its restart must not come after this sleep.
    _wakeRestart.stop();
    cancelCurrentScan();
    emit goingToSleep();
}

void PortStore::handleWake() {
    Logger::lifecycle().info("System woke — resuming polling");
    // A sleep that comes within the delay cancels the restart.
    _wakeRestart.start(_wakeDelay);
}

} // namespace berthline
