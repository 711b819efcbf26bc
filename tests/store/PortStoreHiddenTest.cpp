/*
 * Checks that servers named in the hidden-servers setting stay out of the store's entries, its
 * model and its kill-all. The setting holds keys of two kinds, "port:<number>" and
 * "project:<name>", and is read at a scan, on an explicit reload and when the panel hides or shows
 * something. The fixture tests feed made-up scan results and watch signals, counts and the stored
 * setting; two tests use real listening processes to see who survives. The last one replaces the
 * fixture with the native scanner and real repositories.
 */
#include "store/StoreFixture.h"

#include "enrichment/NativePortScanner.h"
#include "scanning/ProcessFacts.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <set>
#include <sys/wait.h>

using namespace berthline;
using namespace berthline::test;
using namespace std::chrono_literals;

namespace {

using Strings = std::vector<std::string>;

// Keeps the order of the entries, so a comparison with its result also checks the order of the
// rows.
std::vector<std::uint16_t> portsOf(const std::vector<ActivePort>& entries) {
    std::vector<std::uint16_t> ports;
    for (const ActivePort& entry : entries) {
        ports.push_back(entry.port);
    }
    return ports;
}

// Describes a running child as a scan would, with the start time the system reports for it, so
// that the entry belongs to this process and not merely to its pid. If the facts can't be read,
// the entry goes without a start time.
ActivePort listed(std::uint16_t port, const TestProcess& process, std::string name) {
    const auto facts = readProcessFacts(process.pid(), readBootTime());
    return makeEntry(port, process.pid(), std::move(name), "main",
                     facts ? std::optional<TimePoint>(facts->startTime) : std::nullopt);
}

// No status within 300 ms counts as running, so each passing check costs that long. Call it after
// the other child's death has been seen, when a stray signal has had time to act.
bool stillRuns(TestProcess& child) {
    return !child.wait(300ms).has_value();
}

// True only for a death by SIGTERM itself: a normal exit, another signal or no end within 20
// seconds all give false.
bool diedOfSigterm(TestProcess& child) {
    auto status = child.wait(std::chrono::seconds(20));
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM;
}

// Ports 3000 and 3001 share a pid and a project, so a port key removes one row where the project
// key removes two. They are kept apart in the list to show that hiding leaves the order of the
// other rows alone.
const std::vector<ActivePort> kFour = {makeEntry(3000, 11, "storefront"), makeEntry(5432, 12, "db"),
                                       makeEntry(8000, 13, "api"),
                                       makeEntry(3001, 11, "storefront")};

} // namespace

class PortStoreHidden : public StoreFixture {
protected:
    // A missing setting and an empty list look the same here; a test that needs the difference
    // reads the preference directly.
    Strings storedHidden() {
        return capture.prefs().stringListValue(PreferenceKeys::hiddenServers).value_or(Strings{});
    }
};

TEST_F(PortStoreHidden, HiddenServersAreLeftOutOfTheEntriesAndTheCount) {
    capture.prefs().setStringListValue(PreferenceKeys::hiddenServers,
                                       {"port:5432", "project:storefront"});
    makeStore();
    // Attached after the store is built, so it counts only what the scans announce.
    QSignalSpy hiddenSpy(store.get(), &PortStore::hiddenServersChanged);
    scanOnce(successOf(kFour));
    // Port 5432 goes by its port key, 3000 and 3001 by their project, which leaves one of four.
    EXPECT_EQ(store->entries(), std::vector<ActivePort>{makeEntry(8000, 13, "api")});
    EXPECT_EQ(store->entryModel()->count(), 1);
    EXPECT_EQ(store->entryList().size(), 1);
    EXPECT_EQ(hiddenSpy.count(), 1);
    const QVariantList items = store->hiddenServerList();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toMap(),
              (QVariantMap{{"key", "port:5432"}, {"kind", "port"}, {"label", "Port 5432"}}));
    EXPECT_EQ(
        items[1].toMap(),
        (QVariantMap{{"key", "project:storefront"}, {"kind", "project"}, {"label", "storefront"}}));
    // The same setting at the next scan: nothing to tell.
    scanOnce(successOf(kFour));
    EXPECT_EQ(hiddenSpy.count(), 1);
}

TEST_F(PortStoreHidden, NothingIsHiddenByDefaultOrByABadValue) {
    makeStore();
    scanOnce(successOf(kFour));
    EXPECT_EQ(store->entries(), kFour);
    EXPECT_TRUE(store->hiddenServerList().isEmpty());

    struct Case {
        const char* name;
        std::function<void(MemoryPreferences&)> set;
        // The ports still listed after the scan, in the order of kFour.
        std::vector<std::uint16_t> shown;
    };
    const Case cases[] = {
        {"a number",
         [](auto& p) { p.setDouble(PreferenceKeys::hiddenServers, 5432); },
         {3000, 5432, 8000, 3001}},
        {"a bool",
         [](auto& p) { p.setBool(PreferenceKeys::hiddenServers, true); },
         {3000, 5432, 8000, 3001}},
        {"a bare word",
         [](auto& p) { p.setString(PreferenceKeys::hiddenServers, "5432"); },
         {3000, 5432, 8000, 3001}},
        {"an empty text",
         [](auto& p) { p.setString(PreferenceKeys::hiddenServers, ""); },
         {3000, 5432, 8000, 3001}},
        {"only bad items",
         [](auto& p) {
             // Ports 0 and 65536 lie just outside the valid range, "host" is no known kind, and
             // the last key has no name after its colon.
             p.setStringListValue(PreferenceKeys::hiddenServers,
                                  {"port:0", "port:65536", "", "host:db", "project:"});
         },
         {3000, 5432, 8000, 3001}},
        {"one good item among bad ones",
         [](auto& p) {
             // Bad items are dropped one by one and do not spoil the good one beside them.
             p.setStringListValue(PreferenceKeys::hiddenServers, {"port:99999", "port:8000", "x"});
         },
         {3000, 5432, 3001}},
        {"a text of one item",
         [](auto& p) { p.setString(PreferenceKeys::hiddenServers, "project:db"); },
         {3000, 8000, 3001}},
    };
    // All cases share one store, so each scan must also bring back what the case before it hid:
    // 8000 is gone after one case and listed again in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(capture.prefs());
        scanOnce(successOf(kFour));
        EXPECT_EQ(portsOf(store->entries()), c.shown);
    }
}

TEST_F(PortStoreHidden, HidingFromThePanelIsStoredAndShownAtOnce) {
    makeStore();
    scanOnce(successOf(kFour));
    // The baseline for the checks below that hiding and showing work on the last result without
    // scanning.
    const int scans = scanner->calls();
    QSignalSpy entriesSpy(store.get(), &PortStore::entriesChanged);
    QSignalSpy hiddenSpy(store.get(), &PortStore::hiddenServersChanged);

    store->hidePort(5432);
    EXPECT_EQ(portsOf(store->entries()), (std::vector<std::uint16_t>{3000, 8000, 3001}));
    // A row hidden by hand leaves with the animation of a removed entry, not with that of a scan.
    EXPECT_EQ(store->entriesAnimationMs(), PortStore::kRemoveEntryAnimationMs);
    EXPECT_EQ(storedHidden(), Strings{"port:5432"});
    EXPECT_EQ(entriesSpy.count(), 1);
    EXPECT_EQ(hiddenSpy.count(), 1);

    // By the row's entry: every server of its project goes.
    store->hideProjectOf(QString::fromStdString(kFour[3].id));
    EXPECT_EQ(portsOf(store->entries()), std::vector<std::uint16_t>{8000});
    EXPECT_EQ(storedHidden(), (Strings{"port:5432", "project:storefront"}));
    // Hidden twice, kept once; an unknown row or port changes nothing.
    store->hidePort(5432);
    // No listed entry has this id, so there is no project to take a key from.
    store->hideProjectOf(QStringLiteral("9999-1"));
    store->hidePort(0);
    // Cut to 16 bits, 70000 would turn into 4464, a valid port, so the range has to be checked on
    // the full number.
    store->hidePort(70000);
    EXPECT_EQ(storedHidden(), (Strings{"port:5432", "project:storefront"}));
    EXPECT_EQ(scanner->calls(), scans) << "hiding starts no scan";

    // Shown again from the list, at once, with the scan's hint.
    store->unhide(QStringLiteral("project:storefront"));
    // The rows return to their old places, because the store still holds the last scan's full list
    // and filters it anew.
    EXPECT_EQ(portsOf(store->entries()), (std::vector<std::uint16_t>{3000, 8000, 3001}));
    EXPECT_EQ(store->entriesAnimationMs(), PortStore::kScanAnimationMs);
    EXPECT_EQ(storedHidden(), Strings{"port:5432"});
    store->unhide(QStringLiteral("port:5432"));
    EXPECT_EQ(store->entries(), kFour);
    // Showing the last hidden server removes the setting altogether instead of storing an empty
    // list, which storedHidden() could not tell apart.
    EXPECT_EQ(capture.prefs().stringListValue(PreferenceKeys::hiddenServers), std::nullopt);
    EXPECT_TRUE(store->hiddenServerList().isEmpty());
    EXPECT_EQ(scanner->calls(), scans);
}

TEST_F(PortStoreHidden, AnEditOfTheSettingShowsAtTheNextScanOrWhenTheListIsRead) {
    makeStore();
    scanOnce(successOf(kFour));
    // Written straight to the preferences, as an edit from outside the store would be.
    capture.prefs().setStringListValue(PreferenceKeys::hiddenServers, {"project:api"});
    EXPECT_EQ(store->entries(), kFour) << "nothing reads the setting between scans";
    scanOnce(successOf(kFour));
    EXPECT_EQ(portsOf(store->entries()), (std::vector<std::uint16_t>{3000, 5432, 3001}));

    capture.prefs().remove(PreferenceKeys::hiddenServers);
    store->reloadHiddenServers(); // the "…" menu opening
    EXPECT_EQ(store->entries(), kFour);
    EXPECT_TRUE(store->hiddenServerList().isEmpty());

    // Shown again elsewhere while the panel still lists it: its Show only
    // brings the list up to date.
    capture.prefs().setStringListValue(PreferenceKeys::hiddenServers, {"port:3000"});
    scanOnce(successOf(kFour));
    capture.prefs().remove(PreferenceKeys::hiddenServers);
    // The stored key is already gone, so there is nothing left to remove, but the store's own list
    // still has it and must be refreshed.
    store->unhide(QStringLiteral("port:3000"));
    EXPECT_EQ(store->entries(), kFour);
    EXPECT_TRUE(store->hiddenServerList().isEmpty());
}

TEST_F(PortStoreHidden, KillAllSparesTheHiddenServer) {
    auto kept = startListenerInRange([] { return startListener(); });
    auto stopped = startListenerInRange([] { return startListener(); });
    ASSERT_TRUE(kept && stopped);
    const std::vector<ActivePort> list = {listed(kept->port, kept->process, "db"),
                                          listed(stopped->port, stopped->process, "web")};
    // The listeners' ports are known only once they run, so the key is put together here.
    capture.prefs().setStringListValue(PreferenceKeys::hiddenServers,
                                       {"port:" + std::to_string(kept->port)});
    makeStore();
    scanOnce(successOf(list));
    // Makes sure the server is hidden before the kill; otherwise the test would say nothing about
    // sparing it.
    ASSERT_EQ(store->entries(), std::vector<ActivePort>{list[1]});

    store->killAll();

    // The whole list of calls is compared, so a signal to the hidden server, or a second one to
    // the other, would fail here.
    EXPECT_EQ(signalRecorder.calls(),
              (std::vector<SignalRecorder::Call>{{stopped->process.pid(), SIGTERM}}));
    EXPECT_TRUE(diedOfSigterm(stopped->process));
    EXPECT_TRUE(stillRuns(kept->process));
    // The count covers the process that was signalled, not the hidden one.
    EXPECT_EQ(capture.sink().messages("store", LogLevel::Info).back(), "Killed 1 processes");

    // Shown again at once: the spared server, not the one just stopped.
    store->unhide(QString::fromStdString("port:" + std::to_string(kept->port)));
    // The stopped server must be gone from the list the store holds, since no scan has run after
    // the kill to drop it.
    EXPECT_EQ(store->entries(), std::vector<ActivePort>{list[0]});
}

// The whole road on this machine: real servers in real git repositories,
// the native scanner, and the store's own check and signal. Signals reach
// only the processes this test started, whatever else the scan lists.
TEST(PortStoreHiddenLive, KillAllWithTheLiveScannerLeavesAHiddenServerRunning) {
    // Declared before the store so that it outlives it; the store's changes to the setting are
    // read back through it.
    LogCapture capture;
    TempDir dir;
    // The pid makes the folder names, and so the project names, this run's own: with pid 4711 the
    // hidden key is "project:keep-4711", which matches no other repository on the machine.
    const auto tag = std::to_string(::getpid());
    const auto keepRepo = dir.makeDir("keep-" + tag);
    const auto stopRepo = dir.makeDir("stop-" + tag);
    for (const auto& repo : {keepRepo, stopRepo}) {
        ASSERT_TRUE(runQuietly({"/usr/bin/git", "init", "-q", "-b", "main", repo.string()}));
    }
    auto kept = startListenerInRange([&] { return startListener(keepRepo); });
    auto stopped = startListenerInRange([&] { return startListener(stopRepo); });
    ASSERT_TRUE(kept && stopped);
    // Both children are included, the hidden one too, so that a signal wrongly meant for it is
    // recorded and not turned away by the filter below.
    const std::set<pid_t> ours = {kept->process.pid(), stopped->process.pid()};

    PortStoreOptions options;
    std::vector<pid_t> signalled;
    options.sendSignal = [&](const ActivePort& entry, int signal) {
        // The native scanner lists the machine's other servers as well, and killAll() would go
        // through those too. Refusing here, before anything is recorded or sent, keeps them
        // running.
        if (!ours.contains(entry.pid)) {
            return ListedSignalResult::Refused;
        }
        signalled.push_back(entry.pid);
        return signalListedProcess(entry, signal);
    };
    PortStore store(std::make_shared<NativePortScanner>(), nullptr, options);
    auto scanned = [&](pid_t pid) {
        return std::any_of(store.entries().begin(), store.entries().end(),
                           [pid](const ActivePort& e) { return e.pid == pid; });
    };
    // Starts a scan and runs the event loop until it ends; false means it was still going after 20
    // seconds.
    auto scan = [&] {
        store.refresh();
        QCoreApplication::processEvents();
        return QTest::qWaitFor([&] { return !store.isScanning(); }, 20000);
    };
    // Until the scan has seen both servers.
    for (int attempt = 0;
         attempt < 50 && !(scanned(stopped->process.pid()) && scanned(kept->process.pid()));
         ++attempt) {
        ASSERT_TRUE(scan());
    }
    ASSERT_TRUE(scanned(stopped->process.pid()) && scanned(kept->process.pid()));
    // This iterator points into the store's current entries, so it is good only until the list
    // next changes. The hide call below gets its own copy of the id, and later checks use the
    // repository's name and the pid instead.
    const auto keptEntry =
        std::find_if(store.entries().begin(), store.entries().end(),
                     [&](const ActivePort& e) { return e.pid == kept->process.pid(); });
    // The project takes its name from the repository's folder, which the expected key relies on.
    EXPECT_EQ(keptEntry->projectName, keepRepo.filename().string());

    // Hidden as the row's "Hide <project>" hides it: gone at once, and from
    // every scan after.
    store.hideProjectOf(QString::fromStdString(keptEntry->id));
    EXPECT_EQ(capture.prefs().stringListValue(PreferenceKeys::hiddenServers),
              std::vector<std::string>{"project:" + keepRepo.filename().string()});
    EXPECT_FALSE(scanned(kept->process.pid()));
    ASSERT_TRUE(scan());
    EXPECT_FALSE(scanned(kept->process.pid())) << "the hidden project is not listed";
    // The other server must still be listed, or killAll() would have nothing to stop and the
    // checks after it would prove little.
    EXPECT_TRUE(scanned(stopped->process.pid()));

    store.killAll();

    // Exactly one signal among the test's own processes, and it went to the server that was not
    // hidden.
    EXPECT_EQ(signalled, std::vector<pid_t>{stopped->process.pid()});
    EXPECT_TRUE(diedOfSigterm(stopped->process));
    // Checked last, once the other server is known to have died, so the same round of signals has
    // already been sent.
    EXPECT_TRUE(stillRuns(kept->process));
}
