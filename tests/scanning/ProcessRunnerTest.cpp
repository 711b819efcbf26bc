#include "scanning/ProcessRunner.h"

#include "scanning/ProcessTracker.h"
#include "support/CapturingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

using namespace berthline;

namespace {

class ProcessRunnerTest : public ::testing::Test {
protected:
    // A /bin/sh script in the temp folder.
    std::string script(const std::string& name, const std::string& body) {
        return dir.writeFile(name, "#!/bin/sh\n" + body, true).string();
    }

    bool processExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

    pid_t readPid(const std::filesystem::path& file) {
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(file);
            pid_t pid = 0;
            if (in >> pid && pid > 0) {
                return pid;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    test::LogCapture capture;
    test::TempDir dir;
};

} // namespace

TEST_F(ProcessRunnerTest, ReturnsStandardOutput) {
    auto r = runWithTimeout(script("ok", "printf 'hello\\nworld'\n"), {}, std::nullopt, 5);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.output, "hello\nworld");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ProcessTracker::shared().count(), 0u);
}

TEST_F(ProcessRunnerTest, PassesArgumentsVerbatimWithoutAShell) {
    auto r =
        runWithTimeout("/usr/bin/printf", {"[%s]", "a b", "$HOME", "*", "'q'"}, std::nullopt, 5);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.output, "[a b][$HOME][*]['q']");
}

TEST_F(ProcessRunnerTest, NonZeroExitFailsWithPathAndStatusOnly) {
    const std::string path = script("fail", "echo 'secret detail' >&2\nexit 1\n");

    auto r = runWithTimeout(path, {}, std::nullopt, 5);
    ASSERT_EQ(r.status, CommandResult::Status::Failed);
    EXPECT_EQ(r.error->message, path + " exited with 1");
    EXPECT_EQ(r.error->description(), "Port scan failed: " + path + " exited with 1");
    EXPECT_TRUE(capture.sink().records().empty()) << "debug line written with debugLogging off";

    capture.setDebugLogging(true);
    runWithTimeout(path, {}, std::nullopt, 5);
    EXPECT_EQ(capture.sink().messages("shell", LogLevel::Debug),
              std::vector<std::string>{"Process exit 1: " + path + " — secret detail\n"});
}

TEST_F(ProcessRunnerTest, ChildEndedBySignalReportsTheSignalNumber) {
    const std::string path = script("selfkill", "kill -USR1 $$\nsleep 5\n");
    auto r = runWithTimeout(path, {}, std::nullopt, 5);
    ASSERT_EQ(r.status, CommandResult::Status::Failed);
    EXPECT_EQ(r.error->message, path + " exited with " + std::to_string(SIGUSR1));
    EXPECT_FALSE(r.exitCode);
}

TEST_F(ProcessRunnerTest, MissingExecutableFailsAndLeavesNoTrackerEntry) {
    const std::string path = (dir.path() / "no-such-tool").string();
    auto r = runWithTimeout(path, {}, std::nullopt, 5);
    ASSERT_EQ(r.status, CommandResult::Status::Failed);
    EXPECT_EQ(r.error->kind, ScanError::Kind::LsofFailed);
    EXPECT_NE(r.error->message.find(path), std::string::npos) << r.error->message;
    EXPECT_NE(r.error->message.find("No such file"), std::string::npos) << r.error->message;
    EXPECT_EQ(ProcessTracker::shared().count(), 0u);
}

TEST_F(ProcessRunnerTest, TimeOutTerminatesTheChildAndNamesTheCommand) {
    const auto pidFile = dir.path() / "pid";
    const std::string path = script("slow", "echo $$ > \"$1\"\nexec sleep 30\n");

    auto started = std::chrono::steady_clock::now();
    auto r = runWithTimeout(path, {pidFile.string(), "--flag"}, std::nullopt, 0.3);
    auto elapsed = std::chrono::steady_clock::now() - started;

    ASSERT_EQ(r.status, CommandResult::Status::Failed);
    EXPECT_EQ(r.error->kind, ScanError::Kind::LsofTimeout);
    EXPECT_EQ(capture.sink().messages("shell", LogLevel::Error),
              std::vector<std::string>{"Process timed out: " + path + " " + pidFile.string() +
                                       " --flag"});
    // SIGTERM ends sleep at once; well before the SIGKILL grace.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    pid_t pid = readPid(pidFile);
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processExists(pid)) << "child still there (or a zombie)";
    EXPECT_EQ(ProcessTracker::shared().count(), 0u);
}

TEST_F(ProcessRunnerTest, ChildThatIgnoresTermIsKilledAfterTheGrace) {
    const auto pidFile = dir.path() / "pid";
    const std::string path =
        script("stubborn", "trap '' TERM\necho $$ > \"$1\"\nwhile :; do sleep 0.05; done\n");

    auto started = std::chrono::steady_clock::now();
    auto r = runWithTimeout(path, {pidFile.string()}, std::nullopt, 0.3);
    auto elapsed = std::chrono::steady_clock::now() - started;

    ASSERT_EQ(r.status, CommandResult::Status::Failed);
    EXPECT_EQ(r.error->kind, ScanError::Kind::LsofTimeout);
    EXPECT_GE(elapsed, std::chrono::milliseconds(300 + 1900));
    EXPECT_LT(elapsed, std::chrono::seconds(8));
    pid_t pid = readPid(pidFile);
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processExists(pid));
}

TEST_F(ProcessRunnerTest, LargeStandardErrorDoesNotStallASuccessfulRun) {
    // 1 MiB on standard error, far more than a pipe holds, then success.
    auto r = runWithTimeout("/usr/bin/python3",
                            {"-c", "import sys; sys.stderr.write('x' * (1 << 20)); print('done')"},
                            std::nullopt, 10);
    ASSERT_TRUE(r.succeeded()) << (r.error ? r.error->description() : "");
    EXPECT_EQ(r.output, "done\n");
    EXPECT_TRUE(r.errorOutput.empty()) << "standard error is only kept for failed runs";
}

TEST_F(ProcessRunnerTest, LargeStandardOutputArrivesWhole) {
    auto r =
        runWithTimeout("/usr/bin/python3", {"-c", "import sys; sys.stdout.write('y' * (3 << 20))"},
                       std::nullopt, 10);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.output.size(), 3u << 20);
}

TEST_F(ProcessRunnerTest, EnvironmentOverridesSitOnTopOfTheInheritedOnes) {
    ::setenv("BERTHLINE_INHERITED", "kept", 1);
    ::setenv("BERTHLINE_REPLACED", "old", 1);
    const std::string path = script(
        "env", "printf '%s|%s|%s' \"$BERTHLINE_INHERITED\" \"$BERTHLINE_REPLACED\" \"$LC_ALL\"\n");

    auto inherited = runWithTimeout(path, {}, std::nullopt, 5);
    auto overridden = runWithTimeout(
        path, {}, EnvironmentOverrides{{"LC_ALL", "C"}, {"BERTHLINE_REPLACED", "new"}}, 5);
    ::unsetenv("BERTHLINE_INHERITED");
    ::unsetenv("BERTHLINE_REPLACED");

    ASSERT_TRUE(inherited.succeeded());
    const char* lcAll = std::getenv("LC_ALL");
    EXPECT_EQ(inherited.output, std::string("kept|old|") + (lcAll ? lcAll : ""));
    ASSERT_TRUE(overridden.succeeded());
    EXPECT_EQ(overridden.output, "kept|new|C");
}

TEST_F(ProcessRunnerTest, ConcurrentCommandsDoNotHoldEachOthersPipes) {
    // If one child inherited the other's pipe, the quick run would wait for
    // the slow one to end before seeing end of file.
    const std::string slow = script("slow", "sleep 1.5\necho slow\n");
    const std::string quick = script("quick", "echo quick\n");
    for (int round = 0; round < 5; ++round) {
        auto slowRun = std::async(std::launch::async,
                                  [&] { return runWithTimeout(slow, {}, std::nullopt, 5); });
        auto started = std::chrono::steady_clock::now();
        auto quickRun = std::async(std::launch::async,
                                   [&] { return runWithTimeout(quick, {}, std::nullopt, 5); });
        auto q = quickRun.get();
        auto quickElapsed = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(q.succeeded());
        EXPECT_EQ(q.output, "quick\n");
        EXPECT_LT(quickElapsed, std::chrono::milliseconds(1200)) << "round " << round;
        auto s = slowRun.get();
        ASSERT_TRUE(s.succeeded());
        EXPECT_EQ(s.output, "slow\n");
    }
    EXPECT_EQ(ProcessTracker::shared().count(), 0u);
}

TEST_F(ProcessRunnerTest, InvalidUtf8OutputBecomesEmptyText) {
    auto bad = runWithTimeout("/usr/bin/printf", {"ok\\377\\376"}, std::nullopt, 5);
    ASSERT_TRUE(bad.succeeded());
    EXPECT_EQ(bad.output, "");
    auto good =
        runWithTimeout("/usr/bin/printf", {"caf\\303\\251 \\342\\200\\224"}, std::nullopt, 5);
    ASSERT_TRUE(good.succeeded());
    EXPECT_EQ(good.output, "café —");
}

TEST_F(ProcessRunnerTest, StopRequestTerminatesTheChildAndReportsCancellation) {
    const auto pidFile = dir.path() / "pid";
    const std::string path = script("slow", "echo $$ > \"$1\"\nexec sleep 30\n");
    std::stop_source stop;
    auto run = std::async(std::launch::async, [&] {
        return runWithTimeout(path, {pidFile.string()}, std::nullopt, 20, stop.get_token());
    });
    pid_t pid = readPid(pidFile);
    ASSERT_GT(pid, 0);
    stop.request_stop();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto r = run.get();
    EXPECT_TRUE(r.cancelled());
    EXPECT_FALSE(r.error);
    EXPECT_FALSE(processExists(pid));
    EXPECT_TRUE(capture.sink().messages("shell", LogLevel::Error).empty());
}

TEST_F(ProcessRunnerTest, RunProcessRegistersUnderTheGivenTokenWhileRunning) {
    const auto pidFile = dir.path() / "pid";
    const std::string path = script("slow", "echo $$ > \"$1\"\nexec sleep 30\n");
    const ProcessToken token = ProcessToken::make();
    auto run = std::async(std::launch::async, [&] {
        return runProcess(path, {pidFile.string()}, std::nullopt, token);
    });
    ASSERT_GT(readPid(pidFile), 0);
    EXPECT_TRUE(ProcessTracker::shared().contains(token));

    ProcessTracker::shared().terminate(token);
    auto r = run.get();
    ASSERT_EQ(r.status, CommandResult::Status::Failed);
    EXPECT_EQ(r.error->message, path + " exited with " + std::to_string(SIGTERM));
    EXPECT_FALSE(ProcessTracker::shared().contains(token));
    // Terminating an unknown or finished token is harmless.
    ProcessTracker::shared().terminate(token);
}

TEST(ProcessToken, FreshRandomUuids) {
    auto a = ProcessToken::make();
    auto b = ProcessToken::make();
    EXPECT_NE(a, b);
    const std::string text = a.toString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4'); // version 4
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
}
