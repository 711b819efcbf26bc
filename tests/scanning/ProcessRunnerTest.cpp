/*
 * Runs real child processes through runWithTimeout and runProcess and checks what comes back and
 * what is left behind. Most tests write a small shell script, run it, then compare status, error,
 * output and log lines with the expected ones. Scripts that must be ended write a pid to a file,
 * so that the test can check for survivors. Many tests finish by asking the shared ProcessTracker
 * for its count, which has to be back at zero after a run. The last part tests ChildProcess and
 * ProcessToken on their own.
 */
#include "scanning/ProcessRunner.h"

#include "scanning/ChildProcess.h"

#include "scanning/ProcessTracker.h"
#include "support/CapturingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <future>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <set>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>

using namespace berthline;

namespace {

// GoogleTest builds a new fixture for each test, so log records and script files do not carry over
// from one test to the next.
class ProcessRunnerTest : public ::testing::Test {
protected:
    // A /bin/sh script in the temp folder.
    std::string script(const std::string& name, const std::string& body) {
        return dir.writeFile(name, "#!/bin/sh\n" + body, true).string();
    }

    // Signal 0 delivers nothing and only checks the target. Any error but ESRCH, such as EPERM,
    // means the process is there, and a zombie still counts as existing until it is reaped.
    bool processExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

    // True when `pid` is gone or a zombie within a moment. An orphan that was
    // killed is reaped by init in its own time, so its zombie counts as gone.
    bool endsSoon(pid_t pid) {
        // Up to 100 tries, 20 ms apart, so about 2 seconds at most.
        for (int i = 0; i < 100; ++i) {
            if (!processExists(pid)) {
                return true;
            }
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The state letter stands two characters after the last closing parenthesis: in "123
            // (sleep) Z 1" that parenthesis is at index 10 and the Z at 12. Searching from the end
            // matters because the name may contain parentheses.
            const size_t close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    pid_t readPid(const std::filesystem::path& file) {
        // The shell creates the file before it writes the number, so a missing or empty file means
        // try again, for about 2 seconds. The result is 0 on failure; callers must check for it,
        // since kill with pid 0 signals the caller's own process group.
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
    // The script's error text must stay out of the message and the description; it shows up only
    // in the debug line checked further down.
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
    // The wording is the same as for an exit status, with the signal number in its place. The
    // empty exitCode is what tells the two apart.
    EXPECT_EQ(r.error->message, path + " exited with " + std::to_string(SIGUSR1));
    EXPECT_FALSE(r.exitCode);
}

TEST_F(ProcessRunnerTest, MissingExecutableFailsAndLeavesNoTrackerEntry) {
    const std::string path = (dir.path() / "no-such-tool").string();
    auto r = runWithTimeout(path, {}, std::nullopt, 5);
    ASSERT_EQ(r.status, CommandResult::Status::Failed);
    EXPECT_EQ(r.error->kind, ScanError::Kind::LsofFailed);
    EXPECT_NE(r.error->message.find(path), std::string::npos) << r.error->message;
    // The system's own reason has to come through, not just the path.
    EXPECT_NE(r.error->message.find("No such file"), std::string::npos) << r.error->message;
    EXPECT_EQ(ProcessTracker::shared().count(), 0u);
}

TEST_F(ProcessRunnerTest, TimeOutTerminatesTheChildAndNamesTheCommand) {
    const auto pidFile = dir.path() / "pid";
    // exec keeps the pid, so the number written by the shell is also that of the sleep that
    // replaces it.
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
    // Checked once with no waiting: the child must already have been reaped when runWithTimeout
    // returns, as a zombie would still be found.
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
    // The 2 s grace, not much more: a longer one shows here.
    EXPECT_GE(elapsed, std::chrono::milliseconds(300 + 1900));
    // Limit and grace add up to 2300 ms; the accepted range is 2200 to 3800 ms, with the upper
    // slack left for a busy machine.
    EXPECT_LT(elapsed, std::chrono::milliseconds(300 + 2000 + 1500));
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
    // 3 << 20 is 3145728 bytes, many times what a pipe holds, so the output must be read while the
    // child is still writing.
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

    // The results are checked only after both variables are unset again, because a failed ASSERT
    // returns at once and would leave them set for later tests.
    ASSERT_TRUE(inherited.succeeded());
    // LC_ALL is not overridden in the first run, so the expected text depends on what the test
    // process itself inherited.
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
    // Whether a descriptor leaks depends on how the two starts interleave, so one good round
    // proves little.
    for (int round = 0; round < 5; ++round) {
        // The future from std::async waits in its destructor, so even if an assertion below
        // returns early, the slow run ends before its captured variables go away.
        auto slowRun = std::async(std::launch::async,
                                  [&] { return runWithTimeout(slow, {}, std::nullopt, 5); });
        auto started = std::chrono::steady_clock::now();
        auto quickRun = std::async(std::launch::async,
                                   [&] { return runWithTimeout(quick, {}, std::nullopt, 5); });
        auto q = quickRun.get();
        auto quickElapsed = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(q.succeeded());
        EXPECT_EQ(q.output, "quick\n");
        // The slow script sleeps for 1500 ms, so a quick run stuck on a shared pipe would miss
        // this 1200 ms limit.
        EXPECT_LT(quickElapsed, std::chrono::milliseconds(1200)) << "round " << round;
        auto s = slowRun.get();
        ASSERT_TRUE(s.succeeded());
        EXPECT_EQ(s.output, "slow\n");
    }
    EXPECT_EQ(ProcessTracker::shared().count(), 0u);
}

TEST_F(ProcessRunnerTest, UndecodableBytesBecomeReplacementCharactersAndTheRestSurvives) {
    // One Latin-1 name among good lines, as lsof prints it under an
    // ISO-8859-1 locale: only that byte is lost.
    auto mixed = runWithTimeout("/usr/bin/printf", {"node 1\\ncaf\\351 2\\nok\\377\\376 3\\n"},
                                std::nullopt, 5);
    ASSERT_TRUE(mixed.succeeded());
    // \351 starts a multi-byte sequence that the following blank breaks off, so it becomes one
    // U+FFFD. \377 and \376 can never occur in UTF-8 and are replaced one by one.
    EXPECT_EQ(mixed.output, "node 1\ncaf\xEF\xBF\xBD 2\nok\xEF\xBF\xBD\xEF\xBF\xBD 3\n");
    auto good =
        runWithTimeout("/usr/bin/printf", {"caf\\303\\251 \\342\\200\\224"}, std::nullopt, 5);
    ASSERT_TRUE(good.succeeded());
    // The octal escapes spell valid two-byte and three-byte characters, which must pass through
    // unchanged.
    EXPECT_EQ(good.output, "café —");

    const std::string path = script("latin1-error", "printf 'caf\\351 gone\\n' >&2\nexit 1\n");
    auto failed = runWithTimeout(path, {}, std::nullopt, 5);
    ASSERT_EQ(failed.status, CommandResult::Status::Failed);
    // Standard error is decoded by the same rule as standard output.
    EXPECT_EQ(failed.errorOutput, "caf\xEF\xBF\xBD gone\n");
}

TEST_F(ProcessRunnerTest, AnIgnoredChildSignalNeverTurnsAFailureIntoSuccess) {
    // With SIGCHLD ignored the kernel reaps the child itself and its exit
    // status is gone; that must not read as status 0.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The signal disposition belongs to the whole process, so the old one is saved here and put
    // back before the first ASSERT on the results can return.
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    auto lost = runWithTimeout("/bin/sh", {"-c", "echo partial; exit 3"}, std::nullopt, 5);

    // Has to run between the two commands: the first shows the status being lost, the second the
    // same command with its status readable again.
    restoreDefaultChildSignal();
    struct sigaction now {};
    ::sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    auto seen = runWithTimeout("/bin/sh", {"-c", "echo partial; exit 3"}, std::nullopt, 5);
    ::sigaction(SIGCHLD, &previous, nullptr);

    ASSERT_EQ(lost.status, CommandResult::Status::Failed);
    ASSERT_TRUE(lost.error);
    EXPECT_EQ(lost.error->message, "Could not read the exit status of /bin/sh: No child processes");
    // "partial" was printed, but without a known status the output is not handed on. The ordinary
    // failure below does keep its output.
    EXPECT_EQ(lost.output, "");
    ASSERT_EQ(seen.status, CommandResult::Status::Failed);
    EXPECT_EQ(seen.exitCode, 3);
    EXPECT_EQ(seen.output, "partial\n");
    EXPECT_EQ(ProcessTracker::shared().count(), 0u);
}

TEST_F(ProcessRunnerTest, NothingAWrapperStartedOutlivesItsTimeOut) {
    // A wrapper that starts the real tool in the background (away from the
    // pipes) and one that forks a child ignoring SIGTERM: both trees go.
    struct Case {
        const char* name;
        const char* body;
    };
    // $! is the pid of the background process, so the file names the wrapper's child and not the
    // wrapper. The first wrapper leaves a child that SIGTERM can end; the second leaves one that
    // needs SIGKILL.
    const Case cases[] = {
        {"background", "sleep 30 >/dev/null 2>&1 &\necho $! > \"$1\"\nexec sleep 30\n"},
        {"stubborn", "sh -c 'trap \"\" TERM; while :; do sleep 0.05; done' &\necho $! > \"$1\"\n"
                     "wait\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pidFile = dir.path() / (std::string(c.name) + ".pid");
        auto r = runWithTimeout(script(c.name, c.body), {pidFile.string()}, std::nullopt, 0.3);
        ASSERT_EQ(r.status, CommandResult::Status::Failed);
        EXPECT_EQ(r.error->kind, ScanError::Kind::LsofTimeout);
        const pid_t grandchild = readPid(pidFile);
        ASSERT_GT(grandchild, 0);
        // This process is not our child, so we cannot reap it, and a single check right after the
        // run could still find its zombie.
        EXPECT_TRUE(endsSoon(grandchild)) << "descendant " << grandchild << " survived";
        if (processExists(grandchild)) {
            ::kill(grandchild, SIGKILL);
        }
    }
    EXPECT_EQ(ProcessTracker::shared().count(), 0u);
}

TEST_F(ProcessRunnerTest, PipesHeldByAnEscapedDescendantAreGivenUpAfterTheGrace) {
    // The grandchild leaves the group (setsid) and keeps the pipes open for
    // 8 s; the run gives up on them one grace after the wrapper ended.
    const auto pidFile = dir.path() / "escaped.pid";
    // A background process of a non-interactive shell is not a group leader, so setsid does not
    // need to fork and $! is the pid of the sleep itself. Signals to the wrapper's group no longer
    // reach it.
    const std::string path = script("escape", "setsid sleep 8 &\necho $! > \"$1\"\nwait\n");

    auto started = std::chrono::steady_clock::now();
    auto r = runWithTimeout(path, {pidFile.string()}, std::nullopt, 0.3);
    auto elapsed = std::chrono::steady_clock::now() - started;
    // The escaped process is killed before the assertions, so that a failing one does not leave it
    // running. The check for a positive pid keeps an unreadable file from turning into a signal to
    // our own group.
    const pid_t escaped = readPid(pidFile);
    if (escaped > 0) {
        ::kill(escaped, SIGKILL);
    }

    ASSERT_EQ(r.status, CommandResult::Status::Failed);
    EXPECT_EQ(r.error->kind, ScanError::Kind::LsofTimeout);
    // About 0.3 s + the 2 s grace; the grandchild alone would hold it for 8 s.
    EXPECT_GE(elapsed, std::chrono::milliseconds(300 + 1900));
    // With the lower bound this accepts 2200 to 4300 ms, well short of the 8 seconds the pipes
    // stay open.
    EXPECT_LT(elapsed, std::chrono::milliseconds(300 + 2000 + 2000));
    EXPECT_EQ(ProcessTracker::shared().count(), 0u);
}

TEST_F(ProcessRunnerTest, TheTimeLimitHoldsWhileTheChildFloodsItsOutput) {
    // Output arrives without pause, yet far slower than the ceiling.
    auto r = runWithTimeout("/bin/sh", {"-c", "while :; do echo flood; done"}, std::nullopt, 0.5);
    ASSERT_EQ(r.status, CommandResult::Status::Failed);
    EXPECT_EQ(r.error->kind, ScanError::Kind::LsofTimeout);
    // Lines read before the time-out are discarded, so a partial listing cannot be taken for a
    // full one.
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(
        capture.sink().messages("shell", LogLevel::Error),
        std::vector<std::string>{"Process timed out: /bin/sh -c while :; do echo flood; done"});
    EXPECT_EQ(ProcessTracker::shared().count(), 0u);
}

TEST_F(ProcessRunnerTest, OutputPastTheCeilingEndsTheChildAndFailsTheRun) {
    const auto pidFile = dir.path() / "yes.pid";
    const std::string path = script("endless", "echo $$ > \"$1\"\nexec /usr/bin/yes\n");
    // The limit is a generous 60 seconds so that the output ceiling is reached first. The error
    // kind below confirms which of the two ended the run.
    auto r = runWithTimeout(path, {pidFile.string()}, std::nullopt, 60);
    ASSERT_EQ(r.status, CommandResult::Status::Failed);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, ScanError::Kind::LsofFailed);
    // 64 MiB are 67108864 bytes; nothing of what was collected is returned.
    EXPECT_EQ(r.error->message, path + " wrote more than 64 MiB of output");
    EXPECT_TRUE(r.output.empty());
    const pid_t pid = readPid(pidFile);
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processExists(pid));
    EXPECT_EQ(ProcessTracker::shared().count(), 0u);
}

TEST_F(ProcessRunnerTest, StopRequestTerminatesTheChildAndReportsCancellation) {
    const auto pidFile = dir.path() / "pid";
    const std::string path = script("slow", "echo $$ > \"$1\"\nexec sleep 30\n");
    std::stop_source stop;
    auto run = std::async(std::launch::async, [&] {
        return runWithTimeout(path, {pidFile.string()}, std::nullopt, 20, stop.get_token());
    });
    // Waiting for the pid file makes sure the child is running before the stop is requested, so
    // the test covers ending a live child and not a run stopped before it began.
    pid_t pid = readPid(pidFile);
    ASSERT_GT(pid, 0);
    stop.request_stop();
    // Five seconds lie well under both the 20 second limit and the 30 second sleep, so only the
    // stop request can finish the run in time.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto r = run.get();
    EXPECT_TRUE(r.cancelled());
    // A cancelled run is neither a success nor a failure: it carries no error and writes no error
    // line.
    EXPECT_FALSE(r.error);
    EXPECT_FALSE(processExists(pid));
    EXPECT_TRUE(capture.sink().messages("shell", LogLevel::Error).empty());
}

TEST_F(ProcessRunnerTest, RunProcessRegistersUnderTheGivenTokenWhileRunning) {
    const auto pidFile = dir.path() / "pid";
    const std::string path = script("slow", "echo $$ > \"$1\"\nexec sleep 30\n");
    // The caller makes the token, so it knows the run's key in the tracker while runProcess is
    // still blocking in another thread.
    const ProcessToken token = ProcessToken::make();
    auto run = std::async(std::launch::async, [&] {
        return runProcess(path, {pidFile.string()}, std::nullopt, token);
    });
    // Once the script has written its pid the child has certainly been started, so the entry must
    // be visible.
    ASSERT_GT(readPid(pidFile), 0);
    EXPECT_TRUE(ProcessTracker::shared().contains(token));

    ProcessTracker::shared().terminate(token);
    auto r = run.get();
    ASSERT_EQ(r.status, CommandResult::Status::Failed);
    // SIGTERM is 15, so the message ends in "exited with 15". Ending a child through the tracker
    // is reported as a failure, not as a cancellation.
    EXPECT_EQ(r.error->message, path + " exited with " + std::to_string(SIGTERM));
    EXPECT_FALSE(ProcessTracker::shared().contains(token));
    // Terminating an unknown or finished token is harmless.
    ProcessTracker::shared().terminate(token);
}

// A child is registered before it is spawned and attached after: a terminate
// that lands in between is kept and sent on attach, not lost.
TEST(ChildProcessTest, AGroupSignalAskedForBeforeAttachIsSentOnAttach) {
    posix_spawnattr_t attributes;
    ASSERT_EQ(posix_spawnattr_init(&attributes), 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 together with the flag gives the child a new group numbered like its pid, so a group
    // signal reaches it without touching the test's own group.
    posix_spawnattr_setpgroup(&attributes, 0);
    char sleep[] = "sleep";
    char seconds[] = "5";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "sleep", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(rc, 0);
    // Group signals are sent to the negated pid, and kill with -1 would address every process it
    // may signal, so 1 is ruled out too.
    ASSERT_GT(pid, 1);

    ChildProcess child;
    child.signalGroup(SIGTERM); // before the child is known: kept
    child.attach(pid, -1);
    const std::optional<int> status = child.reap();
    ASSERT_TRUE(status.has_value());
    // If the early signal were lost, sleep would end by itself after 5 seconds with a normal exit,
    // and WIFSIGNALED would be false.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
}

TEST(ProcessToken, FreshRandomUuids) {
    auto a = ProcessToken::make();
    auto b = ProcessToken::make();
    EXPECT_NE(a, b);
    const std::string text = a.toString();
    // 32 hexadecimal digits and 4 hyphens in groups of 8-4-4-4-12. Index 14 is therefore the first
    // digit of the third group, the version, and index 19 the first of the fourth, the variant,
    // which must be 8, 9, A or B; the letters are upper case.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4'); // version 4
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
}

namespace {

// Makes 1000 tokens with getrandom failing (EPERM from a seccomp filter, as
// some sandboxes do) and exits 0 when they are all different.
[[noreturn]] void makeTokensWithoutRandomness() {
    // Loads the system call number and compares it with getrandom. On a match execution falls
    // through to the EPERM answer; otherwise it skips one instruction and the call is allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without privileges the kernel accepts a filter only after no_new_privs is set, so this order
    // is required.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        // _Exit leaves without running exit handlers or destructors. The codes differ so that a
        // failed setup (2 or 3) is not mistaken for repeated tokens (1).
        std::_Exit(2);
    }
    char probe[4];
    if (::getrandom(probe, sizeof probe, 0) >= 0 || errno != EPERM) {
        std::_Exit(3); // the filter did not take
    }
    // A set drops repeats, so it reaches 1000 entries only if all the tokens differ.
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        seen.insert(ProcessToken::make().toString());
    }
    std::_Exit(seen.size() == 1000 ? 0 : 1);
}

} // namespace

TEST(ProcessToken, UniqueEvenWhenTheSystemRefusesRandomness) {
    // In a child process of its own, so the filter stays there.
    EXPECT_EXIT(makeTokensWithoutRandomness(), ::testing::ExitedWithCode(0), "");
}
