// The whole path with real parts: a listener in a real git repository, the
// live scanner under a real store, the program's own `berthline kill` in a
// process of its own, and a notification service of the tests' own on a
// private session bus. Only the test's own port is watched: the machine may
// have other servers coming and going.

#include "enrichment/NativePortScanner.h"
#include "scanning/StopRecords.h"
#include "scanning/ToolPaths.h"
#include "store/DesktopNotifications.h"
#include "store/PortStore.h"
#include "store/ServerNotifier.h"
#include "support/CapturingLogSink.h"
#include "support/ManualClock.h"
#include "support/NotificationServer.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace berthline;
using namespace berthline::test;

namespace {

const QString kProbe = QStringLiteral("probe");

class NotifierKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        repo = dir.makeDir("shop");
        ASSERT_TRUE(runQuietly({ToolPaths::resolve().git, "init", "-q", "-b", "main", repo}));
        runtime = dir.makeDir("runtime");
        ::chmod(runtime.c_str(), 0700);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            oldRuntime = old;
        }
        // The command line started below inherits it, and the notifier reads
        // the same file.
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

        bus = PrivateBus::start();
        ASSERT_TRUE(bus) << "dbus-daemon did not start";
        ASSERT_TRUE(service.serve(bus->connect(QStringLiteral("service"))));
        store = std::make_unique<PortStore>(std::make_shared<NativePortScanner>(), nullptr);
        notifications = std::make_unique<DesktopNotifications>(
            bus->connect(QStringLiteral("app")),
            DesktopNotifications::Sender{QStringLiteral("Berthline"),
                                         QStringLiteral("app.berthline.Berthline"),
                                         QStringLiteral("app.berthline.Berthline")});
    }

    void TearDown() override {
        notifier.reset();
        notifications.reset();
        store.reset();
        bus.reset();
        if (oldRuntime) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    // `clock` null: the wall clock, and the grace really passes.
    void makeNotifier(const Clock* clock) {
        ServerNotifierOptions options;
        options.clock = clock;
        options.watched = [this](const ActivePort& entry) { return ownPorts.contains(entry.port); };
        notifier = std::make_unique<ServerNotifier>(*store, *notifications, options);
    }

    Listener serverInShop() {
        auto listener = startListenerInRange([&] { return startListener(repo); });
        EXPECT_TRUE(listener);
        if (!listener) {
            return {};
        }
        ownPorts.insert(listener->port);
        return std::move(*listener);
    }

    void scan() {
        store->refresh();
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isScanning(); }, 30000));
        ASSERT_FALSE(store->hasError()) << store->lastErrorText().toStdString();
    }

    bool listed(std::uint16_t port) const {
        return std::any_of(store->entries().begin(), store->entries().end(),
                           [port](const ActivePort& e) { return e.port == port; });
    }

    std::vector<NotifyCall> told() const {
        std::vector<NotifyCall> calls;
        for (const NotifyCall& call : service.calls()) {
            if (call.summary != kProbe) {
                calls.push_back(call);
            }
        }
        return calls;
    }

    // What the service has been sent, once a probe sent after it is in.
    std::vector<NotifyCall> settle() {
        notifications->send({kProbe, {}, {}, {}, {}});
        ++probes;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return static_cast<long>(service.calls().size() - told().size()) == probes; },
            20000));
        return told();
    }

    LogCapture capture;
    TempDir dir;
    std::filesystem::path repo;
    std::filesystem::path runtime;
    std::optional<std::string> oldRuntime;
    std::unique_ptr<PrivateBus> bus;
    NotificationServer service;
    std::unique_ptr<PortStore> store;
    std::unique_ptr<DesktopNotifications> notifications;
    std::unique_ptr<ServerNotifier> notifier;
    std::set<std::uint16_t> ownPorts;
    long probes = 0;
};

// `berthline kill` writes down what it stopped, in a private file, and the
// app stays quiet about it past the grace.
TEST_F(NotifierKillTest, KillFromTheCommandLineNotifiesNothing) {
    ManualClock clock(SystemClock::now());
    makeNotifier(&clock);
    Listener shop = serverInShop();
    ASSERT_TRUE(shop.process.valid());
    scan();
    ASSERT_TRUE(listed(shop.port));
    const pid_t shopPid = shop.process.pid();

    TestProcess cli = TestProcess::start(
        {BERTHLINE_PROGRAM, "kill", std::to_string(shop.port), "--timeout", "10"});
    const std::optional<int> status = cli.wait(std::chrono::seconds(60));
    ASSERT_TRUE(status && WIFEXITED(*status)) << "the command line did not end";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    ASSERT_TRUE(shop.process.wait());

    const std::filesystem::path file = runtime / "berthline-stopped";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << "the command line recorded nothing";
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::vector<StopRecord> records = readStopRecords(file.string());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pid, shopPid);
    EXPECT_EQ(records[0].port, shop.port);

    scan();
    ASSERT_FALSE(listed(shop.port));
    EXPECT_EQ(notifier->pendingPorts(), std::vector<std::uint16_t>{shop.port});
    clock.advance(ServerNotifier::kRestartGraceSeconds + 1);
    scan();
    EXPECT_TRUE(notifier->pendingPorts().empty());
    EXPECT_TRUE(settle().empty());
}

// Stopped from outside (a signal from its terminal, say): once the port has
// stayed empty for the grace, the notifier asks for a scan of its own and
// tells it, once.
TEST_F(NotifierKillTest, KillFromOutsideNotifiesOnceAfterTheGrace) {
    makeNotifier(nullptr);
    Listener shop = serverInShop();
    ASSERT_TRUE(shop.process.valid());
    scan();
    ASSERT_TRUE(listed(shop.port));

    ASSERT_EQ(::kill(shop.process.pid(), SIGTERM), 0);
    ASSERT_TRUE(shop.process.wait());
    scan();
    ASSERT_FALSE(listed(shop.port));
    ASSERT_EQ(notifier->pendingPorts(), std::vector<std::uint16_t>{shop.port});

    // No scan from the test from here on: the notifier's own comes after
    // the grace.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told().empty(); }, 60000))
        << "no notification after the grace";
    const std::vector<NotifyCall> calls = settle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "shop stopped");
    EXPECT_TRUE(calls[0].body.startsWith(QStringLiteral("port %1 \u00B7 up ").arg(shop.port)))
        << calls[0].body.toStdString();
    scan();
    EXPECT_EQ(settle().size(), 1u);
}

} // namespace
