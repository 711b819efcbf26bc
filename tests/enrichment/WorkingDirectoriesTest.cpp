#include "enrichment/WorkingDirectories.h"

#include "StandInTool.h"
#include "scanning/ToolPaths.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>

using namespace berthline;

namespace {

struct ParseCase {
    const char* name;
    std::string output;
    DirectoryByPid expected;
};

// The lines are read in order with a current process id: a good p line sets it, and a path on an n
// line is stored under it. In "p7, pabc, n/seven" the bad id leaves 7 current, so /seven goes to
// 7. In "p5 n/a, p6 n/b, p5 n/c" the return to 5 overwrites /a with /c.
const std::vector<ParseCase> kParseCases = {
    {"empty output", "", {}},
    {"two processes, a space in a path",
     "p412\nfcwd\nn/Users/ana/shop\np977\nfcwd\nn/Users/ana/My Site\n",
     {{412, "/Users/ana/shop"}, {977, "/Users/ana/My Site"}}},
    {"missing final newline and blank lines change nothing",
     "\n\np412\n\nfcwd\n\nn/Users/ana/shop\n\np977\nn/Users/ana/My Site",
     {{412, "/Users/ana/shop"}, {977, "/Users/ana/My Site"}}},
    {"a name before any process line is ignored", "n/early\np5\nn/five\n", {{5, "/five"}}},
    {"pabc is ignored and the last good id stays current", "p7\npabc\nn/seven\n", {{7, "/seven"}}},
    {"a bare p is ignored", "p8\np\nn/eight\n", {{8, "/eight"}}},
    {"no good id at all: names are dropped", "pabc\nn/x\np\nn/y\n", {}},
    {"ids with a space, an overflow or a fraction are ignored",
     "p1\np 2\np99999999999\np3.5\nn/one\n",
     {{1, "/one"}}},
    {"an explicit sign is an id", "p+12\nn/twelve\n", {{12, "/twelve"}}},
    {"names that are no paths are ignored",
     "p9\nnpipe\nn\nnsocket:[1234]\nn \n   \nn/nine\n",
     {{9, "/nine"}}},
    {"a second name for a process replaces the first",
     "p10\nn/first\nn/second\n",
     {{10, "/second"}}},
    {"other field letters are ignored", "p11\nfcwd\ntDIR\nc node\nn/eleven\n", {{11, "/eleven"}}},
    {"an unreadable link is no directory; the others stay",
     "p1\nfcwd\nn/proc/1/cwd (readlink: Permission denied)\np2\nfcwd\nn/srv/app\n",
     {{2, "/srv/app"}}},
    {"an unreadable link leaves an earlier directory of the process alone",
     "p3\nn/srv/three\nn/proc/3/cwd (readlink: No such file or directory)\n",
     {{3, "/srv/three"}}},
    {"parentheses in a folder name are kept",
     "p4\nn/home/ana/app (copy)\np5\nn/home/ana/(readlink: x)/a\np6\nn/x (readlink: a/b)\n",
     {{4, "/home/ana/app (copy)"}, {5, "/home/ana/(readlink: x)/a"}, {6, "/x (readlink: a/b)"}}},
    {"the root directory", "p1\nn/\n", {{1, "/"}}},
    {"a later line for the same id replaces the path",
     "p5\nn/a\np6\nn/b\np5\nn/c\n",
     {{5, "/c"}, {6, "/b"}}},
};

TEST(WorkingDirectoriesTest, ParsesLsofFieldOutput) {
    for (const auto& c : kParseCases) {
        // Whole maps are compared, so a stray extra entry fails a case just as a missing one does.
        EXPECT_EQ(parseWorkingDirectories(c.output), c.expected) << c.name;
    }
}

TEST(WorkingDirectoriesTest, RecognisesUnreadableLinkNames) {
    EXPECT_TRUE(isUnreadableLinkName("/proc/1/cwd (readlink: Permission denied)"));
    EXPECT_TRUE(isUnreadableLinkName("/proc/22/cwd (readlink: No such file or directory)"));
    EXPECT_FALSE(isUnreadableLinkName("/home/ana/app (copy)"));
    // The bracketed reason has to end the name: the trailing " x" is enough to make this an
    // ordinary path.
    EXPECT_FALSE(isUnreadableLinkName("/proc/1/cwd (readlink: Permission denied) x"));
    EXPECT_FALSE(isUnreadableLinkName("/srv/(readlink: x)/b"));
    EXPECT_FALSE(isUnreadableLinkName(""));
}

class WorkingDirectoryLookupTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(WorkingDirectoryLookupTest, RunsOneLsofForAllProcesses) {
    test::StandInTool lsof(dir, "lsof",
                           "printf 'p412\\nfcwd\\nn/srv/shop\\np977\\nfcwd\\nn/srv/My Site\\n'");
    auto map = lookupWorkingDirectories({977, 412}, lsof.path());
    EXPECT_EQ(map, (DirectoryByPid{{412, "/srv/shop"}, {977, "/srv/My Site"}}));
    // The ids were given as 977, 412 and reach lsof in ascending order, joined in one -p argument.
    EXPECT_EQ(lsof.calls(), std::vector<std::string>{"-a -p 412,977 -d cwd -Fn"});
}

TEST_F(WorkingDirectoryLookupTest, StartsNothingWithoutProcesses) {
    // The script would report process 1 if it ran, so a needless run would show in the map as well
    // as in the call log.
    test::StandInTool lsof(dir, "lsof", "printf 'p1\\nn/one\\n'");
    EXPECT_TRUE(lookupWorkingDirectories({}, lsof.path()).empty());
    // Ids of 0 and below name no process: left off the list, or no run at all.
    EXPECT_TRUE(lookupWorkingDirectories({0, -4}, lsof.path()).empty());
    // The log file is created by the first run; until then it reads as an empty list.
    EXPECT_TRUE(lsof.calls().empty());
    lookupWorkingDirectories({-1, 0, 7}, lsof.path());
    EXPECT_EQ(lsof.calls(), std::vector<std::string>{"-a -p 7 -d cwd -Fn"});
}

// lsof exits 1 when one of the listed processes has gone, and still prints the
// others; any other failure leaves nothing.
TEST_F(WorkingDirectoryLookupTest, UsesTheLinesOfAnExitOneButNoOtherFailure) {
    struct Case {
        const char* name;
        std::string body;
        DirectoryByPid expected;
        // The usual limit, so that a loaded machine cannot turn an answer
        // into a time-out; only the time-out case is meant to hit it.
        double limit = kWorkingDirectoryTimeoutSeconds;
    };
    // Each body but the second prints a usable line for process 1, so an empty result means the
    // output was discarded. The time-out case prints /one too, yet expects the link's path: what
    // came before the limit is not used. Its exec puts sleep in the shell's own process, leaving
    // no separate child behind.
    const std::vector<Case> cases = {
        {"status 1 with lines", "printf 'p1\\nn/one\\n'; exit 1", {{1, "/one"}}},
        {"status 1 without lines", "echo 'lsof: no such process' >&2; exit 1", {}},
        {"status 2 with lines", "printf 'p1\\nn/one\\n'; exit 2", {}},
        {"ended by a signal", "printf 'p1\\nn/one\\n'; kill -9 $$", {}},
        // A run that outlives its limit may be stuck on a folder that does
        // not answer: the processes' own cwd links stand in for it.
        {"time-out", "printf 'p1\\nn/one\\n'; exec sleep 5", {{1, "/from-the-link"}}, 0.3},
    };
    // This folder takes the place of /proc and is present for every case. The failures that expect
    // an empty map therefore also show that the links are read after a time-out only. Process 2
    // has no link here and stays absent.
    const std::filesystem::path proc = dir.path() / "proc";
    std::filesystem::create_directories(proc / "1");
    std::filesystem::create_symlink("/from-the-link", proc / "1" / "cwd");
    for (const auto& c : cases) {
        // The case's index in the vector gives each script its own name, such as lsof-0, which
        // needs c to be a reference into cases.
        test::StandInTool lsof(dir, std::string("lsof-") + std::to_string(&c - cases.data()),
                               c.body);
        EXPECT_EQ(lookupWorkingDirectories({1, 2}, lsof.path(), c.limit, {}, proc.string()),
                  c.expected)
            << c.name;
    }
}

TEST_F(WorkingDirectoryLookupTest, YieldsNothingWhenTheToolIsMissingOrStopped) {
    EXPECT_TRUE(lookupWorkingDirectories({1}, (dir.path() / "no-such-lsof").string()).empty());

    test::StandInTool lsof(dir, "lsof", "printf 'p1\\nn/one\\n'; exec sleep 5");
    // Stop is requested before the call, and the 10 s limit is longer than the 5 s sleep, so a
    // time-out cannot explain the empty map. If the stop were ignored, the script would end
    // normally and yield /one.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(lookupWorkingDirectories({1}, lsof.path(), 10.0, stop.get_token()).empty());
}

TEST_F(WorkingDirectoryLookupTest, RealLsofKeepsTheLiveServerWhenAnotherProcessHasGone) {
    auto server = test::startListener(dir.makeDir("live server"));
    ASSERT_TRUE(server);
    auto gone = test::TestProcess::start({"/bin/true"});
    ASSERT_TRUE(gone.valid());
    const pid_t gonePid = gone.pid();
    ASSERT_TRUE(gone.wait()); // exited and reaped: the id names no process now

    const std::string lsof = ToolPaths::resolve().lsof;
    auto map = lookupWorkingDirectories({server->process.pid(), gonePid}, lsof);
    // A missing entry makes at() throw, which fails the test too.
    EXPECT_EQ(map.at(server->process.pid()), (dir.path() / "live server").string());
    EXPECT_EQ(map.count(gonePid), 0u);
}

} // namespace
