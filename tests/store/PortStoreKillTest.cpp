/*
 * Exercises kill, killAll and removeEntry of the store, mostly against real child processes. A
 * test starts a listener, scans in a list that names it, calls the store, and then compares the
 * recorded signals, the log lines, the list and the fate of the child. The scan has to come first,
 * because the store signals only a pid and port that its list holds. The fixture's clock is moved
 * by hand, so a killed port stays hidden for a time the test decides.
 */
#include "store/StoreFixture.h"

#include "scanning/ProcessFacts.h"
#include "support/TestProcesses.h"

#include <QSignalSpy>

#include <climits>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace berthline;
using namespace berthline::test;
using namespace std::chrono_literals;

namespace {

// A loopback listener: the real receiver of the store's SIGTERM, listed with
// the start time the kernel gives, as a scan lists it.
std::optional<Listener> startServer() {
    return startListenerInRange([] { return startListener(); });
}

ActivePort listed(std::uint16_t port, const TestProcess& process, std::string name = "shop") {
    // Reads the live process, so this has to run before the process is signalled or stopped. If
    // the facts cannot be read, the entry goes without a start time.
    const auto facts = readProcessFacts(process.pid(), readBootTime());
    return makeEntry(port, process.pid(), std::move(name), "main",
                     facts ? std::optional<TimePoint>(facts->startTime) : std::nullopt);
}

// One process listening on two loopback ports, as a server with an API and
// a page of its own does; prints both ports.
struct TwoPortServer {
    // Owned here and moved out with the ports, so the child stays with whoever holds the struct.
    // The ports are 0 until both lines have been read.
    TestProcess process;
    std::uint16_t first = 0;
    std::uint16_t second = 0;
};
std::optional<TwoPortServer> startTwoPortServer() {
    // Binding to port 0 lets the kernel pick a free port. The held list keeps the first socket
    // referenced, since Python would close it once s is bound again. Without the flush the port
    // numbers would sit in the pipe's buffer while the script sleeps, and readLine would have
    // nothing to read.
    TwoPortServer server{TestProcess::start({"/usr/bin/python3", "-c",
                                             "import socket, time\n"
                                             "held = []\n"
                                             "for _ in range(2):\n"
                                             "    s = socket.socket()\n"
                                             "    s.bind(('127.0.0.1', 0))\n"
                                             "    s.listen()\n"
                                             "    held.append(s)\n"
                                             "    print(s.getsockname()[1], flush=True)\n"
                                             "time.sleep(60)\n"})};
    const auto first = server.process.readLine();
    const auto second = server.process.readLine();
    // Checked before the conversion, which needs text in both lines; an empty result makes the
    // caller's ASSERT_TRUE fail instead.
    if (!first || !second) {
        return std::nullopt;
    }
    server.first = static_cast<std::uint16_t>(std::stoi(*first));
    server.second = static_cast<std::uint16_t>(std::stoi(*second));
    return server;
}

bool diedOfSigterm(TestProcess& child) {
    // WIFSIGNALED is false for a child that exits by itself, so only a death by the signal counts,
    // not an orderly exit after it. A child still alive after 20 seconds gives no status and
    // therefore false.
    auto status = child.wait(std::chrono::seconds(20));
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM;
}

bool stillRuns(TestProcess& child) {
    // An empty result means the wait ran out, so a passing check takes the full 300 ms. That time
    // gives a signal sent by mistake the chance to show its effect.
    return !child.wait(300ms).has_value();
}

using Calls = std::vector<SignalRecorder::Call>;

} // namespace

class PortStoreKill : public StoreFixture {};

TEST_F(PortStoreKill, KillSendsSigtermToTheProcessAndLeavesTheRowUntilRemoved) {
    auto server = startServer();
    ASSERT_TRUE(server);
    auto& child = server->process;
    const ActivePort entry = listed(server->port, child);
    const std::uint16_t port = entry.port;
    makeStore();
    // The row on port 7002 has no child of this test behind it; it shows that the kill and the
    // later hiding leave other rows alone.
    scanOnce(successOf({entry, makeEntry(7002, 1234)}));
    // Attached after the scan, whose own change would otherwise be counted.
    QSignalSpy entriesSpy(store.get(), &PortStore::entriesChanged);
    const int scansBefore = scanner->calls();

    store->kill(child.pid(), port);

    EXPECT_EQ(signalRecorder.calls(), (Calls{{child.pid(), SIGTERM}}));
    EXPECT_EQ(signalRecorder.results(), std::vector{ListedSignalResult::Sent});
    // Waits for the child to end, so the checks below describe the store after the death of the
    // process, with the row still listed.
    EXPECT_TRUE(diedOfSigterm(child));
    EXPECT_EQ(entriesSpy.count(), 0);
    EXPECT_EQ(store->entries().size(), 2u);
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Info),
              std::vector<std::string>{"Killed PID " + std::to_string(entry.pid) + " on port " +
                                       std::to_string(port)});
    EXPECT_EQ(scanner->calls(), scansBefore) << "a kill starts no scan";

    // A scan two seconds later still sees the dying server: it is not listed,
    // and the row's own removal then finds nothing left to take.
    clock.advance(2);
    scanOnce(successOf({entry, makeEntry(7002, 1234)}));
    EXPECT_EQ(store->entries(), std::vector<ActivePort>{makeEntry(7002, 1234)});
    QSignalSpy removedRows(store->entryModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy laterChanges(store.get(), &PortStore::entriesChanged);
    store->removeEntry(port);
    EXPECT_EQ(store->entries(), std::vector<ActivePort>{makeEntry(7002, 1234)});
    EXPECT_EQ(removedRows.count(), 0);
    EXPECT_EQ(laterChanges.count(), 0) << "nothing left to take, nothing notified";
}

TEST_F(PortStoreKill, KillAllSignalsEveryRecordInOrderAndEmptiesTheList) {
    auto web = startTwoPortServer();
    auto api = startServer();
    ASSERT_TRUE(web && api);
    auto& first = web->process;
    auto& second = api->process;
    // Three records for two processes: the first server appears once for each of its ports, so its
    // pid is expected twice among the signals.
    const std::vector<ActivePort> list = {listed(web->first, first, "web"),
                                          listed(web->second, first, "web"),
                                          listed(api->port, second, "api")};
    makeStore();
    scanOnce(successOf(list));
    QSignalSpy entriesSpy(store.get(), &PortStore::entriesChanged);

    store->killAll();

    EXPECT_EQ(signalRecorder.calls(),
              (Calls{{first.pid(), SIGTERM}, {first.pid(), SIGTERM}, {second.pid(), SIGTERM}}));
    // The second record of the first server may find it already letting go
    // of its ports; that is no mismatch, and nothing is refused.
    const auto results = signalRecorder.results();
    // An ASSERT, because the indexes below would read past the end of a shorter vector.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], ListedSignalResult::Sent);
    EXPECT_EQ(results[2], ListedSignalResult::Sent);
    EXPECT_TRUE(capture.sink().messages("store", LogLevel::Error).empty());
    EXPECT_TRUE(diedOfSigterm(first));
    EXPECT_TRUE(diedOfSigterm(second));
    // The number counts records and not processes: two for the first server and one for the
    // second.
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Info),
              std::vector<std::string>{"Killed 3 processes"});
    // The three rows go in one change, so listeners are notified once and not once per row.
    EXPECT_EQ(entriesSpy.count(), 1);
    EXPECT_TRUE(store->entries().empty());
    EXPECT_EQ(store->entryModel()->rowCount(), 0);
    EXPECT_EQ(store->entriesAnimationMs(), PortStore::kKillAllAnimationMs);

    // Five seconds is well inside the eight for which a killed port is hidden.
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
    // Port 3000 sits in rows 0 and 2 with another port between them, so the rows leave in two
    // separate removals. That is why two hints are expected below but one entriesChanged.
    const std::vector<ActivePort> list = {makeEntry(3000, 11), makeEntry(4000, 12),
                                          makeEntry(3000, 13), makeEntry(5000, 14)};
    makeStore();
    scanOnce(successOf(list));
    QSignalSpy entriesSpy(store.get(), &PortStore::entriesChanged);
    std::vector<int> hints;
    // Read before the rows go, which is when a view needs the length of its animation. A hint set
    // only after the removal would show up here as the old value.
    QObject::connect(store->entryModel(), &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&] { hints.push_back(store->entryModel()->animationMs()); });

    store->removeEntry(3000);

    EXPECT_EQ(store->entries(), (std::vector<ActivePort>{list[1], list[3]}));
    EXPECT_EQ(entriesSpy.count(), 1);
    EXPECT_EQ(hints, (std::vector<int>{300, 300}));
    EXPECT_TRUE(signalRecorder.calls().empty()) << "removing a row signals nobody";
    // The clock has not moved since the removal, so a port remembered as killed would still be
    // missing from this scan.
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
    // The last two cases guard against a port cut to 16 bits before the comparison: 3000 + 65536
    // would become 3000 again and take a row that nobody asked for, and -1 would become 65535.
    const Case cases[] = {
        {"empty list", {}, 3000},
        {"other ports", {makeEntry(3000, 11), makeEntry(4000, 12)}, 5000},
        {"port out of range", {makeEntry(3000, 11)}, 3000 + 65536},
        {"negative port", {makeEntry(3000, 11)}, -1},
    };
    // One store serves all cases; the scan at the top of each puts its list in place before the
    // spies are attached.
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
        // Taken after the scan, so it holds whatever hint the latest change left, or the initial
        // one if nothing has changed yet.
        const int hintBefore = store->entriesAnimationMs();

        store->removeEntry(c.port);

        EXPECT_EQ(entriesSpy.count(), 0);
        EXPECT_EQ(resets.count() + removed.count() + changed.count() + layout.count(), 0);
        EXPECT_EQ(store->entries(), c.list);
        EXPECT_EQ(store->entriesAnimationMs(), hintBefore) << "the last change's hint stands";
    }
}

TEST_F(PortStoreKill, ProcessIdsOfZeroAndBelowAreNeverSignalled) {
    // To kill(2) these are not single processes: 0 means the caller's own process group, -1 every
    // process the caller may signal, and other negative values a group. INT_MIN has no positive
    // counterpart in an int.
    const int pids[] = {0, -1, INT_MIN};
    makeStore();
    for (int pid : pids) {
        SCOPED_TRACE(pid);
        capture.sink().clear();
        // Listed with that very pid, so the refusal has to come from the value of the pid and not
        // from a missing record.
        const ActivePort entry = makeEntry(7201, pid, "odd");
        scanOnce(successOf({entry}));

        store->kill(pid, 7201);

        EXPECT_TRUE(signalRecorder.calls().empty());
        const auto errors = capture.sink().messages("store", LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Refused to signal PID " + std::to_string(pid)),
                  std::string::npos);
        EXPECT_TRUE(capture.sink().messages("store", LogLevel::Info).empty());
        // Scanned again without moving the clock, so a port remembered as killed would be hidden
        // here.
        scanOnce(successOf({entry}));
        EXPECT_EQ(store->entries(), std::vector<ActivePort>{entry})
            << "the port was not remembered as killed";
    }

    auto server = startServer();
    ASSERT_TRUE(server);
    auto& child = server->process;
    // The live server stands between two records with unusable pids, which shows that killAll goes
    // on after a refusal and still reaches the next record.
    const std::vector<ActivePort> list = {makeEntry(7301, 0), listed(server->port, child),
                                          makeEntry(7303, -1)};
    scanOnce(successOf(list));
    // Cleared after the scan, so the lines counted below come from killAll alone.
    capture.sink().clear();

    store->killAll();

    EXPECT_EQ(signalRecorder.calls(), (Calls{{child.pid(), SIGTERM}}));
    EXPECT_TRUE(diedOfSigterm(child));
    // Only records that were really signalled count: one of the three. The other two appear as one
    // error each.
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Info),
              std::vector<std::string>{"Killed 1 processes"});
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Error).size(), 2u);
    EXPECT_EQ(store->entries(), (std::vector<ActivePort>{list[0], list[2]}))
        << "refused records stay listed";
}

TEST_F(PortStoreKill, PortsOutsideSixteenBitsAreRefused) {
    auto child = TestProcess::start({"/bin/sleep", "60"});
    ASSERT_TRUE(child.valid());
    makeStore();
    // The nearest values on both sides of 0 to 65535, and the largest int. Cut to 16 bits, -1
    // would turn into port 65535 and 65536 into port 0.
    for (int port : {-1, 65536, INT_MAX}) {
        SCOPED_TRACE(port);
        store->kill(child.pid(), port);
    }
    EXPECT_TRUE(signalRecorder.calls().empty());
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Error).size(), 3u);
    EXPECT_TRUE(capture.sink().messages("store", LogLevel::Info).empty());
}

namespace {

// The full text of the refusal for one row. Kill and Kill all are both checked against it, so they
// have to word it alike.
std::string notListedLine(const ActivePort& entry) {
    return "Refused to signal PID " + std::to_string(entry.pid) + " on port " +
           std::to_string(entry.port) + ": it is no longer the listed process";
}

} // namespace

// A row's pid and port that are not, or no longer, a listed server's: a record
// whose process has moved off the port, or a pid and port the list does not
// hold at all. Nothing is signalled, the refusal is logged, the port is not
// hidden, and a scan brings the list up to date.
TEST_F(PortStoreKill, KillOfAPidThatIsNotTheListedServerSignalsNothingAndRescans) {
    auto server = startServer();
    auto neighbour = startServer();
    ASSERT_TRUE(server && neighbour);
    // The server's own record, and one that says it listens on the
    // neighbour's port.
    const ActivePort own = listed(server->port, server->process);
    // Each half of this record is real: a live pid with its true start time, and a port in use.
    // Only a check of who holds the port can tell that they do not belong together.
    const ActivePort moved = listed(neighbour->port, server->process);
    struct Case {
        const char* name;
        std::vector<ActivePort> list;
        ActivePort row;
        bool checked; // the record is listed, so the process is looked at
    };
    const Case cases[] = {
        {"listed on a port it does not hold", {moved}, moved, true},
        {"not listed at all", {own}, moved, false},
    };
    makeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scanOnce(successOf(c.list));
        capture.sink().clear();
        // The recorder keeps its calls from one case to the next, so each case looks at the
        // difference.
        const auto callsBefore = signalRecorder.calls().size();
        const int scansBefore = scanner->calls();
        // Queued before the kill, because the refusal itself starts a scan and that scan needs a
        // result to return.
        scanner->enqueue(successOf(c.list));

        store->kill(c.row.pid, c.row.port);

        // Only a listed record gets as far as the recorder, which then answers NotListed. An
        // unlisted pair is refused before that, so no call is added.
        EXPECT_EQ(signalRecorder.calls().size() - callsBefore, c.checked ? 1u : 0u);
        if (c.checked) {
            EXPECT_EQ(signalRecorder.results().back(), ListedSignalResult::NotListed);
        }
        EXPECT_EQ(countLog("store", LogLevel::Error, notListedLine(c.row)), 1);
        EXPECT_TRUE(capture.sink().messages("store", LogLevel::Info).empty());
        // The rescan ends after kill has returned, so the number of scans and the list are read
        // only once the store is idle.
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(scanner->calls(), scansBefore + 1) << "one scan, to bring the list up to date";
        EXPECT_EQ(store->entries(), c.list) << "the port is not hidden";
    }
    // Checked once after both cases: neither the process named in the rows nor the real holder of
    // the port was signalled.
    EXPECT_TRUE(stillRuns(server->process));
    EXPECT_TRUE(stillRuns(neighbour->process));
}

// A listed server ended and an unrelated program took its pid, as pids come
// round: neither Kill nor Kill all may reach that program, whether the record
// has a start time to compare or only the port to check.
struct ReusedPidCase {
    const char* name;
    bool killAll;
    bool withStartTime;
};

class PortStoreKillReusedPid : public PortStoreKill,
                               public ::testing::WithParamInterface<ReusedPidCase> {};

TEST_P(PortStoreKillReusedPid, TheUnrelatedProcessLives) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "choosing a process id needs root (/proc/sys/kernel/ns_last_pid)";
    }
    makeStore();
    ActivePort entry;
    std::optional<TestProcess> unrelated;
    // Another program on the machine may take the id first; try a few.
    for (int attempt = 0; attempt < 5 && !unrelated; ++attempt) {
        auto server = startServer();
        ASSERT_TRUE(server);
        // Read while the server is alive, since the start time is gone with the process.
        entry = listed(server->port, server->process);
        ASSERT_TRUE(entry.startTime);
        // Without a start time the port is all that is left to tell the two programs apart, and
        // the sleep that takes over the pid listens on none.
        if (!GetParam().withStartTime) {
            entry.startTime.reset();
        }
        scanOnce(successOf({entry}));
        // The kernel hands a pid out again only after its process has ended and been reaped, so
        // the server has to go before its id is asked for.
        server->process.stop();
        // An empty result sends the loop round again with a new server and a new entry. The loop
        // stops at the first success, so entry is then the record whose pid was taken over.
        unrelated = startWithPid(entry.pid, {"/bin/sleep", "30"});
    }
    if (!unrelated) {
        GTEST_SKIP() << "the kernel refused the write to ns_last_pid, or others took the pid";
    }
    ASSERT_EQ(unrelated->pid(), entry.pid);
    capture.sink().clear();
    const int scansBefore = scanner->calls();
    scanner->enqueue(successOf({entry}));

    if (GetParam().killAll) {
        store->killAll();
    } else {
        store->kill(entry.pid, entry.port);
    }

    EXPECT_TRUE(stillRuns(*unrelated));
    // The attempts above only scan and never kill, so this one call accounts for the only result.
    EXPECT_EQ(signalRecorder.results(), std::vector{ListedSignalResult::NotListed});
    EXPECT_EQ(countLog("store", LogLevel::Error, notListedLine(entry)), 1);
    // Kill all logs its summary even when it reached nobody, while a refused single kill leaves no
    // Info line.
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Info),
              GetParam().killAll ? std::vector<std::string>{"Killed 0 processes"}
                                 : std::vector<std::string>{});
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(scanner->calls(), scansBefore + 1);
    EXPECT_EQ(store->entries(), std::vector{entry}) << "the port is not hidden";
}

// The case name ends the test's full name, as in
// Each/PortStoreKillReusedPid.TheUnrelatedProcessLives/KillWithStartTime, so it has to be unique
// and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Each, PortStoreKillReusedPid,
                         ::testing::Values(ReusedPidCase{"KillWithStartTime", false, true},
                                           ReusedPidCase{"KillWithoutStartTime", false, false},
                                           ReusedPidCase{"KillAllWithStartTime", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });
