#include "enrichment/LivePortScanner.h"
#include "enrichment/NativePortScanner.h"

#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

// One scan's entries of the given processes, by pid; other engineers' and
// the system's servers come and go on this machine and are ignored.
std::map<pid_t, ActivePort> entriesOf(const ScanResult& result, const std::vector<pid_t>& pids) {
    std::map<pid_t, ActivePort> mine;
    for (const ActivePort& entry : result.entries()) {
        if (std::find(pids.begin(), pids.end(), entry.pid) != pids.end()) {
            mine.emplace(entry.pid, entry);
        }
    }
    return mine;
}

class ScanSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ToolPaths tools = ToolPaths::resolve();
        repo = dir.makeDir("shop");
        ASSERT_TRUE(test::runQuietly({tools.git, "init", "-q", "-b", "feature/native", repo}));
        dir.writeFile("shop/README", "shop\n");
        ASSERT_TRUE(test::runQuietly({tools.git, "-C", repo, "add", "README"}));
        ASSERT_TRUE(
            test::runQuietly({tools.git, "-C", repo, "-c", "user.name=Test", "-c",
                              "user.email=test@example.invalid", "commit", "-q", "-m", "one"}));
        // Servers by name: links to the listener, so the kernel and lsof see these names.
        for (const char* name : {"node", "python3.12"}) {
            fs::create_symlink(test::listenerProgram(), dir.path() / name);
        }
    }

    // A listener on a server port, or a failed assertion.
    test::Listener start(test::ListenerOptions options) {
        auto listener = test::startListenerInRange([&] { return test::startListener(options); });
        EXPECT_TRUE(listener) << "listener " << options.address << " in " << options.cwd;
        if (!listener) {
            return {};
        }
        pids.push_back(listener->process.pid());
        return std::move(*listener);
    }

    // A listener in `cwd` under the program `name` ("" for the helper's own).
    test::ListenerOptions options(const fs::path& cwd, const char* name = "",
                                  const char* address = "v4") const {
        test::ListenerOptions o;
        o.cwd = cwd;
        o.program = *name ? dir.path() / name : fs::path();
        o.address = address;
        return o;
    }

    test::TempDir dir;
    fs::path repo;
    std::vector<pid_t> pids;
    test::ManualClock lsofClock, nativeClock;
    CacheStore lsofCache{lsofClock}, nativeCache{nativeClock};
};

// The same real servers scanned by both sources give the same entries, but
// for what follows from the source: start times to the second from ps and to
// the tick from the kernel, and command names cut to 9 characters by lsof.
TEST_F(ScanSourcesTest, BothSourcesSeeTheSameServers) {
    // In the repository, under a subfolder, loopback v4; and at its top, wildcard v6.
    test::Listener repoV4 = start(options(dir.makeDir("shop/web/src")));
    test::Listener repoAny6 = start(options(repo, "", "any6"));
    // Outside any repository: a node on v6 loopback in a folder named api, a
    // node on the v4 wildcard in a build folder (labelled by its name).
    test::Listener apiV6 = start(options(dir.makeDir("api"), "node", "v6"));
    test::Listener distAny4 = start(options(dir.makeDir("dist"), "node", "any4"));
    // Two processes on one port: the lower pid is the one both keep.
    test::ListenerOptions shared = options(dir.makeDir("pair"), "node");
    shared.reusePort = true;
    test::Listener pairFirst = start(shared);
    shared.port = pairFirst.port;
    test::Listener pairSecond = start(shared);
    // A working directory removed under a running server.
    const fs::path gone = dir.makeDir("gone");
    test::Listener deleted = start(options(gone, "node"));
    fs::remove(gone);
    // No server name and no repository: listed by neither.
    test::Listener plain = start(options(dir.makeDir("plain")));
    // A name longer than 9 characters, in a folder that says nothing.
    test::Listener longName = start(options(dir.makeDir("tmp"), "python3.12"));
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(pairSecond.port, pairFirst.port);

    LivePortScanner lsof(ToolPaths::resolve(), ScanTimeLimits{}, &lsofCache);
    NativePortScanner native(ToolPaths::resolve().git, kBranchTimeoutSeconds, &nativeCache);
    const ScanResult fromLsof = lsof.scan({});
    const ScanResult fromKernel = native.scan({});
    ASSERT_TRUE(fromLsof.isSuccess()) << fromLsof.asFailure()->error.description();
    ASSERT_TRUE(fromKernel.isSuccess()) << fromKernel.asFailure()->error.description();
    EXPECT_EQ(fromLsof.asSuccess()->diagnostics.dataSource, "lsof");
    EXPECT_EQ(fromKernel.asSuccess()->diagnostics.dataSource, "native");

    const auto byLsof = entriesOf(fromLsof, pids);
    const auto byKernel = entriesOf(fromKernel, pids);

    struct Expected {
        const test::Listener* listener;
        std::string lsofLabel;
        std::string nativeLabel;
        std::string branch;
    };
    const pid_t pairOwner = std::min(pairFirst.process.pid(), pairSecond.process.pid());
    const test::Listener& pairKept = pairOwner == pairFirst.process.pid() ? pairFirst : pairSecond;
    const std::vector<Expected> expected = {
        {&repoV4, "shop", "shop", "feature/native"},
        {&repoAny6, "shop", "shop", "feature/native"},
        {&apiV6, "api", "api", ""},
        {&distAny4, "node", "node", ""},
        {&pairKept, "pair", "pair", ""},
        {&deleted, "gone (deleted)", "gone (deleted)", ""},
        {&longName, "python3.1", "python3.12", ""},
    };
    for (const Expected& e : expected) {
        const pid_t pid = e.listener->process.pid();
        SCOPED_TRACE(e.nativeLabel + " on port " + std::to_string(e.listener->port));
        ASSERT_EQ(byLsof.count(pid), 1u);
        ASSERT_EQ(byKernel.count(pid), 1u);
        const ActivePort& a = byLsof.at(pid);
        const ActivePort& b = byKernel.at(pid);
        EXPECT_EQ(a.id, std::to_string(e.listener->port) + "-" + std::to_string(pid));
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.port, a.port);
        EXPECT_EQ(a.projectName, e.lsofLabel);
        EXPECT_EQ(b.projectName, e.nativeLabel);
        EXPECT_EQ(a.branch, e.branch);
        EXPECT_EQ(b.branch, e.branch);
        // ps prints whole seconds; the kernel counts ticks from a boot time
        // in whole seconds, so the two agree to within a second.
        ASSERT_TRUE(a.startTime && b.startTime);
        EXPECT_LT(std::chrono::abs(*b.startTime - *a.startTime), std::chrono::seconds(1));
    }
    // The second holder of the shared port and the plain listener are in neither.
    const pid_t pairOther =
        pairOwner == pairFirst.process.pid() ? pairSecond.process.pid() : pairFirst.process.pid();
    for (pid_t absent : {pairOther, plain.process.pid()}) {
        EXPECT_EQ(byLsof.count(absent), 0u);
        EXPECT_EQ(byKernel.count(absent), 0u);
    }
    EXPECT_EQ(byLsof.size(), expected.size());
    EXPECT_EQ(byKernel.size(), expected.size());
}

} // namespace

namespace {

// A listener on a port above the server range, or nothing after a few tries.
// The port is picked here: with SO_REUSEADDR set, the kernel hands out ports
// from the lower half of its range only, which lies inside the server range.
std::optional<test::Listener> startAboveRange(test::ListenerOptions options) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> ports(kHighestServerPort + 1, 65535);
    for (int attempt = 0; attempt < 20; ++attempt) {
        options.port = static_cast<std::uint16_t>(ports(random));
        if (std::optional<test::Listener> listener = test::startListener(options)) {
            return listener;
        }
    }
    return std::nullopt;
}

const SkippedPort* skippedOn(const std::vector<SkippedPort>& skipped, std::uint16_t port) {
    for (const SkippedPort& left : skipped) {
        if (left.entry.port == port) {
            return &left;
        }
    }
    return nullptr;
}

} // namespace

// A scan of every port hands back, through both sources, the processes the
// panel leaves out with the reason, and the same entries as the panel's scan.
TEST_F(ScanSourcesTest, BothSourcesReportWhatThePanelLeavesOut) {
    test::Listener listed = start(options(dir.makeDir("shop/web")));
    test::Listener plain = start(options(dir.makeDir("plain")));
    std::optional<test::Listener> high = startAboveRange(options(repo));
    if (!high) {
        GTEST_SKIP() << "no free port above " << kHighestServerPort;
    }
    pids.push_back(high->process.pid());
    ASSERT_FALSE(HasFailure());

    LivePortScanner lsof(ToolPaths::resolve(), ScanTimeLimits{}, &lsofCache);
    NativePortScanner native(ToolPaths::resolve().git, kBranchTimeoutSeconds, &nativeCache);
    for (AssemblingScanner* scanner : std::vector<AssemblingScanner*>{&lsof, &native}) {
        SCOPED_TRACE(scanner->dataSource());
        std::vector<SkippedPort> skipped;
        const ScanResult all = scanner->scan({}, PortScope::AllPorts, skipped);
        ASSERT_TRUE(all.isSuccess()) << all.asFailure()->error.description();
        const auto mine = entriesOf(all, pids);
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine.begin()->second.port, listed.port);
        EXPECT_EQ(mine.begin()->second.projectName, "shop");

        const SkippedPort* left = skippedOn(skipped, plain.port);
        ASSERT_NE(left, nullptr);
        EXPECT_EQ(left->entry.pid, plain.process.pid());
        EXPECT_EQ(left->reason, SkipReason::NotAProject);
        EXPECT_EQ(left->entry.projectName, "plain");

        const SkippedPort* above = skippedOn(skipped, high->port);
        ASSERT_NE(above, nullptr);
        EXPECT_EQ(above->entry.pid, high->process.pid());
        EXPECT_EQ(above->reason, SkipReason::OutsidePortRange);
        EXPECT_EQ(above->entry.projectName, "shop");
        EXPECT_EQ(above->entry.branch, "feature/native");

        // The panel's scan: the same entries, nothing outside the range.
        std::vector<SkippedPort> panelSkipped;
        const ScanResult panel = scanner->scan({}, PortScope::ServerPorts, panelSkipped);
        ASSERT_TRUE(panel.isSuccess());
        EXPECT_EQ(entriesOf(panel, pids), mine);
        EXPECT_EQ(skippedOn(panelSkipped, high->port), nullptr);
        EXPECT_NE(skippedOn(panelSkipped, plain.port), nullptr);
    }
}
