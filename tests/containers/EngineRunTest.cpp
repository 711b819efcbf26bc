// Against a real engine that tests/containers/engine_test.py started (its
// socket in BERTHLINE_TEST_DOCKER_HOST, its image in BERTHLINE_TEST_IMAGE,
// a free port in BERTHLINE_TEST_PORT): the checked stop as the command line
// and the panel's store send it. Run by that test, never on its own.
#include "containers/ContainerStop.h"
#include "enrichment/NativePortScanner.h"
#include "scanning/ProcessRunner.h"
#include "store/PortStore.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace berthline {
namespace {

// An unset variable comes back as an empty string, because building a std::string from a null
// pointer is undefined; callers test for it with empty().
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// docker's standard output, trimmed (no shell).
std::string docker(std::vector<std::string> args) {
    // The engine is named on the command line, ahead of the subcommand as docker wants its global
    // options, so this helper works whether or not DOCKER_HOST has been set yet.
    args.insert(args.begin(), {"-H", env("BERTHLINE_TEST_DOCKER_HOST")});
    // Only the output is kept. A failed command shows up just as text that is empty or differs
    // from what the caller expects, so callers compare the text.
    std::string out = runWithTimeout("/usr/bin/docker", args, std::nullopt, 120).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

class EngineRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(env("BERTHLINE_TEST_DOCKER_HOST").empty()) << "run by engine_test.py";
        port = static_cast<std::uint16_t>(std::stoi(env("BERTHLINE_TEST_PORT")));
        // The process id keeps parallel runs apart, but tests of one process share the name, so
        // each container must be removed before the next SetUp.
        name = "enginerun-" + std::to_string(::getpid());
        // With -d docker prints the new container's id, so empty output means it did not start.
        // --init puts a small init at process 1, which passes SIGTERM on to the server.
        ASSERT_FALSE(
            docker({"run", "-d", "--init", "--name", name, "-p",
                    "127.0.0.1:" + std::to_string(port) + ":8080", env("BERTHLINE_TEST_IMAGE")})
                .empty());
    }
    void TearDown() override { docker({"rm", "-f", name}); }

    // Scans until the published port appears with a container id; an entry for the port without
    // one is passed over. Gives up after 100 rounds, at least 10 seconds of pauses.
    std::optional<ActivePort> listed() {
        ::setenv("DOCKER_HOST", env("BERTHLINE_TEST_DOCKER_HOST").c_str(), 1);
        NativePortScanner scanner;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const ScanResult result = scanner.scan({});
            if (result.isSuccess()) {
                for (const ActivePort& entry : result.entries()) {
                    if (entry.port == port && !entry.containerId.empty()) {
                        return entry;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }

    // A failed inspect does not print "true" either, so a container that no longer exists counts
    // as not running.
    bool running() { return docker({"inspect", "-f", "{{.State.Running}}", name}) == "true"; }

    std::uint16_t port = 0;
    std::string name;
};

// The entry describes the process from before the restart. The container keeps its name and port,
// so only a check made at kill time can tell the two runs apart.
TEST_F(EngineRunTest, ARestartBetweenTheScanAndTheKillIsNotStopped) {
    const auto entry = listed();
    ASSERT_TRUE(entry);
    ASSERT_EQ(docker({"restart", "-t", "1", name}), name);
    EXPECT_EQ(signalListedServer(*entry, SIGTERM), ListedSignalResult::NotListed);
    EXPECT_EQ(signalListedServerInBackground(*entry, SIGTERM), ListedSignalResult::NotListed);
    EXPECT_TRUE(running());
}

// The panel's Kill and Kill all, through the store on the real scanner.
TEST_F(EngineRunTest, TheStoresKillAndKillAllStopContainersOnly) {
    ::setenv("DOCKER_HOST", env("BERTHLINE_TEST_DOCKER_HOST").c_str(), 1);
    PortStore store(std::make_shared<NativePortScanner>(), nullptr);
    // qWaitFor keeps the event loop turning while it waits, which a plain sleep would not. The
    // result is false if the scan still runs after 30 seconds.
    const auto scan = [&store] {
        store.refresh();
        QCoreApplication::processEvents();
        return QTest::qWaitFor([&] { return !store.isScanning(); }, 30000);
    };
    // Returns a copy, so the entry stays usable when a later refresh replaces the store's list.
    const auto listedEntry = [&store](std::uint16_t on) -> std::optional<ActivePort> {
        for (const ActivePort& entry : store.entries()) {
            if (entry.port == on) {
                return entry;
            }
        }
        return std::nullopt;
    };
    std::optional<ActivePort> entry;
    for (int attempt = 0; attempt < 50 && !entry; ++attempt) {
        ASSERT_TRUE(scan());
        entry = listedEntry(port);
    }
    ASSERT_TRUE(entry);
    ASSERT_FALSE(entry->containerId.empty());
    store.kill(entry->pid, entry->port);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(); }, 30000));

    // Kill all, with a second container on a port the store has not seen
    // killed: it goes; the engine answers still.
    const std::uint16_t second = static_cast<std::uint16_t>(std::stoi(env("BERTHLINE_TEST_PORT2")));
    const std::string secondName = name + "-2";
    ASSERT_FALSE(
        docker({"run", "-d", "--init", "--name", secondName, "-p",
                "127.0.0.1:" + std::to_string(second) + ":8080", env("BERTHLINE_TEST_IMAGE")})
            .empty());
    // Without the reset the loop below would not run at all, and the first container's entry would
    // pass for the second's.
    entry.reset();
    for (int attempt = 0; attempt < 50 && !entry; ++attempt) {
        QTest::qWait(100);
        ASSERT_TRUE(scan());
        entry = listedEntry(second);
    }
    const auto secondRunning = [&] {
        return docker({"inspect", "-f", "{{.State.Running}}", secondName}) == "true";
    };
    // EXPECT rather than ASSERT: a miss here must still reach the removal of the second container
    // at the end, since TearDown removes only the first.
    EXPECT_TRUE(entry);
    store.killAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !secondRunning(); }, 30000));
    EXPECT_FALSE(docker({"version", "--format", "{{.Server.Version}}"}).empty());
    docker({"rm", "-f", secondName});
}

TEST_F(EngineRunTest, ThePanelsKillStopsTheContainer) {
    const auto entry = listed();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->projectName, name);
    EXPECT_EQ(signalListedServerInBackground(*entry, SIGTERM), ListedSignalResult::Sent);
    bool stopped = false;
    // Up to 300 rounds of 100 ms, so at least 30 seconds before the stop counts as missed.
    for (int attempt = 0; attempt < 300 && !stopped; ++attempt) {
        stopped = !running();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(stopped);
    // Stopped already: the engine's 304, and nothing signalled.
    EXPECT_EQ(signalListedServer(*entry, SIGTERM), ListedSignalResult::Gone);
}

} // namespace
} // namespace berthline
