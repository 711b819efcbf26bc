/*
 * Runs LivePortScanner from the lsof listing to the finished entries, against real servers and
 * tools or against shell scripts that play lsof, ps and git. A scan lists the sockets first, then
 * looks up folders and start times side by side, finds project and branch, and returns entries
 * with diagnostics or an error. The scripts record their arguments, so tests can also prove that a
 * tool was not run. Log messages are captured and compared, because a failure, a timeout and a
 * stop must each be reported differently. The last tests cover the text of the duration in the log
 * line.
 */
#include "enrichment/LivePortScanner.h"

#include "StandInTool.h"
#include "support/CapturingLogSink.h"
#include "support/Locales.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

// The scripts pass this as part of a printf format in single quotes, so listings built on it must
// hold no single quote and no stray percent sign. The newline here is a real one, while the rows
// write \n for printf to turn into one.
const std::string kHeader = "COMMAND     PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n";

// Returns the first entry of the process, or null. The pointer goes into `entries`, so it is valid
// only as long as the scan result that holds them. A process with several ports shows only its
// first one here.
const ActivePort* findByPid(const std::vector<ActivePort>& entries, pid_t pid) {
    for (const auto& e : entries) {
        if (e.pid == pid) {
            return &e;
        }
    }
    return nullptr;
}

class ScanDriverTest : public ::testing::Test {
protected:
    // Stand-ins for the three tools; each test sets the script bodies it needs.
    ToolPaths standIns(const test::StandInTool& lsof, const test::StandInTool& ps,
                       const test::StandInTool& git) const {
        // The order is lsof, ps, git. Only paths are handed over, so the test keeps the script
        // objects and can read their recorded calls after the scan.
        return ToolPaths{lsof.path(), ps.path(), git.path()};
    }

    test::LogCapture log;
    test::TempDir dir;
    test::ManualClock clock;
    // Must stay below `clock`, which it is built from, because members are initialized in the
    // order of their declaration.
    CacheStore cache{clock};
};

// The real tools against real servers: a repository on a named branch with a
// server in a subdirectory, a python server in a plain folder named api, and a
// listener with no server name in a plain folder, which must not be listed.
TEST_F(ScanDriverTest, ScansTheRealMachine) {
    const ToolPaths tools = ToolPaths::resolve();
    const fs::path repo = dir.makeDir("shop");
    ASSERT_TRUE(test::runQuietly({tools.git, "init", "-q", "-b", "feature/x", repo.string()}));
    dir.writeFile("shop/README", "shop\n");
    ASSERT_TRUE(test::runQuietly({tools.git, "-C", repo.string(), "add", "README"}));
    ASSERT_TRUE(test::runQuietly({tools.git, "-C", repo.string(), "-c", "user.name=Test", "-c",
                                  "user.email=test@example.invalid", "commit", "-q", "-m", "one"}));

    // Taken before the first server starts, with `after` taken once the last one is up, so the
    // start times must fall between the two.
    const TimePoint before = SystemClock::now();
    auto inRepo = test::startListenerInRange(
        [&] { return test::startListener(dir.makeDir("shop/web/src")); });
    auto python =
        test::startListenerInRange([&] { return test::startPythonListener(dir.makeDir("api")); });
    auto plain =
        test::startListenerInRange([&] { return test::startListener(dir.makeDir("plain")); });
    ASSERT_TRUE(inRepo && python && plain);
    const TimePoint after = SystemClock::now();

    LivePortScanner scanner(tools, ScanTimeLimits{}, &cache);
    ScanResult result = scanner.scan({});
    ASSERT_TRUE(result.isSuccess()) << result.asFailure()->error.description();
    const auto& entries = result.entries();

    const ActivePort* shop = findByPid(entries, inRepo->process.pid());
    ASSERT_NE(shop, nullptr);
    // The id joins port and process, as in 3000-10, so two ports of one process stay distinct.
    EXPECT_EQ(shop->id, std::to_string(inRepo->port) + "-" + std::to_string(inRepo->process.pid()));
    EXPECT_EQ(shop->port, inRepo->port);
    EXPECT_EQ(shop->projectName, "shop");
    EXPECT_EQ(shop->branch, "feature/x");

    const ActivePort* api = findByPid(entries, python->process.pid());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->port, python->port);
    EXPECT_EQ(api->projectName, "api");
    EXPECT_EQ(api->branch, "");

    EXPECT_EQ(findByPid(entries, plain->process.pid()), nullptr);

    for (const ActivePort* e : {shop, api}) {
        ASSERT_TRUE(e->startTime.has_value());
        // ps prints whole seconds derived from the boot time.
        EXPECT_GE(*e->startTime, addSeconds(before, -2.0));
        // The two seconds of slack on either side absorb that rounding.
        EXPECT_LE(*e->startTime, addSeconds(after, 2.0));
    }
    // Strictly ascending ports also mean that no port is listed twice.
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LT(entries[i - 1].port, entries[i].port);
    }
    const auto& diagnostics = result.asSuccess()->diagnostics;
    EXPECT_EQ(diagnostics.dataSource, "lsof");
    // The scan began after `before`, so a timestamp taken at its end lies at least the scan's
    // duration later.
    EXPECT_GE(diagnostics.timestamp, addSeconds(before, diagnostics.duration));
}

// The diagnostics count what is returned (not what was listed) and time the
// listing, the slower lookup and the assembly together.
TEST_F(ScanDriverTest, DiagnosticsCountTheEntriesAndTimeTheWholeScan) {
    // An empty .git folder is enough to make shop a project, since the branch comes from the git
    // script.
    const std::string shop = dir.makeDir("shop/.git").parent_path().string();
    const std::string listing = kHeader + "node 10 a 1u IPv4 1 0t0 TCP *:3000 (LISTEN)\\n"
                                          "mystery 20 a 1u IPv4 1 0t0 TCP *:3001 (LISTEN)\\n"
                                          "node 30 a 1u IPv4 1 0t0 TCP *:3002 (LISTEN)\\n";
    // lsof is run twice, and the script tells the runs apart by the first argument: -iTCP asks for
    // the listing, anything else for the working folders. In the second answer a p line names the
    // process and the n line after it the folder. Process 20 has neither a server's name nor a
    // repository, so it is dropped, while 30 stays because it is called node.
    test::StandInTool lsof(dir, "lsof",
                           "sleep 0.3\nif [ \"$1\" = -iTCP ]; then printf '" + listing +
                               "'; exit 0; fi\nprintf 'p10\\nn" + shop +
                               "\\np20\\nn/srv/plain\\np30\\nn/srv/web\\n'");
    // Shorter than the 0.3 s of the folder lookup it runs beside, so ps adds nothing to the
    // minimum checked below.
    test::StandInTool ps(dir, "ps", "sleep 0.1");
    test::StandInTool git(dir, "git", "echo main");
    LivePortScanner scanner(standIns(lsof, ps, git), ScanTimeLimits{}, &cache);

    const auto started = std::chrono::steady_clock::now();
    ScanResult result = scanner.scan({});
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(result.isSuccess());
    ASSERT_EQ(result.entries().size(), 2u) << "the listener outside any project is dropped";
    const auto& diagnostics = result.asSuccess()->diagnostics;
    EXPECT_EQ(diagnostics.portsFound, 2);
    // Two lsof runs of 0.3 s one after the other; ps runs beside the second.
    EXPECT_GE(diagnostics.duration, 0.6);
    // The outer clock starts before the scan and stops after it, so the scan cannot claim to have
    // taken longer.
    EXPECT_LE(diagnostics.duration, elapsed);
}

// A repository whose folder name is not ASCII, on a branch that is not
// either, must keep its name and branch whatever the user's locale. In it, a
// server in a folder named in Latin-1 bytes, and a server whose command name
// is a Latin-1 byte: neither may cost the other entries.
TEST_F(ScanDriverTest, NonAsciiFoldersKeepTheirProjectWhateverTheLocale) {
    // C and POSIX need no installation. The other two have to be found on the machine, and the
    // test is skipped when one is not.
    std::vector<std::pair<std::string, test::LocaleSetting>> locales = {{"C", {"C", ""}},
                                                                        {"POSIX", {"POSIX", ""}}};
    std::string why;
    for (const auto& [language, charset] : std::vector<std::pair<std::string, std::string>>{
             {"C", "UTF-8"}, {"en_US", "ISO-8859-1"}}) {
        auto found = test::findLocale(language, charset, &why);
        if (!found) {
            GTEST_SKIP() << "no " << language << "." << charset << " locale to be had: " << why;
        }
        locales.emplace_back(found->name, *found);
    }

    const ToolPaths tools = ToolPaths::resolve();
    const std::string projectName = "my проект (copy)";
    const fs::path repo = dir.makeDir("x/" + projectName);
    ASSERT_TRUE(test::runQuietly({tools.git, "init", "-q", "-b", "feature/ü-1", repo.string()}));
    dir.writeFile("x/" + projectName + "/README", "readme\n");
    ASSERT_TRUE(test::runQuietly({tools.git, "-C", repo.string(), "add", "README"}));
    ASSERT_TRUE(test::runQuietly({tools.git, "-C", repo.string(), "-c", "user.name=Test", "-c",
                                  "user.email=test@example.invalid", "commit", "-q", "-m", "one"}));
    // The folder name holds a Latin-1 byte, a tab and the four plain characters \x41, which look
    // like an escape but are part of the name. The project is found above this folder, so it must
    // come out the same as for the other servers.
    const fs::path latin1Folder = dir.makeDir("x/" + projectName + "/caf\xE9\tdir\\x41/src");
    const fs::path latin1Command = dir.path() / "caf\xE9";
    // A process takes its command name from the file it is started as, so running the listener
    // through this link gives it the Latin-1 name.
    fs::create_symlink(test::listenerProgram(), latin1Command);

    auto inRepo = test::startListenerInRange([&] { return test::startListener(repo); });
    auto inLatin1Folder =
        test::startListenerInRange([&] { return test::startListener(latin1Folder); });
    auto latin1Named =
        test::startListenerInRange([&] { return test::startListener(repo, latin1Command); });
    ASSERT_TRUE(inRepo && inLatin1Folder && latin1Named);

    for (const auto& [name, setting] : locales) {
        SCOPED_TRACE("LC_ALL=" + name);
        // Lasts for one round of the loop, and has to be in place before the scan starts its
        // tools, which inherit the environment.
        test::ScopedLocale locale(setting);
        ASSERT_TRUE(locale.active());
        // The cache is shared by all rounds, and a project or branch kept from the previous locale
        // would hide a failure under this one.
        cache.prune({}, {});
        LivePortScanner scanner(tools, ScanTimeLimits{}, &cache);
        ScanResult result = scanner.scan({});
        ASSERT_TRUE(result.isSuccess()) << result.asFailure()->error.description();

        for (const test::Listener* listener : {&*inRepo, &*inLatin1Folder, &*latin1Named}) {
            const ActivePort* entry = findByPid(result.entries(), listener->process.pid());
            ASSERT_NE(entry, nullptr) << "port " << listener->port;
            EXPECT_EQ(entry->port, listener->port);
            EXPECT_EQ(entry->projectName, projectName);
            EXPECT_EQ(entry->branch, "feature/ü-1");
        }

        // Entries were checked above by project and branch only, so the listing is run once more
        // to see the command name as parsed.
        CommandResult listing = runListingCommand(tools, kListingTimeoutSeconds);
        ASSERT_TRUE(listing.succeeded());
        bool listed = false;
        for (const ParsedPort& port : parseListeningSockets(listing.output)) {
            if (port.pid == latin1Named->process.pid()) {
                listed = true;
                // The byte E9 is not valid UTF-8 on its own and becomes the replacement character
                // U+FFFD, whose UTF-8 form is EF BF BD.
                EXPECT_EQ(port.processName, "caf\xEF\xBF\xBD");
            }
        }
        // Without this check, a listing that lacks the process would pass the loop unnoticed.
        EXPECT_TRUE(listed);
    }
}

TEST_F(ScanDriverTest, AFailedListingFailsTheScanWithAnEmptyList) {
    test::StandInTool ps(dir, "ps", "exit 0");
    test::StandInTool git(dir, "git", "echo main");
    struct Case {
        std::string body;
        std::string description;
    };
    // Status 1 fails the scan here because lsof also wrote an error. A silent status 1 means that
    // nothing was found, as AnEmptyListingRunsNoLookup shows.
    test::StandInTool exit1(dir, "lsof-1", "echo 'lsof: something broke' >&2; exit 1");
    // The output is well formed, so only the status can fail this scan.
    test::StandInTool exit2(dir, "lsof-2", "printf '" + kHeader + "'; exit 2");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {exit1.path(), "Port scan failed: " + exit1.path() + " exited with 1"},
        {exit2.path(), "Port scan failed: " + exit2.path() + " exited with 2"},
    };
    for (const auto& [lsof, description] : cases) {
        // The sink collects across rounds, and the check below expects exactly one message for
        // each.
        log.sink().clear();
        LivePortScanner scanner(ToolPaths{lsof, ps.path(), git.path()}, ScanTimeLimits{}, &cache);
        ScanResult result = scanner.scan({});
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.asFailure()->error.description(), description);
        EXPECT_TRUE(result.entries().empty());
        EXPECT_EQ(log.sink().messages("scanner", LogLevel::Error),
                  std::vector<std::string>{"Scan failed: " + description});
    }
    // A scan that fails at the listing must end there, before any process is looked up.
    EXPECT_TRUE(ps.calls().empty());

    // An lsof that cannot be started at all is the same kind of error as one that fails.
    LivePortScanner missing(ToolPaths{(dir.path() / "no-lsof").string(), ps.path(), git.path()},
                            ScanTimeLimits{}, &cache);
    ScanResult result = missing.scan({});
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.asFailure()->error.kind, ScanError::Kind::LsofFailed);
    EXPECT_TRUE(result.entries().empty());
}

TEST_F(ScanDriverTest, AListingPastItsLimitTimesOut) {
    // exec replaces the shell with sleep, so the process the scanner started is the one that
    // hangs, with no child left behind when it is ended.
    test::StandInTool lsof(dir, "lsof", "exec sleep 5");
    test::StandInTool ps(dir, "ps", "exit 0");
    test::StandInTool git(dir, "git", "echo main");
    ScanTimeLimits limits;
    limits.listing = 0.3;
    LivePortScanner scanner(standIns(lsof, ps, git), limits, &cache);

    ScanResult result = scanner.scan({});
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.asFailure()->error, ScanError::lsofTimeout());
    EXPECT_EQ(result.asFailure()->error.description(), "Port scan timed out");
    EXPECT_TRUE(result.entries().empty());
    // A timeout is logged twice: the shell category names the full command line, and the scanner
    // category gives the short text the user sees.
    EXPECT_EQ(log.sink().messages("shell", LogLevel::Error),
              std::vector<std::string>{"Process timed out: " + lsof.path() +
                                       " -iTCP -sTCP:LISTEN -n -P"});
    EXPECT_EQ(log.sink().messages("scanner", LogLevel::Error),
              std::vector<std::string>{"Scan failed: Port scan timed out"});
}

TEST_F(ScanDriverTest, AStopDuringTheListingEndsTheScanWithAValue) {
    test::StandInTool lsof(dir, "lsof", "exec sleep 5");
    test::StandInTool ps(dir, "ps", "exit 0");
    test::StandInTool git(dir, "git", "echo main");
    LivePortScanner scanner(standIns(lsof, ps, git), ScanTimeLimits{}, &cache);

    std::stop_source stop;
    // The stop is requested before the scan begins, so the result does not depend on timing.
    stop.request_stop();
    ScanResult result = scanner.scan(stop.get_token());
    ASSERT_FALSE(result.isSuccess());
    // A stop has no error kind of its own. It travels as a failed listing with this fixed
    // description, which is what sets it apart from a real failure.
    EXPECT_EQ(result.asFailure()->error, ScanError::lsofFailed(kCancelledDescription));
    EXPECT_TRUE(result.entries().empty());
    // Quitting or going to sleep while a scan runs is no failure.
    EXPECT_TRUE(log.sink().messages("scanner", LogLevel::Error).empty());
    EXPECT_TRUE(ps.calls().empty());
}

TEST_F(ScanDriverTest, AStopWhileTheListingRunsIsLoggedAtDebugLevelOnly) {
    test::StandInTool lsof(dir, "lsof", "exec sleep 5");
    test::StandInTool ps(dir, "ps", "exit 0");
    test::StandInTool git(dir, "git", "echo main");
    LivePortScanner scanner(standIns(lsof, ps, git), ScanTimeLimits{}, &cache);
    // The last check reads a debug message, which needs debug logging turned on.
    log.setDebugLogging(true);

    std::stop_source stop;
    // Declared after `stop`, so it is joined before the stop source it refers to is destroyed,
    // even when an ASSERT leaves the test early.
    std::jthread quit([&] {
        // Gives the listing time to start, so that the stop meets a running process and not one
        // still to be launched.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    ScanResult result = scanner.scan(stop.get_token());
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.asFailure()->error, ScanError::lsofFailed(kCancelledDescription));
    EXPECT_TRUE(log.sink().messages("scanner", LogLevel::Error).empty());
    EXPECT_TRUE(log.sink().messages("shell", LogLevel::Error).empty());
    EXPECT_EQ(log.sink().messages("scanner", LogLevel::Debug),
              std::vector<std::string>{std::string("Scan failed unexpectedly: ") +
                                       kCancelledDescription});
}

TEST_F(ScanDriverTest, LsofInstalledWhileRunningIsFoundByTheNextScan) {
    const ToolSearch system = ToolSearch::system();
    const fs::path sbin = dir.makeDir("sbin");
    const fs::path bin = dir.makeDir("bin");
    // Each tool has a list of places to look in. Only the one for lsof is replaced, by two folders
    // that are both empty for now, while ps and git are searched for as usual.
    ToolSearch search{{(sbin / "lsof").string(), (bin / "lsof").string()}, system.ps, system.git};
    // Given the search and not finished paths, so the same scanner can find a tool that turns up
    // later. Both scans below must use this one object.
    LivePortScanner scanner(search, ScanTimeLimits{}, &cache);

    ScanResult missing = scanner.scan({});
    ASSERT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.asFailure()->error.description(),
              "Port scan failed: lsof is not installed (looked for " + (sbin / "lsof").string() +
                  " or " + (bin / "lsof").string() +
                  "). Install the lsof package, for example with \"sudo apt install lsof\"; "
                  "scanning resumes by itself.");

    // "Installing" it: the real lsof appears at the second place. The server
    // sits in a project (a folder with a .git entry) so that it is listed.
    fs::create_symlink(ToolPaths::resolve().lsof, bin / "lsof");
    dir.makeDir("shop/.git");
    auto listener =
        test::startListenerInRange([&] { return test::startListener(dir.makeDir("shop/web")); });
    ASSERT_TRUE(listener);
    ScanResult found = scanner.scan({});
    ASSERT_TRUE(found.isSuccess()) << found.asFailure()->error.description();
    EXPECT_NE(findByPid(found.entries(), listener->process.pid()), nullptr);
    // The scanner now reports the second place, since the first is still empty.
    EXPECT_EQ(scanner.tools().lsof, (bin / "lsof").string());
}

TEST_F(ScanDriverTest, GitInstalledWhileRunningNamesTheBranchAtTheNextScan) {
    const ToolSearch system = ToolSearch::system();
    const fs::path first = dir.makeDir("first");
    const fs::path second = dir.makeDir("second");
    // Here only git is searched for in the two new folders, and neither has it when the scanner is
    // made.
    ToolSearch search{
        system.lsof, system.ps, {(first / "git").string(), (second / "git").string()}};
    LivePortScanner scanner(search, ScanTimeLimits{}, &cache);

    // Appears at the second place after the scanner was made.
    dir.writeFile("second/git", "#!/bin/sh\necho main\n", true);
    dir.makeDir("shop/.git");
    auto listener =
        test::startListenerInRange([&] { return test::startListener(dir.makeDir("shop/web")); });
    ASSERT_TRUE(listener);
    ScanResult result = scanner.scan({});
    ASSERT_TRUE(result.isSuccess()) << result.asFailure()->error.description();
    const ActivePort* entry = findByPid(result.entries(), listener->process.pid());
    ASSERT_NE(entry, nullptr);
    // The .git folder is empty, so real git could not name a branch there. The text "main" can
    // only come from the newly written script.
    EXPECT_EQ(entry->branch, "main");
}

TEST_F(ScanDriverTest, AnEmptyListingRunsNoLookup) {
    test::StandInTool ps(dir, "ps", "exit 0");
    test::StandInTool git(dir, "git", "echo main");
    // Header only; lsof's own "nothing found" (status 1, no output); only
    // sockets outside the port range.
    test::StandInTool headerOnly(dir, "lsof-a", "printf '" + kHeader + "'");
    // No output and no error text, so this status 1 counts as an empty listing.
    test::StandInTool nothingFound(dir, "lsof-b", "exit 1");
    // Port 22 lies below the range the scanner accepts, so the only row is dropped and no process
    // is left to look up.
    test::StandInTool outOfRange(
        dir, "lsof-c", "printf '" + kHeader + "sshd 5 root 3u IPv4 1 0t0 TCP *:22 (LISTEN)\\n'");
    log.setDebugLogging(true);
    for (const auto* lsof : {&headerOnly, &nothingFound, &outOfRange}) {
        log.sink().clear();
        LivePortScanner scanner(standIns(*lsof, ps, git), ScanTimeLimits{}, &cache);
        ScanResult result = scanner.scan({});
        ASSERT_TRUE(result.isSuccess()) << lsof->path();
        EXPECT_TRUE(result.entries().empty());
        EXPECT_EQ(result.asSuccess()->diagnostics.portsFound, 0);
        // A single call means that lsof was not run again for the working folders.
        EXPECT_EQ(lsof->calls(), std::vector<std::string>{"-iTCP -sTCP:LISTEN -n -P"});
        const auto debug = log.sink().messages("scanner", LogLevel::Debug);
        ASSERT_FALSE(debug.empty());
        // Only the last debug message is compared, as others may come before it.
        EXPECT_EQ(debug.back(), "lsof returned no listening ports");
        const auto info = log.sink().messages("scanner", LogLevel::Info);
        ASSERT_EQ(info.size(), 1u);
        EXPECT_TRUE(std::regex_match(info[0], std::regex("Scan complete: 0 ports in [0-9]+ms")))
            << info[0];
    }
    EXPECT_TRUE(ps.calls().empty());
    EXPECT_TRUE(git.calls().empty());
}

// The two lookups must run side by side: each stand-in marks that it has
// started and waits (up to five seconds) to see the other's mark. Run one
// after the other, the first would give up before the second began.
TEST_F(ScanDriverTest, RunsBothLookupsTogetherOverTheSameProcesses) {
    const std::string marks = dir.makeDir("marks").string();
    // Builds shell code that leaves its own mark, then polls for the other one up to 100 times,
    // 0.05 s apart. If the other mark shows up, it leaves a file such as cwd-saw-ps, which
    // outlives the script for the test to check.
    auto waitFor = [&](const std::string& mine, const std::string& theirs) {
        return "touch " + marks + "/" + mine +
               "\n"
               "i=0; while [ ! -e " +
               marks + "/" + theirs +
               " ] && [ $i -lt 100 ]; do "
               "sleep 0.05; i=$((i+1)); done\n"
               "[ -e " +
               marks + "/" + theirs + " ] && touch " + marks + "/" + mine + "-saw-" + theirs + "\n";
    };
    const std::string shop = dir.makeDir("shop/.git").parent_path().string();
    // The rows are out of order on purpose: processes 20, 10, 20 and ports 5173, 3000, 8080. The
    // lookups must receive 10,20 and the entries must come back sorted by port.
    const std::string listing = kHeader + "node 20 a 1u IPv4 1 0t0 TCP *:5173 (LISTEN)\\n"
                                          "node 10 a 1u IPv4 1 0t0 TCP *:3000 (LISTEN)\\n"
                                          "node 20 a 2u IPv6 2 0t0 TCP [::1]:8080 (LISTEN)\\n";
    // The listing run exits before the waiting code. ps does not start until the listing is done,
    // so waiting there would use up the full five seconds.
    test::StandInTool lsof(dir, "lsof",
                           "if [ \"$1\" = -iTCP ]; then printf '" + listing + "'; exit 0; fi\n" +
                               waitFor("cwd", "ps") + "printf 'p10\\nfcwd\\nn" + shop +
                               "\\np20\\nfcwd\\nn/srv/api\\n'");
    // Answers for process 10 only, which leaves 20 without a start time.
    test::StandInTool ps(dir, "ps",
                         waitFor("ps", "cwd") + "printf '   10 Tue Mar  5 10:11:12 2024\\n'");
    test::StandInTool git(dir, "git", "echo feature/x");
    LivePortScanner scanner(standIns(lsof, ps, git), ScanTimeLimits{}, &cache);

    ScanResult result = scanner.scan({});
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(fs::exists(marks + "/cwd-saw-ps"));
    EXPECT_TRUE(fs::exists(marks + "/ps-saw-cwd"));

    // Three sockets of two processes: both lookups get the same two ids.
    EXPECT_EQ(lsof.calls(),
              (std::vector<std::string>{"-iTCP -sTCP:LISTEN -n -P", "-a -p 10,20 -d cwd -Fn"}));
    EXPECT_EQ(ps.calls(), std::vector<std::string>{"-p 10,20 -o pid=,lstart="});

    const auto& entries = result.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, "3000-10");
    EXPECT_EQ(entries[0].projectName, "shop");
    EXPECT_EQ(entries[0].branch, "feature/x");
    EXPECT_TRUE(entries[0].startTime.has_value());
    EXPECT_EQ(entries[1].id, "5173-20");
    EXPECT_EQ(entries[1].projectName, "api");
    // A process that ps does not mention keeps its entry and merely lacks a start time.
    EXPECT_EQ(entries[1].startTime, std::nullopt);
    EXPECT_EQ(entries[2].id, "8080-20");
    EXPECT_EQ(result.asSuccess()->diagnostics.portsFound, 3);
    // Only process 10 works inside a repository, so git is asked once for three entries.
    EXPECT_EQ(git.calls().size(), 1u);

    const auto info = log.sink().messages("scanner", LogLevel::Info);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_TRUE(std::regex_match(info[0], std::regex("Scan complete: 3 ports in [0-9]+ms")))
        << info[0];
}

// Groups thousands with a comma, like an English locale, without needing one installed.
struct CommaGrouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    // One character with the value 3, not the digit: groups of three, repeated for all higher
    // digits.
    std::string do_grouping() const override { return "\3"; }
};

TEST(ScanDurationTextTest, RoundsToWholeMillisecondsGroupedByTheLocale) {
    // The locale owns the facet and deletes it with its last copy, so the plain new does not leak.
    const std::locale english(std::locale::classic(), new CommaGrouping);
    EXPECT_EQ(formatMilliseconds(0.0, english), "0");
    EXPECT_EQ(formatMilliseconds(0.0424, english), "42");
    // 42.5 ms rounds up to 43, where rounding halves to the even number would give 42.
    EXPECT_EQ(formatMilliseconds(0.0425, english), "43");
    EXPECT_EQ(formatMilliseconds(1.2344, english), "1,234");
    // 1,234,567.8 ms rounds up, and the result needs the separator twice.
    EXPECT_EQ(formatMilliseconds(1234.5678, english), "1,234,568");
    EXPECT_EQ(formatMilliseconds(1.2344, std::locale::classic()), "1234");
}

TEST(ScanDurationTextTest, AMissingLocaleFallsBackToTheClassicOne) {
    const char* old = std::getenv("LC_ALL");
    // Copied at once, because the setenv call below may invalidate the pointer from getenv.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    // Starts out as the classic locale, so there is a value to assign to inside the macro and to
    // format with even if userLocale throws.
    std::locale locale = std::locale::classic();
    // Constructing a std::locale from an unknown name throws, so userLocale has to catch that and
    // return a usable locale.
    EXPECT_NO_THROW(locale = userLocale());
    EXPECT_EQ(formatMilliseconds(1.2344, locale), "1234");
    // Other tests in this process read the same environment. A variable that was not set is
    // removed again, not left empty. Only EXPECT checks come before this, so a failed one still
    // gets here.
    if (saved) {
        ::setenv("LC_ALL", saved->c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
}

} // namespace
