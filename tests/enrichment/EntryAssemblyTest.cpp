/*
 * Checks how scanned ports, process folders and start times become the labelled entries of one
 * scan, using temporary folders, a script in place of git and a clock moved by hand. Most fixture
 * tests go through build(), which hands the same cache to buildActivePorts each time, so
 * successive calls within a test act as successive scans: the first looks up roots and branches,
 * later ones may reuse them, and folders absent from a scan are pruned. The script records its
 * calls, which lets tests tell a cached branch from a fresh git run. The classification tests call
 * the naming rules directly, with no files involved.
 */
#include "enrichment/EntryAssembly.h"

#include "StandInTool.h"
#include "scanning/ListeningSockets.h"
#include "support/CapturingLogSink.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

class EntryAssemblyTest : public ::testing::Test {
protected:
    // Makes the folder as well as naming it. Tests call it again for a folder that exists and rely
    // on getting the same path back.
    std::string at(const std::string& relative) const { return dir.makeDir(relative).string(); }
    // A pid missing from directories stands for a process whose folder is not known, and one
    // missing from startTimes gives an entry without a start time.
    std::vector<ActivePort> build(const std::vector<ParsedPort>& ports,
                                  const DirectoryByPid& directories,
                                  const StartTimeByPid& startTimes = {}) {
        return buildActivePorts(ports, directories, startTimes, cache,
                                BranchCommand{git.path(), 5.0, {}});
    }

    test::LogCapture log;
    test::TempDir dir;
    test::ManualClock clock;
    CacheStore cache{clock};
    // Answers main for any repository, so a branch of "main" shows that git was asked or its
    // cached answer read, and an empty one that no repository was found.
    test::StandInTool git{dir, "git", "echo main"};
};

struct LabelCase {
    std::string processName;
    std::optional<std::string> directory; // "{tmp}/..." lies in the test's folder
    std::optional<std::string> label;     // none: not listed
    std::string branch;
};

// Runs all cases as a single scan, then matches the results back by port, so that order,
// duplicates and omissions are checked along with the labels.
TEST_F(EntryAssemblyTest, LabelsOrSkipsEachProcess) {
    dir.makeDir("shop/.git");
    dir.makeDir("build/.git"); // a repository that happens to be called build
    // A repository root's name wins over the other labels: com.docker.backend in shop/web becomes
    // shop, and even a root named build is used. Without a root, Docker processes become Docker
    // whatever their folder, and others take the folder's name if it is meaningful, else the
    // process name: uvicorn in backend gives backend, java in projects/build gives java. A process
    // that is not a known server is listed only through a repository or a folder named like a
    // server, as MyServer in /home/ana/Node is.
    const std::vector<LabelCase> cases = {
        {"node", std::nullopt, "node", ""},
        {"Python", "{tmp}/api", "api", ""},
        {"python3.1", "{tmp}/api", "api", ""},
        {"python3.12", std::nullopt, "python3.12", ""},
        {"python2.7", std::nullopt, "python2.7", ""},
        {"PYTHON3", std::nullopt, "PYTHON3", ""},
        {"python\xEF\xBC\x93", std::nullopt, "python\xEF\xBC\x93", ""}, // fullwidth digit three
        {"python-build", "{tmp}/plain", std::nullopt, ""},
        {"python3a", std::nullopt, std::nullopt, ""},
        {"python-build", "/home/ana/go", "go", ""},
        {"com.docke", "{tmp}/plain", "Docker", ""},
        {"vpnkit-br", std::nullopt, "Docker", ""},
        {"com.docker.backend", "{tmp}/shop/web", "shop", "main"},
        {"Docker Desktop", "/srv/tmp", "Docker", ""},
        {"postgres", "/usr/local/var", std::nullopt, ""},
        {"MyServer", "/home/ana/go", "go", ""},
        {"MyServer", "/home/ana/Node", "Node", ""},
        {"MyServer", "/home/ana/build", std::nullopt, ""},
        {"berthline", "{tmp}/build/src", "build", "main"},
        {"berthline", "{tmp}/shop", "shop", "main"},
        {"node", "/", "node", ""},
        {"node", "{tmp}/app/dist", "node", ""},
        {"ruby", "{tmp}/tmp", "ruby", ""},
        {"deno", "{tmp}/.hidden", "deno", ""},
        {"java", "{tmp}/projects/build", "java", ""},
        {"uvicorn", "{tmp}/backend", "backend", ""},
    };

    std::vector<ParsedPort> ports;
    DirectoryByPid directories;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Port and pid both follow from the index, so case 3 gets port 3003 and pid 103 and no two
        // cases can be confused.
        const auto port = static_cast<std::uint16_t>(3000 + i);
        const auto pid = static_cast<std::int32_t>(100 + i);
        ports.push_back({port, pid, cases[i].processName});
        // Works on a copy, as the cases are const and their original text is wanted for the
        // failure messages.
        if (auto d = cases[i].directory) {
            // The prefix is six characters long, so "{tmp}/api" leaves "api", which is then
            // created. Other paths are passed on as written.
            if (d->rfind("{tmp}/", 0) == 0) {
                *d = at(d->substr(6));
            }
            directories[pid] = *d;
        }
    }
    const auto entries = build(ports, directories);

    std::map<std::uint16_t, ActivePort> byPort;
    for (const auto& e : entries) {
        EXPECT_TRUE(byPort.emplace(e.port, e).second) << "port listed twice: " << e.port;
        // Input ports rise, so the entry just added must hold the highest key. If 3005 came after
        // 3007, the last key would still be 3007 and the check would fail.
        if (!byPort.empty()) {
            EXPECT_EQ(byPort.rbegin()->first, e.port) << "input order lost";
        }
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const std::string what = c.processName + " in " + c.directory.value_or("(none)");
        auto it = byPort.find(ports[i].port);
        if (!c.label) {
            EXPECT_EQ(it, byPort.end()) << what << " should not be listed";
            continue;
        }
        // Stops the test here, because the iterator is dereferenced next.
        ASSERT_NE(it, byPort.end()) << what << " should be listed";
        const ActivePort& e = it->second;
        EXPECT_EQ(e.pid, ports[i].pid) << what;
        EXPECT_EQ(e.id, std::to_string(ports[i].port) + "-" + std::to_string(ports[i].pid));
        EXPECT_EQ(e.projectName, *c.label) << what;
        EXPECT_EQ(e.branch, c.branch) << what;
        EXPECT_EQ(e.startTime, std::nullopt) << what;
    }
}

TEST_F(EntryAssemblyTest, LogsSkipsAndFallbackLabelsOnlyWithDebugLogging) {
    dir.makeDir("shop/.git");
    // One port for each outcome: node has no folder and falls back to its own name, postgres is
    // left out, and berthline is labelled by its repository.
    const std::vector<ParsedPort> ports = {
        {3000, 41, "node"}, {5432, 42, "postgres"}, {8080, 43, "berthline"}};
    const DirectoryByPid directories = {{42, "/usr/local/var"}, {43, at("shop")}};

    build(ports, directories);
    EXPECT_TRUE(log.sink().messages("scanner").empty());

    log.setDebugLogging(true);
    build(ports, directories);
    // The whole list is compared, so it also proves that the port labelled by its repository logs
    // nothing at debug level, and that messages follow port order.
    EXPECT_EQ(log.sink().messages("scanner", LogLevel::Debug),
              (std::vector<std::string>{"Using fallback label 'node' for PID 41 on port 3000",
                                        "Skipping non-project process 'postgres' on port 5432"}));
}

TEST_F(EntryAssemblyTest, KeepsInputOrderAndCopiesStartTimes) {
    const TimePoint started = SystemClock::from_time_t(1'709'633'472);
    // Pid 7 listens on two ports. Each port gets its own entry, and both carry the start time of
    // that one process.
    const std::vector<ParsedPort> ports = {{3000, 7, "node"}, {3001, 8, "node"}, {4000, 7, "node"}};
    const auto entries = build(ports, {}, {{7, started}});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, "3000-7");
    EXPECT_EQ(entries[1].id, "3001-8");
    EXPECT_EQ(entries[2].id, "4000-7");
    EXPECT_EQ(entries[0].startTime, started);
    EXPECT_EQ(entries[1].startTime, std::nullopt);
    EXPECT_EQ(entries[2].startTime, started);
}

TEST_F(EntryAssemblyTest, ServersOfOneRepositoryCostOneGitRun) {
    dir.makeDir("shop/.git");
    // Two folders but one root: shop/web resolves to shop, and the branch is cached by root, not
    // by folder.
    const DirectoryByPid directories = {{1, at("shop")}, {2, at("shop")}, {3, at("shop/web")}};
    const std::vector<ParsedPort> ports = {{3000, 1, "a"}, {3001, 2, "b"}, {3002, 3, "c"}};

    auto entries = build(ports, directories);
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.projectName, "shop");
        EXPECT_EQ(e.branch, "main");
    }
    // Git is pointed at the root even for the server running in shop/web.
    EXPECT_EQ(git.calls(),
              std::vector<std::string>{"-C " + at("shop") + " rev-parse --abbrev-ref HEAD"});

    // Later scans read the cache until the answer is 30 seconds old.
    clock.advance(29.9);
    build(ports, directories);
    EXPECT_EQ(git.calls().size(), 1u);
    // Brings the age to 30 seconds, and an age equal to the maximum already counts as stale.
    clock.advance(0.1);
    build(ports, directories);
    EXPECT_EQ(git.calls().size(), 2u);
}

TEST_F(EntryAssemblyTest, AFailingGitGivesAnEmptyBranchThatIsCachedToo) {
    dir.makeDir("shop/.git");
    // Needs a command of its own, since the fixture's git succeeds.
    test::StandInTool failing(dir, "git-failing", "exit 128");
    const DirectoryByPid directories = {{1, at("shop")}};
    const BranchCommand command{failing.path(), 5.0, {}};
    auto entries = buildActivePorts({{3000, 1, "a"}}, directories, {}, cache, command);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].branch, "");
    // An empty string is a stored answer, distinct from nullopt, which would mean nothing is
    // cached. That is why the second scan below does not run git again.
    EXPECT_EQ(cache.cachedBranch(at("shop"), 30.0), "");
    buildActivePorts({{3000, 1, "a"}}, directories, {}, cache, command);
    EXPECT_EQ(failing.calls().size(), 1u);
}

TEST_F(EntryAssemblyTest, ANegativeAnswerHoldsUntilTheDirectoryDropsOut) {
    const std::string project = at("late");
    // Neither this process name nor the folder name late marks a server, so the port can be listed
    // only once a repository root is found.
    const std::vector<ParsedPort> ports = {{3000, 1, "berthline"}};
    EXPECT_TRUE(build(ports, {{1, project}}).empty());

    dir.makeDir("late/.git"); // becomes a repository, but the cache said none
    EXPECT_TRUE(build(ports, {{1, project}}).empty());

    build(ports, {}); // a scan without that directory prunes it
    auto entries = build(ports, {{1, project}});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].projectName, "late");
}

TEST_F(EntryAssemblyTest, PrunesTheCacheToThisScan) {
    dir.makeDir("shop/.git");
    dir.makeDir("blog/.git");
    // Roots are cached by folder, including the "no root" answer for plain, while branches are
    // cached by root.
    build({{3000, 1, "a"}, {3001, 2, "b"}, {3002, 3, "c"}},
          {{1, at("shop")}, {2, at("blog")}, {3, at("plain")}});
    EXPECT_TRUE(cache.cachedGitRoot(at("plain")).has_value());
    EXPECT_EQ(cache.cachedBranch(at("blog"), 30.0), "main");

    build({{3000, 1, "a"}}, {{1, at("shop")}});
    EXPECT_EQ(cache.cachedGitRoot(at("shop")), GitRoot(at("shop")));
    EXPECT_FALSE(cache.cachedGitRoot(at("blog")).has_value());
    EXPECT_FALSE(cache.cachedGitRoot(at("plain")).has_value());
    EXPECT_EQ(cache.cachedBranch(at("shop"), 30.0), "main");
    // The huge maximum age rules out staleness as the reason for nullopt: the entry itself is
    // gone.
    EXPECT_EQ(cache.cachedBranch(at("blog"), 1e9), std::nullopt);

    // A scan whose directory lookup failed empties both maps.
    build({{3000, 1, "node"}}, {});
    EXPECT_FALSE(cache.cachedGitRoot(at("shop")).has_value());
    EXPECT_EQ(cache.cachedBranch(at("shop"), 1e9), std::nullopt);
}

TEST(ClassificationTest, DevServerProcess) {
    struct Case {
        const char* name;
        std::optional<std::string_view> directory;
        bool expected;
    };
    // Names match whole and without regard to case, so nodejs fails where NODE passes. After
    // python only digits and dots may follow, where digits include other scripts' and even the
    // sign for one half; a space, a hyphen or a byte that is not UTF-8 fails. An unknown process
    // still passes if the last part of its folder is a server's name, as postgres in /srv/Ruby
    // does.
    const std::vector<Case> cases = {
        {"node", std::nullopt, true},
        {"NODE", std::nullopt, true},
        {"beam.smp", std::nullopt, true},
        {"gunicorn", std::nullopt, true},
        {"python", std::nullopt, true},
        {"python3.1", std::nullopt, true},
        {"python3.12", std::nullopt, true},
        {"python..", std::nullopt, true},
        {"python3 ", std::nullopt, false},
        {"python-build", std::nullopt, false},
        {"python\xD9\xA3", std::nullopt, true}, // Arabic-Indic digit three
        {"python\xC2\xBD", std::nullopt, true}, // one half
        {"python\xFF", std::nullopt, false},    // not UTF-8
        {"postgres", std::nullopt, false},
        {"postgres", "/srv/ruby", true},
        {"postgres", "/srv/Ruby", true},
        {"postgres", "/srv/.node", false},
        {"postgres", "/srv/deps", false},
        {"postgres", "/", false},
        {"postgres", "", false},
        {"nodejs", std::nullopt, false},
        {"dockerd", std::nullopt, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDevServerProcess(c.name, c.directory), c.expected)
            << c.name << " in " << c.directory.value_or("(none)");
    }
}

TEST(ClassificationTest, DockerProcessAndDirectoryNames) {
    // The shortened com.docke is enough, and docker may stand in the middle of a name, but
    // com.doc, dock and vpnki are too short to match.
    for (const char* name : {"com.docke", "com.docker.backend", "COM.DOCKE", "vpnkit-br", "vpnkit",
                             "Docker Desktop", "my-docker-proxy"}) {
        EXPECT_TRUE(isDockerProcess(name)) << name;
    }
    for (const char* name : {"com.doc", "dock", "vpnki", "com.apple", ""}) {
        EXPECT_FALSE(isDockerProcess(name)) << name;
    }
    // The excluded names are compared exactly and with case: Build, DIST and tmp2 pass although
    // build, dist and tmp below do not.
    for (const char* name : {"api", "Build", "DIST", "tmp2", "a.b", "shop"}) {
        EXPECT_TRUE(isMeaningfulDirectoryName(name)) << name;
    }
    for (const char* name : {"", "/", ".git", ".", "_build", "build", "tmp", "dist", "deps"}) {
        EXPECT_FALSE(isMeaningfulDirectoryName(name)) << name;
    }
}

TEST(ClassificationTest, ProjectLabelAndPathComponents) {
    // The root's name is not checked for being meaningful, unlike the folder's name: /srv/dist
    // further down falls back to node.
    EXPECT_EQ(projectLabel("node", "/srv/web", "/srv/build"), "build");
    EXPECT_EQ(projectLabel("com.docke", "/srv/web", "/srv/shop"), "shop");
    EXPECT_EQ(projectLabel("com.docke", "/srv/web", std::nullopt), "Docker");
    EXPECT_EQ(projectLabel("node", "/srv/My Site", std::nullopt), "My Site");
    EXPECT_EQ(projectLabel("node", "/srv/dist", std::nullopt), "node");
    EXPECT_EQ(projectLabel("node", std::nullopt, std::nullopt), "node");

    // Trailing slashes are ignored, but a path of slashes alone gives "/", which
    // isMeaningfulDirectoryName rejects, so a server running in the root folder keeps its process
    // name.
    EXPECT_EQ(lastPathComponent("/a/b"), "b");
    EXPECT_EQ(lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(lastPathComponent("//"), "/");
    EXPECT_EQ(lastPathComponent("/a"), "a");
    EXPECT_EQ(lastPathComponent("a"), "a");
    EXPECT_EQ(lastPathComponent(""), "");
}

} // namespace

// What the panel leaves out comes back with its reason, labelled as an entry
// would be, and the entries are exactly the panel's.
TEST_F(EntryAssemblyTest, ReportsWhatItLeavesOutWithTheReason) {
    dir.makeDir("shop/.git");
    const TimePoint started = SystemClock::from_time_t(1'709'633'472);
    const std::vector<ParsedPort> ports = {
        {22, 40, "sshd"},          // below the range, no project
        {631, 41, "berthline"},    // below the range, in a project
        {3000, 42, "node"},        // listed, no project
        {5432, 43, "postgres"},    // in range, no project
        {8080, 44, "berthline"},   // listed, in a project
        {50000, 45, "berthline"}}; // above the range, in a project
    const DirectoryByPid directories = {
        {41, at("shop")}, {43, "/usr/local/var"}, {44, at("shop")}, {45, at("shop/web")}};

    std::vector<SkippedPort> skipped;
    // This overload takes ports outside the range too and reports them in skipped, where the other
    // tests' overload has no such list.
    const auto entries = buildActivePorts(ports, directories, {{43, started}}, cache,
                                          BranchCommand{git.path(), 5.0, {}}, skipped);

    // Repeats the scan with only 3000, 5432 and 8080, the ports in range. Equal results show that
    // reporting the skipped ports changes nothing in the entries.
    std::vector<ParsedPort> inRange;
    for (const ParsedPort& port : ports) {
        if (isServerPort(port.port)) {
            inRange.push_back(port);
        }
    }
    EXPECT_EQ(entries, build(inRange, directories, {{43, started}}));

    struct Expected {
        std::uint16_t port;
        std::string label, branch, processName;
        SkipReason reason;
    };
    // Port 22 fails on both counts, and the range is the reason given. Labels of skipped ports
    // follow the same naming rules: postgres gets var from /usr/local/var, and sshd, with no known
    // folder, keeps its own name.
    const std::vector<Expected> expected = {
        {22, "sshd", "", "sshd", SkipReason::OutsidePortRange},
        {631, "shop", "main", "berthline", SkipReason::OutsidePortRange},
        {5432, "var", "", "postgres", SkipReason::NotAProject},
        {50000, "shop", "main", "berthline", SkipReason::OutsidePortRange}};
    // Must hold before the loop, which indexes both lists by the same i.
    ASSERT_EQ(skipped.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].port);
        EXPECT_EQ(skipped[i].entry.port, expected[i].port);
        EXPECT_EQ(skipped[i].entry.id,
                  std::to_string(expected[i].port) + "-" + std::to_string(skipped[i].entry.pid));
        EXPECT_EQ(skipped[i].entry.projectName, expected[i].label);
        EXPECT_EQ(skipped[i].entry.branch, expected[i].branch);
        EXPECT_EQ(skipped[i].processName, expected[i].processName);
        EXPECT_EQ(skipped[i].reason, expected[i].reason);
    }
    // Index 2 is port 5432 with pid 43, the one process given a start time, so skipped ports carry
    // it as listed ones do.
    EXPECT_EQ(skipped[2].entry.startTime, started);
    EXPECT_STREQ(describe(SkipReason::NotAProject), "not in a project");
    EXPECT_STREQ(describe(SkipReason::OutsidePortRange), "port outside 1024-49151");
}
