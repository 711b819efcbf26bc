#include "cli/KillCommand.h"

#include "CapturedOutput.h"
#include "enrichment/NativePortScanner.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

class KillCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string git = ToolPaths::resolve().git;
        repo = dir.makeDir("shop");
        ASSERT_TRUE(test::runQuietly({git, "init", "-q", "-b", "main", repo}));
    }

    CommandLine killLine(std::uint16_t port) {
        return parseCommandLine({"kill", std::to_string(port), "--timeout", "0.3"});
    }

    test::Listener listenerInShop() {
        auto listener = test::startListenerInRange([&] { return test::startListener(repo); });
        EXPECT_TRUE(listener);
        return listener ? std::move(*listener) : test::Listener{};
    }

    // A listener on `port` in the shop, whose pid the kernel hands out next
    // after `lastPid` when it may be told so; nothing when that cannot be done.
    std::optional<test::Listener> listenerWithPid(pid_t pid, std::uint16_t port) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::ofstream(kLastPid) << pid - 1 << std::flush;
            test::ListenerOptions options;
            options.cwd = repo;
            options.port = port;
            std::optional<test::Listener> listener = test::startListener(options);
            if (listener && listener->process.pid() == pid) {
                return listener;
            }
        }
        return std::nullopt;
    }

    static constexpr const char* kLastPid = "/proc/sys/kernel/ns_last_pid";
    test::TempDir dir;
    fs::path repo;
    test::ManualClock clock;
    CacheStore cache{clock};
    NativePortScanner scanner{ToolPaths::resolve().git, kBranchTimeoutSeconds, &cache};
    test::CapturedOutput captured;
};

// The listed server exits after the scan and another process takes its port:
// the newcomer is never signalled.
TEST_F(KillCommandTest, NeverSignalsTheNextHolderOfThePort) {
    test::Listener listed = listenerInShop();
    ASSERT_TRUE(listed.process.valid());
    const pid_t listedPid = listed.process.pid();
    std::optional<test::Listener> next;
    KillSeams seams;
    seams.afterScan = [&] {
        listed.process.stop();
        test::ListenerOptions options;
        options.cwd = repo;
        options.port = listed.port;
        next = test::startListener(options);
    };
    runKillCommand(killLine(listed.port), scanner, captured.output(), seams);
    ASSERT_TRUE(next) << "the port could not be taken again";
    ASSERT_NE(next->process.pid(), listedPid);
    EXPECT_EQ(next->process.wait(std::chrono::milliseconds(300)), std::nullopt)
        << "the port's next holder was signalled";
    EXPECT_EQ(captured.out() + captured.err(), "port " + std::to_string(listed.port) +
                                                   ": shop (pid " + std::to_string(listedPid) +
                                                   ") had already exited\n");
}

// The listed server exits after the scan and its pid goes to a new server on
// the same port, started later: the start time gives it away.
TEST_F(KillCommandTest, RefusesAPidReusedBetweenTheScanAndTheSignal) {
    if (::geteuid() != 0 || ::access(kLastPid, W_OK) != 0) {
        GTEST_SKIP() << "choosing the next pid needs root (" << kLastPid << ")";
    }
    test::Listener listed = listenerInShop();
    ASSERT_TRUE(listed.process.valid());
    const pid_t pid = listed.process.pid();
    // More than the two seconds of slack the start-time check allows.
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));

    std::optional<test::Listener> reused;
    KillSeams seams;
    seams.afterScan = [&] {
        listed.process.stop();
        reused = listenerWithPid(pid, listed.port);
    };
    const int status = runKillCommand(killLine(listed.port), scanner, captured.output(), seams);
    if (!reused) {
        GTEST_SKIP() << "the kernel did not hand out pid " << pid << " again";
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(captured.out(), "");
    EXPECT_NE(captured.err().find("port " + std::to_string(listed.port) + ": shop (pid " +
                                  std::to_string(pid) + ") not signalled: "),
              std::string::npos)
        << captured.err();
    EXPECT_EQ(reused->process.wait(std::chrono::milliseconds(300)), std::nullopt)
        << "the process that reused the pid was signalled";
}

} // namespace
