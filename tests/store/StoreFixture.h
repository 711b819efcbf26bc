#pragma once

#include "store/PortStore.h"
#include "store/SignalRecorder.h"
#include "support/CapturingLogSink.h"
#include "support/ManualClock.h"
#include "support/ScriptedScanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace berthline::test {

ActivePort makeEntry(std::uint16_t port, std::int32_t pid, std::string name = "shop",
                     std::string branch = "main", std::optional<TimePoint> startTime = {});
ScanResult successOf(std::vector<ActivePort> entries, double duration = 0.1);

// A store on a scripted scanner, a settable clock and a recording kill(2),
// with the log captured and fresh in-memory settings.
class StoreFixture : public ::testing::Test {
protected:
    void TearDown() override;

    // The store's own wake delay unless `wakeDelay` is given.
    void makeStore(std::unique_ptr<SleepWakeSource> sleepWake = nullptr,
                   std::optional<std::chrono::milliseconds> wakeDelay = std::nullopt);
    // Lets a requested scan start (its body runs on a later turn of the event
    // loop), then runs the event loop until the store has no scan running.
    bool waitIdle(int timeoutMs = 20000);
    // One refresh with `result`, run to its end.
    void scanOnce(ScanResult result);
    // How often `message` was logged in `category` at `level`.
    int countLog(const std::string& category, LogLevel level, const std::string& message);

    LogCapture capture;
    std::shared_ptr<ScriptedScanner> scanner = std::make_shared<ScriptedScanner>();
    ManualClock clock;
    SignalRecorder signalRecorder;
    std::unique_ptr<PortStore> store;
};

} // namespace berthline::test
