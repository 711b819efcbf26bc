/*
 * Checks how the store's polling starts, ticks, stops for sleep and resumes after wake, with a
 * scripted scanner in place of real scans. The fixture tests emit a sleep or wake signal, wait for
 * the log line that shows the store handled it, and then look at polling state, scan counts and
 * scan times. Signals arrive through the event loop, so a check made straight after an emit would
 * be too early. Timing checks use the real steady clock. The last test builds its own store to
 * cover a bus that cannot be reached.
 */
#include "store/LogindSleepWakeSource.h"
#include "store/StoreFixture.h"
#include "support/PrivateBus.h"

#include <QSignalSpy>
#include <QTest>

using namespace berthline;
using namespace berthline::test;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// The cast drops fractions, so 1999.9 ms counts as 1999.
long long msBetween(steady_clock::time_point from, steady_clock::time_point to) {
    return std::chrono::duration_cast<milliseconds>(to - from).count();
}

const char* kSleepLine = "System going to sleep — pausing polling";
const char* kWakeLine = "System woke — resuming polling";

} // namespace

// Sleep and wake come from a PrepareForSleep signal on a private bus, sent by
// a connection that owns logind's name: the path the system bus takes.
class PortStorePower : public StoreFixture {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body, but TearDown still runs, so it has to cope
        // with a bus that never started.
        bus = PrivateBus::start();
        ASSERT_TRUE(bus) << "dbus-daemon did not start";
        logind = bus->connect(QStringLiteral("logind"));
        ASSERT_TRUE(logind.isConnected());
        ASSERT_TRUE(logind.registerService(QString::fromLatin1(LogindSleepWakeSource::kService)));
        auto source = std::make_unique<LogindSleepWakeSource>(bus->connect(QStringLiteral("app")));
        ASSERT_TRUE(source->isSubscribed());
        makeStore(std::move(source));
    }
    // The base fixture is torn down while the daemon still runs; the bus goes last.
    void TearDown() override {
        StoreFixture::TearDown();
        bus.reset();
    }

    // Counts matching lines since the capture began, not since the call. To wait for a repeat of a
    // message, pass the total expected, such as 2 for a second sleep.
    bool waitForLog(const char* category, const std::string& message, int times = 1) {
        return QTest::qWaitFor([&] { return countLog(category, LogLevel::Info, message) >= times; },
                               20000);
    }

    std::unique_ptr<PrivateBus> bus;
    // QDBusConnection has no default constructor, so the member is built from a name and replaced
    // in SetUp.
    QDBusConnection logind{QString()};
};

TEST_F(PortStorePower, StartPollingScansAtOnceThenEveryPeriod) {
    capture.prefs().setDouble(PreferenceKeys::refreshInterval, 2);
    const auto started = steady_clock::now();
    store->startPolling();
    // The limit lies below the 2 s period, so a scan that waited for the first tick would fail
    // here.
    ASSERT_TRUE(scanner->waitForCalls(1, milliseconds(1500)))
        << "the first scan starts now, not after a period";
    EXPECT_EQ(capture.sink().messages("lifecycle", LogLevel::Info).back(),
              "Starting polling (interval: 2.000000s)");
    EXPECT_TRUE(store->isPolling());
    EXPECT_EQ(store->pollingInterval(), 2.0);
    // The first scan must be over, or isScanning below could not tell whether the second start
    // launched another.
    ASSERT_TRUE(waitIdle());

    store->startPolling();
    EXPECT_FALSE(store->isScanning()) << "a second start is inert";
    EXPECT_EQ(countLog("lifecycle", LogLevel::Info, "Starting polling (interval: 2.000000s)"), 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return scanner->calls() >= 2; }, 20000));
    const auto calls = scanner->callTimes();
    // The clock was read before polling began, so a full period must fit in between; 10 ms of the
    // 2000 are left for timer rounding.
    EXPECT_GE(msBetween(started, calls[1]), 1990) << "the first tick comes one period later";
    EXPECT_LT(msBetween(started, calls[0]), msBetween(started, calls[1]));
}

TEST_F(PortStorePower, UnsupportedIntervalsPollEveryFiveSecondsAndChangesWaitForAWake) {
    capture.prefs().setDouble(PreferenceKeys::refreshInterval, 3);
    store->startPolling();
    EXPECT_EQ(countLog("lifecycle", LogLevel::Info, "Starting polling (interval: 5.000000s)"), 1);
    EXPECT_EQ(store->pollingInterval(), 5.0);
    ASSERT_TRUE(waitIdle());

    capture.prefs().setDouble(PreferenceKeys::refreshInterval, 10);
    // Gives anything queued by the preference change its chance to run before the period is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(store->pollingInterval(), 5.0) << "a running timer keeps its period";

    // Sleep stops the timer, and the start after the wake reads the preference afresh, which is
    // how 10 replaces 5.
    ASSERT_TRUE(PrivateBus::emitPrepareForSleep(logind, true));
    ASSERT_TRUE(waitForLog("lifecycle", kSleepLine));
    ASSERT_TRUE(PrivateBus::emitPrepareForSleep(logind, false));
    ASSERT_TRUE(waitForLog("lifecycle", "Starting polling (interval: 10.000000s)"));
    EXPECT_EQ(store->pollingInterval(), 10.0);
}

TEST_F(PortStorePower, SleepDuringAScanDropsItsResultAndStopsTheTimer) {
    const std::vector<ActivePort> shown = {makeEntry(3000, 10), makeEntry(3001, 11)};
    scanOnce(successOf(shown, 0.25));
    // The spies are made after the first scan, so any signal they count would come from the
    // interrupted one.
    QSignalSpy entriesSpy(store.get(), &PortStore::entriesChanged);
    QSignalSpy errorSpy(store.get(), &PortStore::lastErrorChanged);
    QSignalSpy diagnosticsSpy(store.get(), &PortStore::lastDiagnosticsChanged);

    // Holding the scanner keeps the next scan in progress until the sleep arrives. Its result
    // differs from the shown one in port and duration (9000 and 0.5 against 0.25), so publishing
    // it would show.
    scanner->hold();
    scanner->enqueue(successOf({makeEntry(9000, 90)}, 0.5));
    store->startPolling();
    ASSERT_TRUE(scanner->waitForBlocked(1));
    ASSERT_TRUE(store->isPolling());

    ASSERT_TRUE(PrivateBus::emitPrepareForSleep(logind, true));
    ASSERT_TRUE(waitForLog("lifecycle", kSleepLine));
    EXPECT_FALSE(store->isPolling());
    // The scanner is never released, so only the stop request can end this scan.
    ASSERT_TRUE(waitIdle()) << "the stop request ends the blocked scan";

    EXPECT_EQ(scanner->stopsSeen(), 1);
    EXPECT_EQ(store->entries(), shown);
    EXPECT_EQ(entriesSpy.count(), 0);
    EXPECT_EQ(errorSpy.count(), 0);
    EXPECT_EQ(diagnosticsSpy.count(), 0);
    EXPECT_DOUBLE_EQ(store->lastDiagnostics()->duration, 0.25);
}

TEST_F(PortStorePower, WakeRestartsPollingOneAndAHalfSecondsLater) {
    store->startPolling();
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(PrivateBus::emitPrepareForSleep(logind, true));
    ASSERT_TRUE(waitForLog("lifecycle", kSleepLine));
    ASSERT_FALSE(store->isPolling());

    // Taken before the signal is sent, so the measured time includes delivery and cannot come out
    // shorter than the delay itself.
    const auto woke = steady_clock::now();
    ASSERT_TRUE(PrivateBus::emitPrepareForSleep(logind, false));
    ASSERT_TRUE(waitForLog("lifecycle", kWakeLine));
    EXPECT_FALSE(store->isPolling()) << "nothing happens before the delay";
    EXPECT_EQ(scanner->calls(), 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return store->isPolling(); }, 20000));
    // One line is from the first start, the other from the restart.
    EXPECT_EQ(countLog("lifecycle", LogLevel::Info, "Starting polling (interval: 5.000000s)"), 2);
    ASSERT_TRUE(scanner->waitForCalls(2));
    // The store's own delay (no test sets it here): one and a half seconds.
    EXPECT_GE(msBetween(woke, scanner->callTimes()[1]), 1490);
    EXPECT_LT(msBetween(woke, scanner->callTimes()[1]), 2200);
    ASSERT_TRUE(waitIdle());
}

TEST_F(PortStorePower, ASleepWithinTheWakeDelayCancelsTheRestart) {
    store->startPolling();
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(PrivateBus::emitPrepareForSleep(logind, true));
    ASSERT_TRUE(waitForLog("lifecycle", kSleepLine));

    // Woken, and asleep again before the restart was due.
    ASSERT_TRUE(PrivateBus::emitPrepareForSleep(logind, false));
    ASSERT_TRUE(waitForLog("lifecycle", kWakeLine));
    ASSERT_TRUE(PrivateBus::emitPrepareForSleep(logind, true));
    // The first sleep already logged this line once, so only a count of 2 proves the second was
    // handled.
    ASSERT_TRUE(waitForLog("lifecycle", kSleepLine, 2));

    // The cancelled restart was due 1.5 s after the wake, so this wait outlasts it by about a
    // second.
    QTest::qWait(2500); // past the delay
    EXPECT_FALSE(store->isPolling());
    EXPECT_EQ(scanner->calls(), 1) << "no scan after the machine said it goes to sleep";
    EXPECT_EQ(countLog("lifecycle", LogLevel::Info, "Starting polling (interval: 5.000000s)"), 1);

    // The next wake restarts polling as usual.
    ASSERT_TRUE(PrivateBus::emitPrepareForSleep(logind, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->isPolling(); }, 20000));
    ASSERT_TRUE(waitIdle());
}

TEST_F(PortStorePower, ALookAlikeSignalFromAnotherSenderIsIgnored) {
    store->startPolling();
    ASSERT_TRUE(waitIdle());
    QDBusConnection stranger = bus->connect(QStringLiteral("stranger"));
    ASSERT_TRUE(PrivateBus::emitPrepareForSleep(stranger, true));
    // An ignored signal leaves nothing to wait for, so a genuine wake follows it and its log line
    // marks when to check.
    ASSERT_TRUE(PrivateBus::emitPrepareForSleep(logind, false));
    ASSERT_TRUE(waitForLog("lifecycle", kWakeLine));
    EXPECT_EQ(countLog("lifecycle", LogLevel::Info, kSleepLine), 0);
    EXPECT_TRUE(store->isPolling());
}

TEST(PortStoreWithoutBus, SaysSoOnceAndKeepsPolling) {
    // Declared first and so destroyed last, the capture is in place for the whole life of the
    // source and the store.
    LogCapture capture;
    auto scanner = std::make_shared<ScriptedScanner>();
    QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/berthline-test-bus"), QStringLiteral("no-bus"));
    auto source = std::make_unique<LogindSleepWakeSource>(none);
    EXPECT_FALSE(source->isSubscribed());
    PortStore store(scanner, std::move(source));
    store.startPolling();
    EXPECT_TRUE(store.isPolling());
    ASSERT_TRUE(scanner->waitForCalls(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isScanning(); }, 20000));
    EXPECT_EQ(capture.sink().messages("lifecycle", LogLevel::Error).size(), 1u);
    // QtDBus keeps connections by name for the whole process, so the name is released for later
    // use.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}
