/*
 * Checks that a signal is sent only while a listed entry still fits the running process: its id,
 * its port and, where known, its start time. The tests start real listeners, build the entry a
 * scan would give, then alter the entry or end the process. They compare the returned result and,
 * where a process is still there, whether it was ended or left alone.
 */
#include "scanning/ListedProcessSignal.h"

#include "scanning/ProcessFacts.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace berthline;
using namespace std::chrono_literals;

namespace {

// The entry a scan would list for a running listener: its port, its id and
// the start time the kernel gives.
ActivePort entryFor(const test::Listener& listener) {
    ActivePort entry;
    entry.port = listener.port;
    entry.pid = listener.process.pid();
    entry.id = std::to_string(entry.port) + "-" + std::to_string(entry.pid);
    // If the facts cannot be read, the start time stays empty; tests that depend on it assert it
    // before going on.
    const auto facts = readProcessFacts(entry.pid, readBootTime());
    if (facts) {
        entry.startTime = facts->startTime;
    }
    return entry;
}

// True only if the process ends within 5 seconds and by exactly this signal; a normal exit,
// another signal or a time-out gives false.
bool endedBy(test::TestProcess& process, int signal) {
    const auto status = process.wait(5s);
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}

// A signal needs a moment to take effect, so a survivor is watched for the full 300 ms before it
// counts as running.
bool stillRuns(test::TestProcess& process) {
    return !process.wait(300ms).has_value();
}

std::optional<test::Listener> listener() {
    return test::startListenerInRange([] { return test::startListener(); });
}

} // namespace

TEST(ListedProcessSignal, SignalsTheListedProcess) {
    auto server = listener();
    ASSERT_TRUE(server);
    const ActivePort entry = entryFor(*server);
    // Without this check a missing start time would quietly turn the test into the socket-only
    // case below.
    ASSERT_TRUE(entry.startTime);
    EXPECT_EQ(signalListedProcess(entry, SIGTERM), ListedSignalResult::Sent);
    EXPECT_TRUE(endedBy(server->process, SIGTERM));
}

TEST(ListedProcessSignal, WithoutAStartTimeTheSocketDecides) {
    auto server = listener();
    ASSERT_TRUE(server);
    ActivePort entry = entryFor(*server);
    entry.startTime.reset();
    EXPECT_EQ(signalListedProcess(entry, SIGTERM), ListedSignalResult::Sent);
    EXPECT_TRUE(endedBy(server->process, SIGTERM));
}

// Each case changes one fact of a true entry; none may reach the process.
struct MismatchCase {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. otherPort is a port
    // that a second live process listens on.
    void (*change)(ActivePort& entry, std::uint16_t otherPort);
    ListedSignalResult expected;
};

// The start time rows dereference the optional, so the entry must have one. A shift of 3 seconds
// must already count as another process, which bounds any tolerance in the comparison. Ids 0 and
// -1 must be refused outright: kill() takes 0 as the caller's own process group and -1 as every
// process it may signal.
const MismatchCase kMismatches[] = {
    {"StartedEarlier", [](ActivePort& e, std::uint16_t) { *e.startTime -= 10s; },
     ListedSignalResult::NotListed},
    {"StartedLater", [](ActivePort& e, std::uint16_t) { *e.startTime += 3s; },
     ListedSignalResult::NotListed},
    {"ListensOnAnotherPort", [](ActivePort& e, std::uint16_t other) { e.port = other; },
     ListedSignalResult::NotListed},
    {"ZeroPid", [](ActivePort& e, std::uint16_t) { e.pid = 0; }, ListedSignalResult::Refused},
    {"NegativePid", [](ActivePort& e, std::uint16_t) { e.pid = -1; }, ListedSignalResult::Refused},
    {"NoPort", [](ActivePort& e, std::uint16_t) { e.port = 0; }, ListedSignalResult::Refused},
};

class ListedProcessMismatch : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(ListedProcessMismatch, SendsNothing) {
    auto server = listener();
    auto other = listener(); // its port is listened on, but by another process
    ASSERT_TRUE(server && other);
    ActivePort entry = entryFor(*server);
    ASSERT_TRUE(entry.startTime);
    GetParam().change(entry, other->port);
    EXPECT_EQ(signalListedProcess(entry, SIGTERM), GetParam().expected);
    EXPECT_TRUE(stillRuns(server->process));
    // The changed port belongs to this process, so it must be spared as well as the one whose id
    // is in the entry.
    EXPECT_TRUE(stillRuns(other->process));
}

// gtest allows only letters, digits and underscores in these names, so the rows are named without
// blanks.
INSTANTIATE_TEST_SUITE_P(Cases, ListedProcessMismatch, ::testing::ValuesIn(kMismatches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListedProcessSignal, AProcessThatEndedIsGone) {
    auto server = listener();
    ASSERT_TRUE(server);
    const ActivePort entry = entryFor(*server);
    server->process.stop(); // killed and reaped: the id names nothing now
    EXPECT_EQ(signalListedProcess(entry, SIGTERM), ListedSignalResult::Gone);
}

TEST(ListedProcessSignal, AClosedPortIsNotListed) {
    // The process lives on, but no longer listens: it is not the server the row showed.
    test::TestProcess sleeper = test::TestProcess::start({"/bin/sleep", "30"});
    ASSERT_TRUE(sleeper.valid());
    auto server = listener();
    ASSERT_TRUE(server);
    ActivePort entry = entryFor(*server);
    entry.pid = sleeper.pid();
    // The sleeper's true start time makes id and time agree, which leaves the port as the only
    // reason for NotListed.
    entry.startTime = readProcessFacts(sleeper.pid(), readBootTime())->startTime;
    server->process.stop();
    EXPECT_EQ(signalListedProcess(entry, SIGTERM), ListedSignalResult::NotListed);
    EXPECT_TRUE(stillRuns(sleeper));
}

TEST(ListedProcessSignal, ARecycledIdReachesNothing) {
    auto server = listener();
    ASSERT_TRUE(server);
    const ActivePort entry = entryFor(*server);
    server->process.stop();
    // The listed server is gone and an unrelated program now has its id.
    auto unrelated = test::startWithPid(entry.pid, {"/bin/sleep", "30"});
    if (!unrelated) {
        GTEST_SKIP() << "choosing a process id needs root (/proc/sys/kernel/ns_last_pid)";
    }
    ASSERT_EQ(unrelated->pid(), entry.pid);
    // The port closed along with the server, so even a start time close to the old one cannot make
    // the entry fit.
    EXPECT_EQ(signalListedProcess(entry, SIGTERM), ListedSignalResult::NotListed);
    EXPECT_TRUE(stillRuns(*unrelated));
}
