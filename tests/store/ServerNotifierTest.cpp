// Notifications of servers that stop by themselves (and, when asked, start),
// sent to a notification service of the tests' own on a private session bus.
// The store scans scripted results on a clock the test moves, so the restart
// grace passes without waiting for it.

#include "store/ServerNotifier.h"
#include "store/DesktopNotifications.h"
#include "store/NotificationServer.h"
#include "store/PrivateBus.h"
#include "store/SettingsPreferences.h"
#include "store/StoreFixture.h"

#include "scanning/ProcessFacts.h"
#include "scanning/StopRecords.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <QSignalSpy>
#include <QTest>

using namespace berthline;
using namespace berthline::test;

namespace {

const QString kProbe = QStringLiteral("probe");

ActivePort server(std::uint16_t port, std::int32_t pid, std::string name, TimePoint start,
                  std::string framework = "Vite") {
    ActivePort entry = makeEntry(port, pid, std::move(name), "main", start);
    entry.framework = std::move(framework);
    return entry;
}

class ServerNotifierTest : public StoreFixture {
protected:
    void SetUp() override { start({QStringLiteral("actions"), QStringLiteral("body")}); }

    void start(const QStringList& capabilities, bool withService = true) {
        bus = PrivateBus::start();
        ASSERT_TRUE(bus) << "dbus-daemon did not start";
        makeStore();
        if (withService) {
            service = std::make_unique<NotificationServer>(capabilities);
            ASSERT_TRUE(service->serve(bus->connect(QStringLiteral("service"))));
        }
        notifications = std::make_unique<DesktopNotifications>(
            bus->connect(QStringLiteral("app")),
            DesktopNotifications::Sender{QStringLiteral("Berthline"),
                                         QStringLiteral("app.berthline.Berthline"),
                                         QStringLiteral("app.berthline.Berthline")});
        ServerNotifierOptions options;
        options.clock = &clock;
        options.stopRecordFile = (records.path() / "berthline-stopped").string();
        notifier = std::make_unique<ServerNotifier>(*store, *notifications, options);
    }

    void TearDown() override {
        notifier.reset();
        notifications.reset();
        StoreFixture::TearDown();
        service.reset();
        bus.reset();
    }

    // One scan finding `entries`, `seconds` after the one before.
    void scanAfter(double seconds, std::vector<ActivePort> entries) {
        clock.advance(seconds);
        scanOnce(successOf(std::move(entries)));
    }

    // Everything the service has been sent so far: a probe goes out after
    // whatever the notifier sent, on the same connection, so once the probe
    // is in nothing sent before it is still on its way.
    std::vector<NotifyCall> settle() {
        notifications->send({kProbe, {}, {}, {}, {}});
        ++probes;
        const bool arrived = QTest::qWaitFor(
            [&] {
                return std::count_if(service->calls().begin(), service->calls().end(),
                                     [](const NotifyCall& c) { return c.summary == kProbe; }) ==
                       probes;
            },
            20000);
        EXPECT_TRUE(arrived) << "the probe never reached the service";
        std::vector<NotifyCall> calls;
        for (const NotifyCall& call : service->calls()) {
            if (call.summary != kProbe) {
                calls.push_back(call);
            }
        }
        return calls;
    }

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<NotificationServer> service;
    std::unique_ptr<DesktopNotifications> notifications;
    std::unique_ptr<ServerNotifier> notifier;
    long probes = 0;
    TempDir records;
    TimePoint started = addSeconds(clock.now(), -(2 * 3600 + 5 * 60 + 7));
};

// Stopped outside Berthline and gone for good: one notification, once the
// port has stayed empty past the grace, with the app's name, icon, entry and
// the action that opens the panel.
TEST_F(ServerNotifierTest, StopFromOutsideNotifiesOnceAfterTheGrace) {
    const ActivePort shop = server(3000, 4711, "shop", started);
    scanOnce(successOf({shop}));
    scanAfter(5, {});
    EXPECT_TRUE(settle().empty()) << "nothing before the grace is over";
    EXPECT_EQ(notifier->pendingPorts(), std::vector<std::uint16_t>{3000});
    scanAfter(9, {});
    EXPECT_TRUE(settle().empty()) << "9 s empty is still within the grace";
    scanAfter(1.5, {});
    const std::vector<NotifyCall> calls = settle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].appName, "Berthline");
    EXPECT_EQ(calls[0].appIcon, "app.berthline.Berthline");
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[0].expireTimeout, -1);
    EXPECT_EQ(calls[0].summary, "shop stopped");
    // Up for as long as the last scan that found it saw.
    EXPECT_EQ(calls[0].body, QStringLiteral("port 3000 \u00B7 Vite \u00B7 up 2h 5m"));
    EXPECT_EQ(calls[0].actions,
              (QStringList{"default", "Open Berthline", "open-berthline", "Open Berthline"}));
    EXPECT_EQ(calls[0].hints.value("desktop-entry").toString(), "app.berthline.Berthline");
    EXPECT_EQ(service->capabilityQueries(), 1);

    scanAfter(30, {});
    scanAfter(30, {});
    EXPECT_EQ(settle().size(), 1u) << "a stop is told once";
    EXPECT_TRUE(notifier->pendingPorts().empty());
}

// A hidden server is not the user's to hear about: hiding it is no stop,
// its own stop is not told, and showing it again is no start.
TEST_F(ServerNotifierTest, HiddenServersAreNotTold) {
    capture.prefs().setBool(PreferenceKeys::notifyOnStart, true);
    ServerNotifierOptions options;
    options.clock = &clock;
    options.stopRecordFile = (records.path() / "berthline-stopped").string();
    options.watched = [this](const ActivePort& entry) { return !store->hidden().matches(entry); };
    notifier = std::make_unique<ServerNotifier>(*store, *notifications, options);
    const ActivePort shop = server(3000, 4711, "shop", started);
    const ActivePort db = server(5432, 4712, "postgres", started);
    scanOnce(successOf({shop, db}));
    store->hidePort(5432);
    scanAfter(5, {shop, db});
    scanAfter(15, {shop, db});
    scanAfter(5, {shop});
    scanAfter(11, {shop});
    scanAfter(11, {shop});
    EXPECT_TRUE(settle().empty());
    const ActivePort dbAgain = server(5432, 4800, "postgres", clock.now());
    scanAfter(5, {shop, dbAgain});
    store->unhide(QStringLiteral("port:5432"));
    scanAfter(5, {shop, dbAgain});
    EXPECT_TRUE(settle().empty());
    // The one that is not hidden is still told.
    scanAfter(5, {dbAgain});
    scanAfter(11, {dbAgain});
    const std::vector<NotifyCall> calls = settle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "shop stopped");
}

// Back on its port within the grace, by another process or the same: a dev
// server restarting itself. Nothing, and no start either.
TEST_F(ServerNotifierTest, RestartWithinTheGraceNotifiesNothing) {
    capture.prefs().setBool(PreferenceKeys::notifyOnStart, true);
    const ActivePort before = server(3000, 4711, "shop", started);
    const ActivePort after = server(3000, 4800, "shop", clock.now());
    scanOnce(successOf({before}));
    scanAfter(4, {});
    scanAfter(5, {after});
    scanAfter(20, {after});
    scanAfter(20, {after});
    EXPECT_TRUE(settle().empty());
    EXPECT_TRUE(notifier->pendingPorts().empty());
}

// What does not say a server stopped: scans that fail in between, a long
// gap without a scan, a sleep. The store keeps its list through failures,
// and the first scan after a gap or a sleep only learns what is there.
TEST_F(ServerNotifierTest, ScanFailuresGapsAndSleepAreNotStops) {
    const ActivePort shop = server(3000, 4711, "shop", started);
    scanOnce(successOf({shop}));
    for (int i = 0; i < 4; ++i) {
        clock.advance(5);
        scanOnce(ScanResult::failure(ScanError::lsofFailed("busy")));
    }
    scanAfter(5, {shop});
    // Found again after failures: still known, nothing pending.
    EXPECT_TRUE(notifier->pendingPorts().empty());

    // Two minutes without a successful scan, then it is gone: not a stop.
    scanAfter(ServerNotifier::kMaxScanGapSeconds + 30, {});
    scanAfter(15, {});
    EXPECT_TRUE(notifier->pendingPorts().empty());

    // Listed again, then the machine sleeps while it is away.
    scanAfter(5, {shop});
    scanAfter(5, {});
    ASSERT_EQ(notifier->pendingPorts(), std::vector<std::uint16_t>{3000});
    emit store->goingToSleep();
    scanAfter(15, {});
    scanAfter(15, {});
    EXPECT_TRUE(settle().empty());
}

// A kill from the panel, or Kill all, is the user's own doing: nothing.
TEST_F(ServerNotifierTest, KillFromThePanelNotifiesNothing) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "Kill all" : "Kill");
        std::optional<Listener> child = startListenerInRange([] { return startListener(); });
        ASSERT_TRUE(child);
        const auto facts = readProcessFacts(child->process.pid(), readBootTime());
        ASSERT_TRUE(facts && facts->startTime);
        const ActivePort listed =
            server(child->port, child->process.pid(), "shop", *facts->startTime);
        scanAfter(5, {listed});
        if (all) {
            store->killAll();
        } else {
            store->kill(child->process.pid(), child->port);
            store->removeEntry(child->port);
        }
        ASSERT_EQ(signalRecorder.results().back(), ListedSignalResult::Sent);
        child->process.wait();
        scanAfter(2, {});
        scanAfter(15, {});
        EXPECT_TRUE(notifier->pendingPorts().empty());
    }
    EXPECT_TRUE(settle().empty());
}

// The command line's record of a kill keeps its stop quiet; a record of
// another process (the same pid before, another port) does not.
TEST_F(ServerNotifierTest, StopRecordedByTheCommandLineNotifiesNothing) {
    const std::string file = (records.path() / "berthline-stopped").string();
    const ActivePort shop = server(3000, 4711, "shop", started);
    const ActivePort blog = server(4000, 4712, "blog", started);
    scanOnce(successOf({shop, blog}));
    ASSERT_TRUE(appendStopRecord(file, stopRecordOf(shop, clock.now())));
    ActivePort earlierBlog = blog;
    earlierBlog.startTime = addSeconds(started, -600);
    ASSERT_TRUE(appendStopRecord(file, stopRecordOf(earlierBlog, clock.now())));
    scanAfter(1, {});
    scanAfter(11, {});
    const std::vector<NotifyCall> calls = settle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "blog stopped");
}

// One process on two ports: one notification when it stops, for its first
// port; closing one of them while it keeps the other is no stop.
TEST_F(ServerNotifierTest, AServerOnTwoPortsIsOneServer) {
    const ActivePort api = server(5001, 4711, "shop", started);
    const ActivePort page = server(5000, 4711, "shop", started);
    scanOnce(successOf({api, page}));
    scanAfter(5, {page});
    scanAfter(15, {page});
    EXPECT_TRUE(settle().empty());
    scanAfter(5, {api, page});
    scanAfter(5, {});
    scanAfter(15, {});
    const std::vector<NotifyCall> calls = settle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].body.startsWith("port 5000 "));
}

// The settings, read from the settings file as the others are: notifyOnStop
// is on unless false, notifyOnStart off unless true; a value that is neither
// reads as the default. A change to the file counts from the next stop.
TEST_F(ServerNotifierTest, SettingsChooseWhatIsTold) {
    struct Case {
        const char* stop;  // null: absent
        const char* start; // null: absent
        bool stopTold;
        bool startTold;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, false}, {"false", nullptr, false, false},
        {"maybe", "yes", true, false},   {"0", "true", false, true},
        {"TRUE", "1", true, true},       {"\"\"", "2", true, false},
    };
    const std::filesystem::path ini = records.path() / "settings.ini";
    setPreferences(std::make_shared<SettingsPreferences>(QString::fromStdString(ini.string())));
    std::uint16_t port = 3000;
    std::size_t told = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stop ? c.stop : "-") + "/" + (c.start ? c.start : "-"));
        std::string text = "[General]\n";
        if (c.stop) {
            text += std::string("notifyOnStop=") + c.stop + "\n";
        }
        if (c.start) {
            text += std::string("notifyOnStart=") + c.start + "\n";
        }
        records.writeFile("settings.ini", text);
        ++port;
        const ActivePort entry = server(port, port, "web", clock.now(), "");
        scanAfter(5, {entry});
        scanAfter(5, {});
        scanAfter(11, {});
        const std::vector<NotifyCall> calls = settle();
        // The first scan of all only learns what is there.
        const bool startSeen = c.startTold && port != 3001;
        const std::size_t expected = told + (startSeen ? 1 : 0) + (c.stopTold ? 1 : 0);
        ASSERT_EQ(calls.size(), expected);
        if (startSeen) {
            EXPECT_EQ(calls[told].summary, QStringLiteral("web is listening on %1").arg(port));
            EXPECT_EQ(calls[told].body, QStringLiteral("port %1").arg(port));
        }
        if (c.stopTold) {
            EXPECT_EQ(calls.back().summary, "web stopped");
            EXPECT_TRUE(calls.back().body.startsWith(QStringLiteral("port %1 ").arg(port)));
        }
        told = expected;
    }
}

// The first scan only learns what runs; later newcomers are starts, each
// with the action that opens its page. The actions come back as requests
// for the app: the panel, or the page.
TEST_F(ServerNotifierTest, ActionsComeBackAsRequests) {
    capture.prefs().setBool(PreferenceKeys::notifyOnStart, true);
    const ActivePort shop = server(3000, 4711, "shop", started);
    const ActivePort blog = server(4000, 4712, "blog", clock.now(), "Astro");
    scanOnce(successOf({shop}));
    EXPECT_TRUE(settle().empty()) << "what runs at the first scan is no start";
    scanAfter(5, {shop, blog});
    scanAfter(5, {blog});
    scanAfter(11, {blog});
    const std::vector<NotifyCall> calls = settle();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].summary, "blog is listening on 4000");
    EXPECT_EQ(calls[0].body, QStringLiteral("port 4000 \u00B7 Astro"));
    EXPECT_EQ(calls[0].actions,
              (QStringList{"default", "Open in Browser", "open-browser", "Open in Browser"}));
    EXPECT_EQ(calls[1].summary, "shop stopped");

    QSignalSpy browser(notifier.get(), &ServerNotifier::openInBrowserRequested);
    QSignalSpy panel(notifier.get(), &ServerNotifier::showPanelRequested);
    service->invoke(calls[0].id, "open-browser");
    service->invoke(calls[1].id, "default");
    service->invoke(calls[1].id + 100, "open-berthline"); // not ours
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.count() == 1; }, 20000));
    ASSERT_EQ(browser.count(), 1);
    EXPECT_EQ(browser.at(0).at(0).toString(), "http://localhost:4000");
    // Once closed, its actions are forgotten.
    service->CloseNotification(calls[0].id);
    service->invoke(calls[0].id, "open-browser");
    service->invoke(calls[1].id, "open-berthline");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.count() == 2; }, 20000));
    EXPECT_EQ(browser.count(), 1);
}

class ServerNotifierWithoutActions : public ServerNotifierTest {
protected:
    void SetUp() override { start({QStringLiteral("body")}); }
};

// A service that lists no "actions" is sent none.
TEST_F(ServerNotifierWithoutActions, SendsNoActions) {
    scanOnce(successOf({server(3000, 4711, "shop", started)}));
    scanAfter(5, {});
    scanAfter(11, {});
    const std::vector<NotifyCall> calls = settle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].actions.isEmpty());
}

class ServerNotifierWithoutService : public ServerNotifierTest {
protected:
    void SetUp() override { start({}, false); }
};

// No notification service: nothing is sent, and that is logged once, however
// many stops come. A service that appears later is used.
TEST_F(ServerNotifierWithoutService, LogsOnceAndSendsNothing) {
    const auto absenceLines = [&] {
        int n = 0;
        for (const std::string& line : capture.sink().messages("store", LogLevel::Info)) {
            n += line.rfind("No desktop notification service (", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    for (std::uint16_t port = 3000; port < 3003; ++port) {
        scanAfter(5, {server(port, port, "shop", started)});
        scanAfter(5, {});
        scanAfter(11, {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return absenceLines() >= 1; }, 20000));
    }
    QTest::qWait(50);
    EXPECT_EQ(absenceLines(), 1);

    service = std::make_unique<NotificationServer>();
    ASSERT_TRUE(service->serve(bus->connect(QStringLiteral("late-service"))));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            notifications->send({kProbe, {}, {}, {}, {}});
            QTest::qWait(20);
            return !service->calls().empty();
        },
        20000));
    EXPECT_EQ(service->calls().front().summary, kProbe);
}

} // namespace

namespace {

DesktopNotifications::Message stopMessage(const QString& summary) {
    return {summary,
            QStringLiteral("port 3000"),
            ServerNotifier::kOpenPanelAction,
            QStringLiteral("Open Berthline"),
            {}};
}

// The capabilities are asked once, and again when another process takes the
// service's name: what the new one can do decides the actions.
TEST_F(ServerNotifierTest, CapabilitiesAreAskedAgainWhenTheServiceChangesHands) {
    for (int i = 0; i < 3; ++i) {
        notifications->send(stopMessage(QStringLiteral("first %1").arg(i)));
    }
    ASSERT_EQ(settle().size(), 3u);
    EXPECT_EQ(service->capabilityQueries(), 1);
    EXPECT_EQ(service->calls().front().actions.size(), 4);

    // Taken over in one step: one change of owner.
    NotificationServer plain({QStringLiteral("body")});
    ASSERT_TRUE(plain.serve(bus->connect(QStringLiteral("plain-service")), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications->capabilities(); }, 20000))
        << "the change of owner was not seen";
    notifications->send(stopMessage(QStringLiteral("second")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !plain.calls().empty(); }, 20000));
    EXPECT_EQ(plain.capabilityQueries(), 1);
    EXPECT_EQ(plain.calls().front().summary, "second");
    EXPECT_TRUE(plain.calls().front().actions.isEmpty());
    EXPECT_EQ(service->capabilityQueries(), 1);
}

class ServerNotifierWithHungService : public ServerNotifierTest {
protected:
    void SetUp() override {
        start({}, false);
        // Owns the name and never answers: a service that has hung.
        hung = TestProcess::start({"/usr/bin/env",
                                   "DBUS_SESSION_BUS_ADDRESS=" + bus->address().toStdString(),
                                   "/usr/bin/python3", "-c",
                                   "import dbus, time\n"
                                   "bus = dbus.SessionBus()\n"
                                   "bus.request_name('org.freedesktop.Notifications')\n"
                                   "print('ready', flush=True)\n"
                                   "time.sleep(60)\n"});
        ASSERT_EQ(hung.readLine(), "ready");
    }

    TestProcess hung;
};

// A service that never answers holds up nothing: scans go on while the
// question waits for its time limit, and then the notifications stop, said
// once.
TEST_F(ServerNotifierWithHungService, NeverHoldsUpTheScans) {
    const ActivePort shop = server(3000, 4711, "shop", started);
    scanOnce(successOf({shop}));
    scanAfter(5, {});
    scanAfter(11, {});
    ASSERT_FALSE(notifications->capabilities());
    for (int i = 0; i < 5; ++i) {
        scanAfter(5, {shop});
        scanAfter(5, {});
    }
    const auto absent = [&] {
        int n = 0;
        for (const std::string& line : capture.sink().messages("store", LogLevel::Info)) {
            n += line.rfind("No desktop notification service (", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(absent(), 0) << "the scans ran while the question was still open";
    ASSERT_TRUE(QTest::qWaitFor([&] { return absent() == 1; },
                                DesktopNotifications::kCallTimeoutMs + 20000));
    scanAfter(11, {});
    notifications->send(stopMessage(QStringLiteral("later")));
    QCoreApplication::processEvents();
    EXPECT_EQ(absent(), 1);
}

} // namespace
