/*
 * Drives a real `PortStore` through chosen scan outcomes so that QML tests can check what a view
 * shows. Entries given as QML maps, or an error, become a `ScanResult` that `runOnce` queues on
 * the scripted scanner; it then refreshes the store and waits for it to go idle. Held scans split
 * that path in two, one call starting the scan and a later one releasing it. The boolean results
 * tell whether the store reached the awaited state in time, not whether the scan succeeded, so
 * `fail` returns true once the store has settled.
 */
#include "ui/support/StoreDriver.h"

#include "scanning/Preferences.h"
#include "scanning/ScanError.h"

#include <QDateTime>
#include <QTest>
#include <QVariantMap>

#include <chrono>

namespace berthline::test {

namespace {

// Limits each wait separately: `runOnce` waits twice, so it can take up to about 40 seconds before
// it returns false.
constexpr int kIdleTimeoutMs = 20000;

ScanResult successWith(std::vector<ActivePort> entries) {
    ScanDiagnostics diagnostics;
    diagnostics.duration = 0.05;
    diagnostics.portsFound = static_cast<long>(entries.size());
    diagnostics.timestamp = SystemClock::now();
    return ScanResult::success(std::move(entries), diagnostics);
}

ActivePort entryFrom(const QVariantMap& map) {
    ActivePort entry;
    entry.port = static_cast<std::uint16_t>(map.value(QStringLiteral("port")).toUInt());
    entry.pid = map.value(QStringLiteral("pid")).toInt();
    // Port 3000 held by pid 42 gives "3000-42", so entries that share both numbers also share an
    // id.
    entry.id = std::to_string(entry.port) + "-" + std::to_string(entry.pid);
    entry.projectName = map.value(QStringLiteral("projectName")).toString().toStdString();
    entry.branch = map.value(QStringLiteral("branch")).toString().toStdString();
    entry.framework = map.value(QStringLiteral("framework")).toString().toStdString();
    entry.commandLine = map.value(QStringLiteral("commandLine")).toString().toStdString();
    entry.container = map.value(QStringLiteral("container")).toString().toStdString();
    entry.containerId = map.value(QStringLiteral("containerId")).toString().toStdString();
    entry.engineHeld = map.value(QStringLiteral("engineHeld")).toBool();
    const QDateTime start = map.value(QStringLiteral("startTime")).toDateTime();
    // A missing or unreadable startTime converts to an invalid date, and the entry then keeps its
    // default start time.
    if (start.isValid()) {
        entry.startTime = TimePoint{std::chrono::milliseconds(start.toMSecsSinceEpoch())};
    }
    return entry;
}

} // namespace

StoreDriver::StoreDriver()
    : _scanner(std::make_shared<ScriptedScanner>())
    , _store(std::make_unique<PortStore>(_scanner, nullptr, PortStoreOptions{recordingOptions()})) {
}

PortStoreOptions StoreDriver::recordingOptions() {
    PortStoreOptions options;
    // The callback captures `this` and writes to `_signalsSent`, so the driver must outlive any
    // use of it by the store.
    options.sendSignal = [this](const ActivePort& entry, int signal) {
        _signalsSent.append(
            QVariantMap{{QStringLiteral("pid"), entry.pid}, {QStringLiteral("signal"), signal}});
        return ListedSignalResult::Sent;
    };
    return options;
}

StoreDriver::~StoreDriver() {
    // A scan may still be held here, and nothing could release it once the driver is gone.
    _scanner->release();
    _store.reset();
}

bool StoreDriver::showEntries(const QVariantList& entries) {
    std::vector<ActivePort> list;
    for (const QVariant& item : entries) {
        list.push_back(entryFrom(item.toMap()));
    }
    return runOnce(successWith(std::move(list)));
}

bool StoreDriver::fail(const QString& message) {
    return runOnce(ScanResult::failure(ScanError::lsofFailed(message.toStdString())));
}

bool StoreDriver::failTimeout() {
    return runOnce(ScanResult::failure(ScanError::lsofTimeout()));
}

bool StoreDriver::startHeldScan() {
    // Counted before the refresh, so that scans already blocked are not taken for the new one:
    // with one blocked, the wait is for two.
    const int blockedBefore = _scanner->blockedNow();
    _scanner->hold();
    _store->refresh();
    return _scanner->waitForBlocked(blockedBefore + 1) &&
           QTest::qWaitFor([this] { return _store->isScanning(); }, kIdleTimeoutMs);
}

bool StoreDriver::releaseScan() {
    _scanner->release();
    return waitIdle();
}

void StoreDriver::holdScans() {
    _scanner->hold();
}

bool StoreDriver::reset() {
    _signalsSent.clear();
    _scanner->release();
    // Nothing hidden; the scan below reads the setting.
    preferences()->setStringListValue(PreferenceKeys::hiddenServers, {});
    return waitIdle() && runOnce(successWith({}));
}

bool StoreDriver::runOnce(ScanResult result) {
    // Let any earlier scan finish before queueing, so that the result is there for the refresh
    // below; on a timeout nothing is queued.
    if (!waitIdle()) {
        return false;
    }
    _scanner->enqueue(std::move(result));
    _store->refresh();
    return waitIdle();
}

bool StoreDriver::waitIdle() {
    // A refresh raises isScanning on the event loop's next turn; let it run
    // first so a scan just started is not mistaken for an idle store.
    QTest::qWait(0);
    return QTest::qWaitFor([this] { return !_store->isScanning(); }, kIdleTimeoutMs);
}

} // namespace berthline::test
