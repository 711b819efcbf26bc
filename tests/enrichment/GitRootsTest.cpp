#include "enrichment/GitRoots.h"

#include "StandInTool.h"
#include "enrichment/BranchLookup.h"
#include "scanning/ToolPaths.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

class FindGitRootTest : public ::testing::Test {
protected:
    // The cases that expect no root hold only while no folder above the temporary one has a .git,
    // since the walk goes on up through the parents.
    void SetUp() override {
        dir.makeDir("shop/.git");
        dir.makeDir("shop/web/src/components");
        dir.makeDir("shop/vendor/lib/.git"); // a repository nested in another
        dir.makeDir("shop/vendor/lib/deep/er");
        dir.writeFile("worktree/.git", "gitdir: /elsewhere/.git/worktrees/w\n");
        dir.makeDir("worktree/pkg");
        dir.makeDir("My Projects/café ☕/.git");
        dir.makeDir("My Projects/café ☕/sub dir");
        dir.makeDir("plain/a/b");
        dir.makeDir("linked/real");
        fs::create_directory_symlink(dir.path() / "shop/.git", dir.path() / "linked/real/.git");
        dir.makeDir("dangling/x");
        fs::create_symlink(dir.path() / "no-such-target", dir.path() / "dangling/.git");
        dir.makeDir("odd\nname/.git"); // a newline in a folder's name
        dir.makeDir("odd\nname/in");
        dir.makeDir("bytes\xff\xfe/.git"); // not UTF-8
        dir.makeDir("bytes\xff\xfe/in");
    }
    // Only joins the path and checks nothing on disk, so it can also name folders that were never
    // made.
    std::string at(const std::string& relative) const { return (dir.path() / relative).string(); }

    test::TempDir dir;
};

TEST_F(FindGitRootTest, FindsTheNearestRepositoryAbove) {
    struct Case {
        std::string directory;
        GitRoot expected;
    };
    // For shop/vendor/lib/deep/er the walk tries er, then deep, then lib, and stops there, so the
    // .git in shop is not reached.
    const std::vector<Case> cases = {
        {at("shop"), at("shop")},                               // its own root
        {at("shop/web/src/components"), at("shop")},            // three levels below
        {at("shop/web/src/components/"), at("shop")},           // trailing slash
        {at("shop/vendor/lib/deep/er"), at("shop/vendor/lib")}, // innermost wins
        {at("shop/vendor"), at("shop")},
        {at("worktree/pkg"), at("worktree")},                         // a .git file counts
        {at("My Projects/café ☕/sub dir"), at("My Projects/café ☕")}, // spaces, non-ASCII
        {at("linked/real"), at("linked/real")},                       // link to a .git
        {at("dangling/x"), std::nullopt},                             // link to nothing
        {at("plain/a/b"), std::nullopt},
        {at("odd\nname/in"), at("odd\nname")},
        {at("bytes\xff\xfe/in"), at("bytes\xff\xfe")},
        {at("does/not/exist"), std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"relative/path", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findGitRoot(c.directory), c.expected) << c.directory;
        // The same walk made by a stat child, as the scans make it.
        ASSERT_FALSE(statTool().empty());
        // GitRoot is itself optional, so there are two levels: an outer value holding an empty
        // root means the child answered "no repository", while an empty outer value means it gave
        // no answer.
        EXPECT_EQ(findGitRootInChild(c.directory, statTool(), 10.0),
                  std::optional<GitRoot>(c.expected))
            << c.directory;
    }
}

TEST_F(FindGitRootTest, AStatChildThatGivesNoAnswerLeavesTheRootUnknown) {
    test::StandInTool failing(dir, "stat-failing", "exit 2");
    // Compares the outer optional: shop/web does have a root, but a failed child must not be read
    // as "no repository".
    EXPECT_EQ(findGitRootInChild(at("shop/web"), failing.path(), 10.0), std::nullopt);
    // exec puts sleep in the shell's place, so the process started is the one that hangs; 5 s is
    // far beyond the 0.3 s limit.
    test::StandInTool hanging(dir, "stat-hanging", "exec sleep 5");
    EXPECT_EQ(findGitRootInChild(at("shop/web"), hanging.path(), 0.3), std::nullopt);
    // Without a stat to run, the walk is made here.
    EXPECT_EQ(findGitRootInChild(at("shop/web"), "", 10.0), std::optional<GitRoot>(at("shop")));
    // Innermost first, with no extra entry for the trailing slash and none for the filesystem
    // root, so a /.git is not considered.
    EXPECT_EQ(gitEntryCandidates("/a/b/"), (std::vector<std::string>{"/a/b/.git", "/a/.git"}));
}

// A process still running a tool is found with its whole command line in
// /proc, as a stat walk left stuck on a folder is: here a sleep exec'd with
// the tool's name as its argv[0].
TEST_F(FindGitRootTest, FindsTheCommandLinesOfAToolStillRunning) {
    // No such file is needed: the path serves only as the argv[0] by which the process is looked
    // up.
    const std::string tool = at("bin/stat-stand-in");
    EXPECT_TRUE(runningCommandsOf(tool).empty());

    // execv takes pointers to non-const char, hence the writable strings; building them before the
    // fork leaves the child nothing to do but exec or exit.
    std::string name = tool;
    std::string seconds = "60";
    char* argv[] = {name.data(), seconds.data(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execv("/usr/bin/sleep", argv);
        ::_exit(127);
    }
    // /proc ends each argument with a NUL byte. It is added as a one-character string because a
    // "\0" literal would append nothing.
    const std::string expected = tool + std::string(1, '\0') + "60" + std::string(1, '\0');
    std::set<std::string> found;
    // Until its exec the child still shows this test's own command line, so the lookup is
    // repeated. waitpid returns 0 while the child lives, which ends the loop if the exec failed
    // and the child exited with 127.
    while (found.empty() && ::waitpid(child, nullptr, WNOHANG) == 0) {
        found = runningCommandsOf(tool);
    }
    // Not an ASSERT: a mismatch must still reach the kill below, or the sleep would linger for a
    // minute.
    EXPECT_EQ(found, std::set<std::string>{expected});
    EXPECT_TRUE(runningCommandsOf(at("bin/other-tool")).empty());
    // kill with 0 or -1 would signal a whole group of processes or nearly all of them, so the pid
    // has to be a real one.
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // The walk's own command line: the tool, then its arguments.
    std::string walk = "/usr/bin/stat";
    // Each argument is joined on behind a NUL, and the last NUL is added in the comparison, which
    // gives the same layout as /proc.
    for (const std::string& arg : gitRootStatArguments("/srv/shop")) {
        walk += '\0' + arg;
    }
    EXPECT_EQ(gitRootStatCommand("/srv/shop", "/usr/bin/stat"), walk + '\0');
    EXPECT_EQ(
        gitRootStatArguments("/srv/shop"),
        (std::vector<std::string>{"-L", "--printf=%n\\0", "--", "/srv/shop/.git", "/srv/.git"}));
}

class BranchLookupTest : public ::testing::Test {
protected:
    // A real repository with one commit on `branch`.
    fs::path makeRepository(const std::string& name, const std::string& branch) {
        fs::path repo = dir.makeDir(name);
        const std::string git = ToolPaths::resolve().git;
        // Naming the branch here keeps git's configured default out of the result. EXPECT is used
        // because gtest's ASSERT macros cannot stand in a function that returns a value.
        EXPECT_TRUE(test::runQuietly({git, "init", "-q", "-b", branch, repo.string()}));
        dir.writeFile(name + "/README", "hello\n");
        EXPECT_TRUE(test::runQuietly({git, "-C", repo.string(), "add", "README"}));
        // The identity is passed for this one command, so the commit works on a machine with no
        // git user set up.
        EXPECT_TRUE(
            test::runQuietly({git, "-C", repo.string(), "-c", "user.name=Test", "-c",
                              "user.email=test@example.invalid", "commit", "-q", "-m", "first"}));
        return repo;
    }

    test::TempDir dir;
};

TEST_F(BranchLookupTest, AsksGitForTheCheckedOutBranch) {
    const std::string git = ToolPaths::resolve().git;
    fs::path repo = makeRepository("shop", "feature/x");
    EXPECT_EQ(lookupBranch(repo.string(), git), "feature/x");

    // With no branch checked out, git's --abbrev-ref answers with the word HEAD, and the lookup
    // passes it on unchanged.
    ASSERT_TRUE(test::runQuietly({git, "-C", repo.string(), "checkout", "-q", "--detach"}));
    EXPECT_EQ(lookupBranch(repo.string(), git), "HEAD");

    // Outside any repository git fails: the empty text.
    EXPECT_EQ(lookupBranch(dir.makeDir("plain").string(), git), "");
    EXPECT_EQ(lookupBranch((dir.path() / "missing").string(), git), "");
}

TEST_F(BranchLookupTest, TrimsTheAnswerAndTurnsFailuresIntoEmptyText) {
    // The shell's printf turns the escapes into a real tab, carriage return and newlines, so both
    // ends of the answer need trimming.
    test::StandInTool padded(dir, "git-padded", "printf '  \\tmain \\r\\n\\n'");
    EXPECT_EQ(lookupBranch("/srv/shop", padded.path()), "main");
    // A single recorded call also shows that git was run just once for the answer.
    EXPECT_EQ(padded.calls(), std::vector<std::string>{"-C /srv/shop rev-parse --abbrev-ref HEAD"});

    // The script prints a believable branch before it fails, so the empty result shows that the
    // exit status outweighs the output.
    test::StandInTool failing(dir, "git-failing", "echo main; exit 128");
    EXPECT_EQ(lookupBranch("/srv/shop", failing.path()), "");
    // Likewise, text printed before the time limit runs out is dropped, not returned as a partial
    // answer.
    test::StandInTool hanging(dir, "git-hanging", "echo main; exec sleep 5");
    EXPECT_EQ(lookupBranch("/srv/shop", hanging.path(), 0.3), "");
    EXPECT_EQ(lookupBranch("/srv/shop", (dir.path() / "no-git").string()), "");

    // This tool would answer "main" at once, so only the stop requested before the call can
    // account for the empty text.
    test::StandInTool fine(dir, "git-fine", "echo main");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(lookupBranch("/srv/shop", fine.path(), 5.0, stop.get_token()), "");
}

} // namespace
