#include "enrichment/NativePortScanner.h"

#include "RealGit.h"
#include "StandInTool.h"
#include "scanning/TextParsing.h"
#include "support/CapturingLogSink.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sys/resource.h>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

const ActivePort* findByPid(const std::vector<ActivePort>& entries, pid_t pid) {
    for (const ActivePort& e : entries) {
        if (e.pid == pid) {
            return &e;
        }
    }
    return nullptr;
}

class NativePortScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_symlink(test::listenerProgram(), dir.path() / "node");
        // Three node servers outside any repository, labelled by their folders.
        for (const char* folder : {"alpha", "bravo", "charlie"}) {
            auto listener = test::startListenerInRange(
                [&] { return test::startListener(dir.makeDir(folder), dir.path() / "node"); });
            ASSERT_TRUE(listener) << folder;
            servers.push_back(std::move(*listener));
        }
    }

    NativePortScanner scanner(NativeListing::Seams seams) {
        return NativePortScanner(ToolPaths::resolve().git, kBranchTimeoutSeconds, &cache,
                                 std::move(seams));
    }

    // The first and last servers are listed under their folders; the middle
    // one is gone and leaves no entry behind.
    void expectMiddleServerGone(const ScanResult& result) {
        ASSERT_TRUE(result.isSuccess()) << result.asFailure()->error.description();
        const auto& entries = result.entries();
        const ActivePort* alpha = findByPid(entries, servers[0].process.pid());
        const ActivePort* charlie = findByPid(entries, servers[2].process.pid());
        ASSERT_TRUE(alpha && charlie);
        EXPECT_EQ(alpha->projectName, "alpha");
        EXPECT_EQ(alpha->port, servers[0].port);
        EXPECT_TRUE(alpha->startTime);
        EXPECT_EQ(charlie->projectName, "charlie");
        EXPECT_EQ(findByPid(entries, servers[1].process.pid()), nullptr);
        for (const ActivePort& e : entries) {
            EXPECT_NE(e.port, servers[1].port);
        }
    }

    test::TempDir dir;
    test::ManualClock clock;
    CacheStore cache{clock};
    std::vector<test::Listener> servers;
};

// A server that exits once the socket table is read: its socket is in the
// table, but no process holds it any more.
TEST_F(NativePortScannerTest, ServerExitingAfterTheSocketTableIsLeftOut) {
    NativeListing::Seams seams;
    seams.afterSocketTable = [&] { servers[1].process.stop(); };
    expectMiddleServerGone(scanner(seams).scan({}));
}

// A server that exits once the walk has found it as a holder: its /proc
// entries are gone when its name and folder are read.
TEST_F(NativePortScannerTest, ServerExitingAfterTheHolderWalkIsLeftOut) {
    NativeListing::Seams seams;
    seams.afterHolderWalk = [&] { servers[1].process.stop(); };
    expectMiddleServerGone(scanner(seams).scan({}));
}

// Between full walks of /proc the holders found last time answer; a server
// that goes, and another that takes its port, are still seen at once.
TEST_F(NativePortScannerTest, KeptHoldersFollowServersThatComeAndGo) {
    NativePortScanner native = scanner({});
    const ScanResult first = native.scan({});
    ASSERT_TRUE(first.isSuccess());
    for (const test::Listener& server : servers) {
        EXPECT_TRUE(findByPid(first.entries(), server.process.pid()));
    }

    const std::uint16_t port = servers[1].port;
    servers[1].process.stop();
    test::ListenerOptions options;
    options.cwd = dir.makeDir("delta");
    options.program = dir.path() / "node";
    options.port = port;
    auto delta = test::startListener(options);
    ASSERT_TRUE(delta);

    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan);
        const ScanResult result = native.scan({});
        ASSERT_TRUE(result.isSuccess());
        const ActivePort* replaced = findByPid(result.entries(), delta->process.pid());
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->port, port);
        EXPECT_EQ(replaced->projectName, "delta");
        EXPECT_FALSE(findByPid(result.entries(), servers[1].process.pid()));
        EXPECT_TRUE(findByPid(result.entries(), servers[0].process.pid()));
        EXPECT_TRUE(findByPid(result.entries(), servers[2].process.pid()));
    }
}

// A kept holder keeps its name and start time from the walk that found it,
// and where it works for 30 s: a server that moves to another folder is
// listed under that project once its folder is read again, started when it
// started.
TEST_F(NativePortScannerTest, KeptHolderThatMovesIsListedUnderItsNewFolder) {
    const fs::path moved = dir.makeDir("echo");
    const std::string script = "import os,socket,signal,sys\n"
                               "signal.alarm(60)\n"
                               "s=socket.socket()\n"
                               "s.bind(('127.0.0.1',0))\n"
                               "s.listen(8)\n"
                               "def move(*_):\n"
                               "    os.chdir(sys.argv[1])\n"
                               "    print('moved',flush=True)\n"
                               "signal.signal(signal.SIGUSR1,move)\n"
                               "print(s.getsockname()[1],flush=True)\n"
                               "while True: signal.pause()\n";
    auto mover = test::startListenerInRange([&]() -> std::optional<test::Listener> {
        test::TestProcess process = test::TestProcess::start(
            {"/usr/bin/python3", "-c", script, moved.string()}, dir.makeDir("delta"));
        const auto line = process.readLine();
        const auto port = line ? parseInt32(*line) : std::nullopt;
        if (!port) {
            return std::nullopt;
        }
        return test::Listener{std::move(process), static_cast<std::uint16_t>(*port)};
    });
    ASSERT_TRUE(mover);

    auto now = std::chrono::steady_clock::now();
    NativeListing::Seams seams;
    seams.now = [&now] { return now; };
    // Only this test's servers: a listener that another test opens meanwhile
    // would be a socket not seen before, whose full walk reads every folder.
    std::set<std::uint16_t> ours{mover->port};
    for (const test::Listener& server : servers) {
        ours.insert(server.port);
    }
    seams.readSocketTable = [&ours] {
        SocketTable table = readListeningSocketTable();
        std::erase_if(table.sockets,
                      [&ours](const ListeningSocket& s) { return ours.count(s.port) == 0; });
        return table;
    };
    NativePortScanner native = scanner(seams);
    const ScanResult first = native.scan({});
    ASSERT_TRUE(first.isSuccess());
    const ActivePort* before = findByPid(first.entries(), mover->process.pid());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->projectName, "delta");
    ASSERT_TRUE(before->startTime);

    ASSERT_EQ(::kill(mover->process.pid(), SIGUSR1), 0);
    ASSERT_EQ(mover->process.readLine(), std::optional<std::string>("moved"));
    now += std::chrono::seconds(29);
    const ScanResult second = native.scan({});
    ASSERT_TRUE(second.isSuccess());
    const ActivePort* kept = findByPid(second.entries(), mover->process.pid());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->projectName, "delta");

    now += std::chrono::seconds(2);
    const ScanResult third = native.scan({});
    ASSERT_TRUE(third.isSuccess());
    const ActivePort* after = findByPid(third.entries(), mover->process.pid());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->projectName, "echo");
    EXPECT_EQ(after->startTime, before->startTime);
}

TEST_F(NativePortScannerTest, ProcFilesFallbackIsNamedInTheDiagnostics) {
    NativeListing::Seams seams;
    seams.readSocketTable = [] { return readProcNetTcpTable(); };
    const ScanResult result = scanner(seams).scan({});
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.asSuccess()->diagnostics.dataSource, "native (/proc/net/tcp)");
    for (const test::Listener& server : servers) {
        EXPECT_TRUE(findByPid(result.entries(), server.process.pid()));
    }
}

TEST_F(NativePortScannerTest, UnreadableSocketTableFailsTheScanWithItsReasons) {
    test::LogCapture log;
    NativeListing::Seams seams;
    seams.readSocketTable = [] {
        SocketTable table;
        table.error = "netlink socket: Operation not permitted; cannot read /proc/net/tcp";
        return table;
    };
    const ScanResult result = scanner(seams).scan({});
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.asFailure()->error.description(),
              "Port scan failed: cannot read the socket table (netlink socket: Operation not "
              "permitted; cannot read /proc/net/tcp)");
    EXPECT_TRUE(result.entries().empty());
    EXPECT_EQ(log.sink().messages("scanner", LogLevel::Error),
              std::vector<std::string>{"Scan failed: " + result.asFailure()->error.description()});
}

// An empty table is an empty, successful scan that leaves the cache alone,
// as an lsof listing without sockets does.
TEST_F(NativePortScannerTest, EmptySocketTableIsAnEmptyScan) {
    cache.storeGitRoot("/somewhere", std::string("/somewhere"));
    NativeListing::Seams seams;
    seams.readSocketTable = [] { return SocketTable{}; };
    const ScanResult result = scanner(seams).scan({});
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(result.entries().empty());
    EXPECT_EQ(result.asSuccess()->diagnostics.portsFound, 0);
    EXPECT_TRUE(cache.cachedGitRoot("/somewhere"));
}

// User and system time of the reaped children of this test process, in
// microseconds: every command the scanner runs is waited for, so a scan
// that starts one moves it.
long long childrenCpuMicroseconds() {
    rusage usage{};
    EXPECT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000LL + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// With servers in real repositories, later scans start no process at all,
// and a branch switch shows at the next scan all the same.
TEST_F(NativePortScannerTest, ASteadySetOfServersStartsNoProcess) {
    const test::RealGit git;
    std::vector<fs::path> repos;
    for (const char* name : {"shop", "blog"}) {
        repos.push_back(git.makeRepository(dir, name, std::string("feature/") + name));
        auto listener = test::startListenerInRange(
            [&] { return test::startListener(repos.back(), dir.path() / "node"); });
        ASSERT_TRUE(listener) << name;
        servers.push_back(std::move(*listener));
    }
    const test::StandInTool gitRuns(dir, "git", "exec '" + git.path + "' \"$@\"");
    // Only this test's servers: a listener another test opens meanwhile is a
    // folder not seen before, whose root the scan looks up with a stat child
    // (and whose repository may need git).
    std::set<std::uint16_t> ours;
    for (const test::Listener& server : servers) {
        ours.insert(server.port);
    }
    NativeListing::Seams seams;
    seams.readSocketTable = [&ours] {
        SocketTable table = readListeningSocketTable();
        std::erase_if(table.sockets,
                      [&ours](const ListeningSocket& s) { return ours.count(s.port) == 0; });
        return table;
    };
    NativePortScanner native(gitRuns.path(), kBranchTimeoutSeconds, &cache, seams);

    auto branchesSeen = [&](const std::vector<std::string>& expected) {
        const ScanResult result = native.scan({});
        ASSERT_TRUE(result.isSuccess());
        for (size_t i = 0; i < expected.size(); ++i) {
            const ActivePort* entry = findByPid(result.entries(), servers[3 + i].process.pid());
            ASSERT_TRUE(entry) << expected[i];
            EXPECT_EQ(entry->branch, expected[i]);
        }
    };
    // The first scan looks for each new folder's root through a stat child
    // (so that a folder that stopped answering holds a child, not us); from
    // then on the roots are known.
    branchesSeen({"feature/shop", "feature/blog"});
    const long long before = childrenCpuMicroseconds();
    for (int scan = 0; scan < 5; ++scan) {
        branchesSeen({"feature/shop", "feature/blog"});
    }
    EXPECT_EQ(childrenCpuMicroseconds(), before);

    ASSERT_TRUE(git({"-C", repos[0], "switch", "-q", "-c", "hotfix"}));
    const long long afterSwitch = childrenCpuMicroseconds();
    branchesSeen({"hotfix", "feature/blog"});
    branchesSeen({"hotfix", "feature/blog"});
    EXPECT_EQ(childrenCpuMicroseconds(), afterSwitch);
    EXPECT_TRUE(gitRuns.calls().empty());
}

} // namespace
