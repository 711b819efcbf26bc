#include "store/StoreFixture.h"

#include "support/TestProcesses.h"

#include <QSignalSpy>

#include <climits>
#include <csignal>
#include <sys/wait.h>

using namespace berthline;
using namespace berthline::test;

namespace {

// A child that sleeps until signalled: the real receiver of the store's SIGTERM.
TestProcess startSleeper() {
    return TestProcess::start({"/bin/sleep", "60"});
}

bool diedOfSigterm(TestProcess& child) {
    auto status = child.wait(std::chrono::seconds(20));
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM;
}

using Calls = std::vector<SignalRecorder::Call>;

} // namespace

class PortStoreKill : public StoreFixture {};

TEST_F(PortStoreKill, KillSendsSigtermToTheProcessAndLeavesTheRowUntilRemoved) {
    auto child = startSleeper();
    ASSERT_TRUE(child.valid());
    const ActivePort entry = makeEntry(7001, child.pid(), "shop");
    makeStore();
    scanOnce(successOf({entry, makeEntry(7002, 1234)}));
    QSignalSpy entriesSpy(store.get(), &PortStore::entriesChanged);

    store->kill(child.pid(), 7001);

    EXPECT_EQ(signalRecorder.calls(), (Calls{{child.pid(), SIGTERM}}));
    EXPECT_TRUE(diedOfSigterm(child));
    EXPECT_EQ(entriesSpy.count(), 0);
    EXPECT_EQ(store->entries().size(), 2u);
    EXPECT_EQ(
        capture.sink().messages("store", LogLevel::Info),
        std::vector<std::string>{"Killed PID " + std::to_string(entry.pid) + " on port 7001"});

    // A scan two seconds later still sees the dying server: it is not listed,
    // and the row's own removal then finds nothing left to take.
    clock.advance(2);
    scanOnce(successOf({entry, makeEntry(7002, 1234)}));
    EXPECT_EQ(store->entries(), std::vector<ActivePort>{makeEntry(7002, 1234)});
    QSignalSpy removedRows(store->entryModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy laterChanges(store.get(), &PortStore::entriesChanged);
    store->removeEntry(7001);
    EXPECT_EQ(store->entries(), std::vector<ActivePort>{makeEntry(7002, 1234)});
    EXPECT_EQ(removedRows.count(), 0);
    EXPECT_EQ(laterChanges.count(), 0) << "nothing left to take, nothing notified";
}

TEST_F(PortStoreKill, KillAllSignalsEveryRecordInOrderAndEmptiesTheList) {
    auto first = startSleeper();
    auto second = startSleeper();
    ASSERT_TRUE(first.valid() && second.valid());
    const std::vector<ActivePort> list = {makeEntry(7101, first.pid(), "web"),
                                          makeEntry(7102, first.pid(), "web"),
                                          makeEntry(7103, second.pid(), "api")};
    makeStore();
    scanOnce(successOf(list));
    QSignalSpy entriesSpy(store.get(), &PortStore::entriesChanged);

    store->killAll();

    EXPECT_EQ(signalRecorder.calls(),
              (Calls{{first.pid(), SIGTERM}, {first.pid(), SIGTERM}, {second.pid(), SIGTERM}}));
    EXPECT_TRUE(diedOfSigterm(first));
    EXPECT_TRUE(diedOfSigterm(second));
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Info),
              std::vector<std::string>{"Killed 3 processes"});
    EXPECT_EQ(entriesSpy.count(), 1);
    EXPECT_TRUE(store->entries().empty());
    EXPECT_EQ(store->entryModel()->rowCount(), 0);
    EXPECT_EQ(store->entriesAnimationMs(), PortStore::kKillAllAnimationMs);

    clock.advance(5);
    scanOnce(successOf(list));
    EXPECT_TRUE(store->entries().empty()) << "all three ports stay hidden inside the window";
}

TEST_F(PortStoreKill, KillAllWithNoRecordsDoesNothing) {
    makeStore();
    QSignalSpy entriesSpy(store.get(), &PortStore::entriesChanged);
    store->killAll();
    EXPECT_TRUE(signalRecorder.calls().empty());
    EXPECT_TRUE(capture.sink().messages("store").empty());
    EXPECT_EQ(entriesSpy.count(), 0);
}

TEST_F(PortStoreKill, RemoveEntryTakesEveryRecordOfThePortWithItsHint) {
    const std::vector<ActivePort> list = {makeEntry(3000, 11), makeEntry(4000, 12),
                                          makeEntry(3000, 13), makeEntry(5000, 14)};
    makeStore();
    scanOnce(successOf(list));
    QSignalSpy entriesSpy(store.get(), &PortStore::entriesChanged);
    std::vector<int> hints;
    QObject::connect(store->entryModel(), &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&] { hints.push_back(store->entryModel()->animationMs()); });

    store->removeEntry(3000);

    EXPECT_EQ(store->entries(), (std::vector<ActivePort>{list[1], list[3]}));
    EXPECT_EQ(entriesSpy.count(), 1);
    EXPECT_EQ(hints, (std::vector<int>{300, 300}));
    EXPECT_TRUE(signalRecorder.calls().empty()) << "removing a row signals nobody";
    scanOnce(successOf(list));
    EXPECT_EQ(store->entries(), list) << "and hides nothing from the next scan";
}

// A port no record has changes nothing: no notification reaches the tray
// item, the header or any other listener, and the model stays still.
TEST_F(PortStoreKill, RemoveEntryOfAnUnlistedPortNotifiesNobody) {
    struct Case {
        const char* name;
        std::vector<ActivePort> list;
        int port;
    };
    const Case cases[] = {
        {"empty list", {}, 3000},
        {"other ports", {makeEntry(3000, 11), makeEntry(4000, 12)}, 5000},
        {"port out of range", {makeEntry(3000, 11)}, 3000 + 65536},
        {"negative port", {makeEntry(3000, 11)}, -1},
    };
    makeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scanOnce(successOf(c.list));
        ASSERT_EQ(store->entries(), c.list);
        QSignalSpy entriesSpy(store.get(), &PortStore::entriesChanged);
        QSignalSpy resets(store->entryModel(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(store->entryModel(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(store->entryModel(), &QAbstractItemModel::dataChanged);
        QSignalSpy layout(store->entryModel(), &QAbstractItemModel::layoutChanged);
        const int hintBefore = store->entriesAnimationMs();

        store->removeEntry(c.port);

        EXPECT_EQ(entriesSpy.count(), 0);
        EXPECT_EQ(resets.count() + removed.count() + changed.count() + layout.count(), 0);
        EXPECT_EQ(store->entries(), c.list);
        EXPECT_EQ(store->entriesAnimationMs(), hintBefore) << "the last change's hint stands";
    }
}

TEST_F(PortStoreKill, ProcessIdsOfZeroAndBelowAreNeverSignalled) {
    const int pids[] = {0, -1, INT_MIN};
    makeStore();
    for (int pid : pids) {
        SCOPED_TRACE(pid);
        capture.sink().clear();
        const ActivePort entry = makeEntry(7201, pid, "odd");
        scanOnce(successOf({entry}));

        store->kill(pid, 7201);

        EXPECT_TRUE(signalRecorder.calls().empty());
        const auto errors = capture.sink().messages("store", LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Refused to signal PID " + std::to_string(pid)),
                  std::string::npos);
        EXPECT_TRUE(capture.sink().messages("store", LogLevel::Info).empty());
        scanOnce(successOf({entry}));
        EXPECT_EQ(store->entries(), std::vector<ActivePort>{entry})
            << "the port was not remembered as killed";
    }

    auto child = startSleeper();
    ASSERT_TRUE(child.valid());
    const std::vector<ActivePort> list = {makeEntry(7301, 0), makeEntry(7302, child.pid()),
                                          makeEntry(7303, -1)};
    scanOnce(successOf(list));
    capture.sink().clear();

    store->killAll();

    EXPECT_EQ(signalRecorder.calls(), (Calls{{child.pid(), SIGTERM}}));
    EXPECT_TRUE(diedOfSigterm(child));
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Info),
              std::vector<std::string>{"Killed 1 processes"});
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Error).size(), 2u);
    EXPECT_EQ(store->entries(), (std::vector<ActivePort>{list[0], list[2]}))
        << "refused records stay listed";
}

TEST_F(PortStoreKill, PortsOutsideSixteenBitsAreRefused) {
    auto child = startSleeper();
    ASSERT_TRUE(child.valid());
    makeStore();
    for (int port : {-1, 65536, INT_MAX}) {
        SCOPED_TRACE(port);
        store->kill(child.pid(), port);
    }
    EXPECT_TRUE(signalRecorder.calls().empty());
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Error).size(), 3u);
    EXPECT_TRUE(capture.sink().messages("store", LogLevel::Info).empty());
}
