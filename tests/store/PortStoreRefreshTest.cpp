/*
 * Follows a scan from refresh to what the store publishes, with a scripted scanner that can
 * answer, fail, throw or block. refresh only sets the work going, so tests wait until the store is
 * idle before they read the list, the error and the diagnostics. A success replaces all three,
 * though an equal list is not announced; a failure replaces only the error; a cancelled scan
 * leaves them as they were. Further tests cover the time a killed port stays hidden and the
 * reading of the interval setting.
 */
#include "store/StoreFixture.h"

#include "support/TestProcesses.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

using namespace berthline;
using namespace berthline::test;

namespace {

// The difference cases below edit copies of this list and rely on its make-up: the first entry has
// to have a start time, because one case dereferences it, and the third must have none, because
// another case adds it.
const std::vector<ActivePort> kThree = {
    makeEntry(3000, 4711, "shop", "main", TimePoint{std::chrono::seconds(1'699'990'000)}),
    makeEntry(5173, 4800, "docs", "feature/search"),
    makeEntry(8080, 4900, "api", ""),
};

// Every signal a view could react to, counted.
struct Spies {
    // Counting starts at construction, so a test builds this after the scan that puts its starting
    // list in place.
    explicit Spies(PortStore& store)
        : entries(&store, &PortStore::entriesChanged)
        , lastError(&store, &PortStore::lastErrorChanged)
        , isScanning(&store, &PortStore::isScanningChanged)
        , diagnostics(&store, &PortStore::lastDiagnosticsChanged)
        , inserted(store.entryModel(), &QAbstractItemModel::rowsInserted)
        , removed(store.entryModel(), &QAbstractItemModel::rowsRemoved)
        , moved(store.entryModel(), &QAbstractItemModel::rowsMoved)
        , changed(store.entryModel(), &QAbstractItemModel::dataChanged)
        , reset(store.entryModel(), &QAbstractItemModel::modelReset)
        , layout(store.entryModel(), &QAbstractItemModel::layoutChanged) {}

    // Zero means that a view was told nothing about its rows; the store's own signals are counted
    // separately.
    int modelSignals() const {
        return static_cast<int>(inserted.count() + removed.count() + moved.count() +
                                changed.count() + reset.count() + layout.count());
    }

    QSignalSpy entries, lastError, isScanning, diagnostics;
    QSignalSpy inserted, removed, moved, changed, reset, layout;
};

} // namespace

class PortStoreRefresh : public StoreFixture {};

TEST_F(PortStoreRefresh, ConstructionLogsOnceAndNeitherScansNorPolls) {
    makeStore();
    // Gives anything the constructor might have queued, such as a first scan, the chance to run
    // before its absence is checked.
    QCoreApplication::processEvents();

    EXPECT_EQ(capture.sink().messages("lifecycle", LogLevel::Info),
              std::vector<std::string>{"PortStore initialized"});
    EXPECT_EQ(scanner->calls(), 0);
    EXPECT_FALSE(store->isPolling());
    EXPECT_FALSE(store->isScanning());
    EXPECT_TRUE(store->entries().empty());
    EXPECT_FALSE(store->lastError().has_value());
    EXPECT_FALSE(store->lastDiagnostics().has_value());
    EXPECT_TRUE(store->lastDiagnosticsMap().isEmpty());
    EXPECT_TRUE(store->lastErrorText().isEmpty());
}

TEST_F(PortStoreRefresh, RefreshWhileScanningChangesNothingAndLogsOnlyWhenDebugging) {
    struct Case {
        const char* name;
        std::optional<bool> debugLogging;
        int debugLines;
    };
    // An absent setting has to behave like false. Each case calls refresh twice during a scan, so
    // debug logging gives 2 * 1 = 2 lines and the other cases give none.
    const Case cases[] = {{"absent", std::nullopt, 0}, {"false", false, 0}, {"true", true, 1}};
    makeStore();
    int expectedCalls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.sink().clear();
        if (c.debugLogging) {
            capture.setDebugLogging(*c.debugLogging);
        } else {
            capture.prefs().remove(PreferenceKeys::debugLogging);
        }
        scanner->hold();
        store->refresh();
        ++expectedCalls;
        // The scan has to be really running before the next refresh. Until the task has started, a
        // refresh replaces it instead of being skipped, as the next test shows.
        ASSERT_TRUE(scanner->waitForBlocked(1));
        ASSERT_TRUE(store->isScanning());

        Spies spies(*store);
        store->refresh();
        store->refresh();
        QCoreApplication::processEvents();
        EXPECT_EQ(spies.isScanning.count(), 0);
        EXPECT_EQ(spies.entries.count(), 0);
        EXPECT_EQ(countLog("store", LogLevel::Debug, "Refresh skipped — already scanning"),
                  2 * c.debugLines);

        scanner->release();
        ASSERT_TRUE(waitIdle());
        // The scanner counts calls over all cases, so the expected number grows by one per case:
        // 1, 2, 3.
        EXPECT_EQ(scanner->calls(), expectedCalls) << "no second scan was started";
        EXPECT_EQ(scanner->stopsSeen(), 0);
    }
}

TEST_F(PortStoreRefresh, TheFlagRisesWhenTheTaskStartsAndAnEarlierRefreshIsReplaced) {
    makeStore();
    Spies spies(*store);
    scanner->enqueue(successOf(kThree, 0.2));
    store->refresh();
    EXPECT_FALSE(store->isScanning()) << "refresh does not raise the flag itself";
    EXPECT_EQ(spies.isScanning.count(), 0);

    // Before the first task's body ran: it is cancelled and another starts.
    store->refresh();
    EXPECT_FALSE(store->isScanning());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(scanner->calls(), 1) << "the replaced task never scanned";
    EXPECT_EQ(scanner->stopsSeen(), 0);
    // One rise and one fall: the replaced task never touched the flag.
    EXPECT_EQ(spies.isScanning.count(), 2);
    EXPECT_EQ(store->entries(), kThree);
    ASSERT_TRUE(store->lastDiagnostics().has_value());
    EXPECT_DOUBLE_EQ(store->lastDiagnostics()->duration, 0.2);
}

TEST_F(PortStoreRefresh, AScannerThatThrowsGivesAFailedScan) {
    makeStore();
    // Gives the store a list, so that the failures below have something to keep.
    scanOnce(successOf(kThree, 0.1));
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string description;
    };
    // The int has no what() to quote, so the store has to fall back to a fixed text instead of
    // letting the exception escape.
    const Case cases[] = {
        {"standard exception", std::make_exception_ptr(std::runtime_error("disk on fire")),
         "Port scan failed: disk on fire"},
        {"anything else", std::make_exception_ptr(42), "Port scan failed: unexpected error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scanner->throwNext(c.error);
        store->refresh();
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(store->lastError().has_value());
        EXPECT_EQ(store->lastError()->description(), c.description);
        EXPECT_EQ(store->entries(), kThree) << "a failed scan keeps the list";
        EXPECT_FALSE(store->isScanning());
    }
    // An empty list is still a success, so it clears the error.
    scanOnce(successOf({}, 0.1));
    EXPECT_FALSE(store->lastError().has_value()) << "the next scan goes on as usual";
}

TEST_F(PortStoreRefresh, IdenticalListAssignsEverythingButEntries) {
    makeStore();
    QAbstractItemModelTester tester(store->entryModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    scanOnce(successOf(kThree, 0.1));
    ASSERT_EQ(store->entries(), kThree);

    Spies spies(*store);
    // Only the duration differs from the first scan. The new value in the diagnostics proves that
    // this result was taken in although the list stayed quiet.
    scanOnce(successOf(kThree, 0.7));
    EXPECT_EQ(spies.entries.count(), 0);
    EXPECT_EQ(spies.modelSignals(), 0);
    EXPECT_EQ(spies.lastError.count(), 1) << "set to none while already none still notifies";
    EXPECT_EQ(spies.diagnostics.count(), 1);
    EXPECT_EQ(spies.isScanning.count(), 2);
    ASSERT_TRUE(store->lastDiagnostics().has_value());
    EXPECT_DOUBLE_EQ(store->lastDiagnostics()->duration, 0.7);
    EXPECT_EQ(store->lastDiagnosticsMap().value("portsFound").toLongLong(), 3);
}

TEST_F(PortStoreRefresh, EveryElementWiseDifferenceIsPublishedWithTheScanHint) {
    // Returns an edited copy, so kThree stays the common starting point. Generic, because each
    // lambda passed in has a type of its own.
    auto with = [](auto change) {
        std::vector<ActivePort> list = kThree;
        change(list);
        return list;
    };
    struct Case {
        const char* name;
        std::vector<ActivePort> list;
    };
    // Most cases touch a single field, so a comparison by id alone would miss them. The start time
    // that appears is TimePoint{}, the zero of the clock, which has to count as a time and not as
    // none.
    const Case cases[] = {
        {"reordered", {kThree[2], kThree[0], kThree[1]}},
        {"branch only", with([](auto& l) { l[1].branch = "main"; })},
        {"start time only", with([](auto& l) { l[0].startTime = addSeconds(*l[0].startTime, 1); })},
        {"start time appears", with([](auto& l) { l[2].startTime = TimePoint{}; })},
        {"start time disappears", with([](auto& l) { l[0].startTime.reset(); })},
        {"project name only", with([](auto& l) { l[2].projectName = "api-v2"; })},
        {"one more", with([](auto& l) { l.push_back(makeEntry(9000, 5000)); })},
        {"one fewer", with([](auto& l) { l.erase(l.begin() + 1); })},
        {"new process on a known port", with([](auto& l) { l[0] = makeEntry(3000, 4712); })},
        {"empty", {}},
    };
    makeStore();
    QAbstractItemModelTester tester(store->entryModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    PortListModel* model = store->entryModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the starting list back after the previous case; the spies and connections come
        // later so that this step is not recorded.
        scanOnce(successOf(kThree));
        ASSERT_EQ(store->entries(), kThree);

        Spies spies(*store);
        std::vector<int> hintsSeen;
        // Reads the hint inside the signal handlers, as a view would. Moves, insertions and
        // removals are caught before they happen; dataChanged has no such earlier signal.
        auto record = [&] { hintsSeen.push_back(model->animationMs()); };
        auto a = QObject::connect(model, &QAbstractItemModel::rowsAboutToBeMoved, record);
        auto b = QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, record);
        auto d = QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, record);
        auto e = QObject::connect(model, &QAbstractItemModel::dataChanged, record);
        scanOnce(successOf(c.list));
        // The recorder writes to a vector that lives for one case only. Left connected, it would
        // be called by the next case's first scan after that vector is gone.
        QObject::disconnect(a);
        QObject::disconnect(b);
        QObject::disconnect(d);
        QObject::disconnect(e);

        EXPECT_EQ(spies.entries.count(), 1);
        EXPECT_EQ(store->entries(), c.list);
        EXPECT_EQ(model->entries(), c.list);
        EXPECT_EQ(store->entriesAnimationMs(), PortStore::kScanAnimationMs);
        EXPECT_EQ(spies.reset.count(), 0) << "rows change one by one, never by a reset";
        EXPECT_FALSE(hintsSeen.empty());
        for (int hint : hintsSeen) {
            EXPECT_EQ(hint, 250) << "the hint is readable while the rows change";
        }
        const QVariantList shown = store->entryList();
        // Asserted first, because the loop below indexes both lists by the same number.
        ASSERT_EQ(shown.size(), static_cast<qsizetype>(c.list.size()));
        for (size_t i = 0; i < c.list.size(); ++i) {
            EXPECT_EQ(shown[i].toMap().value("entryId").toString().toStdString(), c.list[i].id);
            EXPECT_EQ(model->index(static_cast<int>(i)).data(PortListModel::BranchRole),
                      QString::fromStdString(c.list[i].branch));
        }
    }
}

TEST_F(PortStoreRefresh, FailureKeepsEntriesAndTheNextSuccessClearsTheError) {
    makeStore();
    scanOnce(successOf(kThree, 0.2));
    Spies spies(*store);

    // The failure brings a list of its own with port 9999, so the test would notice if the store
    // took it over.
    scanOnce(ScanResult::failure(ScanError::lsofFailed("/usr/bin/lsof exited with 2"),
                                 {makeEntry(9999, 1)}));
    EXPECT_EQ(store->entries(), kThree) << "the failure's own list is discarded";
    EXPECT_EQ(spies.entries.count(), 0);
    ASSERT_TRUE(store->lastError().has_value());
    EXPECT_EQ(store->lastErrorText(), "Port scan failed: /usr/bin/lsof exited with 2");
    EXPECT_TRUE(store->hasError());
    EXPECT_DOUBLE_EQ(store->lastDiagnostics()->duration, 0.2) << "diagnostics are kept";
    EXPECT_EQ(spies.diagnostics.count(), 0);

    // A second failure straight after the first has to replace its text, with no success in
    // between.
    scanOnce(ScanResult::failure(ScanError::lsofTimeout()));
    EXPECT_EQ(store->lastErrorText(), "Port scan timed out");
    EXPECT_EQ(store->entries(), kThree);
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Error),
              (std::vector<std::string>{"Scan error: Port scan failed: /usr/bin/lsof exited with 2",
                                        "Scan error: Port scan timed out"}));

    scanOnce(successOf({kThree[0]}, 0.4));
    EXPECT_FALSE(store->lastError().has_value());
    EXPECT_FALSE(store->hasError());
    EXPECT_TRUE(store->lastErrorText().isEmpty());
    EXPECT_EQ(store->entries(), std::vector<ActivePort>{kThree[0]});
    EXPECT_DOUBLE_EQ(store->lastDiagnostics()->duration, 0.4);
    // Two failures and one success, each with its own notification.
    EXPECT_EQ(spies.lastError.count(), 3);
}

TEST_F(PortStoreRefresh, ACancelledScanChangesNothingButIsScanning) {
    // The plain source needs no bus: the test emits its signal itself.
    auto source = std::make_unique<SleepWakeSource>();
    // Taken before ownership moves into the store; it stays valid only as long as the source is
    // kept alive there.
    SleepWakeSource* events = source.get();
    makeStore(std::move(source));
    scanOnce(successOf(kThree, 0.3));

    Spies spies(*store);
    scanner->hold();
    store->refresh();
    ASSERT_TRUE(scanner->waitForBlocked(1));
    // Queued so that any result taken in after the stop would show as an error and a log line,
    // both of which have to be absent at the end.
    scanner->enqueue(ScanResult::failure(ScanError::lsofTimeout()));
    emit events->willSleep();
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(scanner->stopsSeen(), 1) << "the running scan saw the stop request";
    // Raised when the scan began and lowered when it was cancelled, so a view does not stay in its
    // scanning state.
    EXPECT_EQ(spies.isScanning.count(), 2);
    EXPECT_FALSE(store->isScanning());
    EXPECT_EQ(spies.entries.count(), 0);
    EXPECT_EQ(spies.lastError.count(), 0);
    EXPECT_EQ(spies.diagnostics.count(), 0);
    EXPECT_FALSE(store->lastError().has_value());
    EXPECT_EQ(store->entries(), kThree);
    EXPECT_TRUE(capture.sink().messages("store", LogLevel::Error).empty());
}

TEST_F(PortStoreRefresh, RecentlyKilledHidesAPortForEightSeconds) {
    struct Case {
        double secondsAfterKill;
        bool hidden;
    };
    // The values 7.9 and 8 mark the edge: a port is hidden while less than eight seconds have
    // passed and is back at exactly eight.
    const Case cases[] = {{0, true}, {3, true}, {7.9, true}, {8, false}, {9, false}};
    const ActivePort other = makeEntry(4000, 4001, "other");
    makeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsAfterKill);
        // A real server each time: the store signals only a listed process
        // that still holds its port.
        auto server = startListenerInRange([] { return startListener(); });
        ASSERT_TRUE(server);
        // Built without a start time, so the store can go only by the process holding its port.
        const ActivePort victim = makeEntry(server->port, server->process.pid(), "victim");
        scanOnce(successOf({victim, other}));
        store->kill(victim.pid, victim.port);
        ASSERT_EQ(signalRecorder.results().back(), ListedSignalResult::Sent);
        EXPECT_EQ(store->entries(), (std::vector<ActivePort>{victim, other}))
            << "kill alone leaves the list alone";
        // Moves the fixture's clock, so no case waits in real time.
        clock.advance(c.secondsAfterKill);
        scanOnce(successOf({victim, other}));
        if (c.hidden) {
            EXPECT_EQ(store->entries(), std::vector<ActivePort>{other});
            // Carries every hidden case past the window, for example 0 + 8 = 8 and 7.9 + 8 = 15.9.
            // The port has to come back, and nothing from this kill still hides a port in the next
            // case.
            clock.advance(8.0);
            scanOnce(successOf({victim, other}));
        }
        EXPECT_EQ(store->entries(), (std::vector<ActivePort>{victim, other}))
            << "listed again once the pair is older than the window";
    }
}

TEST_F(PortStoreRefresh, EffectiveIntervalIsReadFromTheSettingEachTime) {
    struct Case {
        std::optional<double> stored;
        double effective;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The stored number has to match a supported period exactly: 2, 5, 10 and 30 are kept and the
    // rest become 5. So 2.0000001 is not taken as 2, and NaN, which equals nothing, falls back as
    // well.
    const Case cases[] = {{std::nullopt, 5}, {2, 2},   {2.5, 5}, {3, 5},        {7, 5},
                          {10, 10},          {30, 30}, {60, 5},  {5, 5},        {0, 5},
                          {-1, 5},           {15, 5},  {nan, 5}, {2.0000001, 5}};
    // One store for all cases and no polling: a period remembered from construction or from an
    // earlier call would fail at the next value.
    makeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
        if (c.stored) {
            capture.prefs().setDouble(PreferenceKeys::refreshInterval, *c.stored);
        } else {
            // Removes the key instead of storing a default, so the fallback for a missing setting
            // is what gets tested.
            capture.prefs().remove(PreferenceKeys::refreshInterval);
        }
        EXPECT_EQ(store->effectiveInterval(), c.effective);
    }
}
