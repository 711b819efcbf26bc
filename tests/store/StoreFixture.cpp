/*
 * Builds port entries and scan results from fixed values and drives a store through scripted
 * scans. A test calls makeStore first; scanOnce then queues a result, asks for a refresh and runs
 * the event loop until the store is idle.
 */
#include "store/StoreFixture.h"

#include <QTest>

namespace berthline::test {

ActivePort makeEntry(std::uint16_t port, std::int32_t pid, std::string name, std::string branch,
                     std::optional<TimePoint> startTime) {
    // The first field joins port and pid: port 3000 and pid 42 give "3000-42".
    return ActivePort{std::to_string(port) + "-" + std::to_string(pid),
                      port,
                      pid,
                      std::move(name),
                      std::move(branch),
                      startTime,
                      {},
                      {}};
}

ScanResult successOf(std::vector<ActivePort> entries, double duration) {
    ScanDiagnostics diagnostics;
    diagnostics.duration = duration;
    // Counted here because the entries are moved away below.
    diagnostics.portsFound = static_cast<long>(entries.size());
    diagnostics.timestamp = TimePoint{std::chrono::seconds(1'700'000'000)};
    return ScanResult::success(std::move(entries), diagnostics);
}

void StoreFixture::TearDown() {
    scanner->release();
    store.reset();
}

void StoreFixture::makeStore(std::unique_ptr<SleepWakeSource> sleepWake,
                             std::optional<std::chrono::milliseconds> wakeDelay) {
    PortStoreOptions options;
    // The store is given the address of the fixture's clock, which must outlive it; TearDown
    // destroys the store first.
    options.clock = &clock;
    if (wakeDelay) {
        options.wakeDelay = *wakeDelay;
    }
    options.sendSignal = signalRecorder.sender();
    store = std::make_unique<PortStore>(scanner, std::move(sleepWake), options);
}

bool StoreFixture::waitIdle(int timeoutMs) {
    // Without this turn isScanning could still be false, and the wait would end before the scan
    // began.
    QCoreApplication::processEvents();
    return QTest::qWaitFor([this] { return !store->isScanning(); }, timeoutMs);
}

void StoreFixture::scanOnce(ScanResult result) {
    ASSERT_FALSE(store->isScanning());
    scanner->enqueue(std::move(result));
    store->refresh();
    ASSERT_TRUE(waitIdle());
}

int StoreFixture::countLog(const std::string& category, LogLevel level,
                           const std::string& message) {
    int n = 0;
    for (const auto& m : capture.sink().messages(category, level)) {
        n += m == message ? 1 : 0;
    }
    return n;
}

} // namespace berthline::test
