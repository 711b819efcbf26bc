#include "enrichment/EntryAssembly.h"

#include "RealGit.h"
#include "StandInTool.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

// Branches read from real repositories through the cache, as the scans of
// both sources do, with git behind a stand-in that notes every run; the files
// checked through the kernel's reports, and by stats alone.
class BranchCacheTest : public ::testing::TestWithParam<CacheStore::FileChecks> {
protected:
    // The branch a scan shows for a server working in `repo`.
    std::string scannedBranch(const fs::path& repo) {
        auto entries = buildActivePorts({{3000, 1, "node"}}, {{1, repo.string()}}, {}, cache,
                                        BranchCommand{gitRuns.path(), 5.0, {}});
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? "<none>" : entries.front().branch;
    }

    test::TempDir dir;
    test::RealGit git;
    test::StandInTool gitRuns{dir, "git", "exec '" + git.path + "' \"$@\""};
    test::ManualClock clock;
    CacheStore cache{clock, GetParam()};
    const bool reports = GetParam() == CacheStore::FileChecks::Reports;
};

TEST_P(BranchCacheTest, ASwitchShowsAtTheNextScanWithoutRunningGit) {
    const fs::path repo = git.makeRepository(dir, "shop", "main");
    EXPECT_EQ(scannedBranch(repo), "main");
    EXPECT_EQ(scannedBranch(repo), "main");

    ASSERT_TRUE(git({"-C", repo, "switch", "-q", "-c", "feature/pay"}));
    EXPECT_EQ(scannedBranch(repo), "feature/pay"); // no time has passed
    ASSERT_TRUE(git({"-C", repo, "switch", "-q", "--detach"}));
    EXPECT_EQ(scannedBranch(repo), "HEAD");
    ASSERT_TRUE(git({"-C", repo, "switch", "-q", "main"}));
    EXPECT_EQ(scannedBranch(repo), "main");
    EXPECT_TRUE(gitRuns.calls().empty());
}

// A HEAD rewritten in place behind git's back, with its old size and time
// put back, still shows at the next scan: the status-change time moved.
TEST_P(BranchCacheTest, AHeadRewrittenInPlaceShowsAtTheNextScan) {
    const fs::path repo = git.makeRepository(dir, "shop", "main");
    ASSERT_TRUE(git({"-C", repo, "branch", "mai2"}));
    EXPECT_EQ(scannedBranch(repo), "main");

    const fs::path head = repo / ".git" / "HEAD";
    struct stat before {};
    ASSERT_EQ(::stat(head.c_str(), &before), 0);
    std::ofstream(head, std::ios::in | std::ios::out) << "ref: refs/heads/mai2\n";
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, head.c_str(), times, 0), 0);
    EXPECT_EQ(scannedBranch(repo), "mai2");
    EXPECT_TRUE(gitRuns.calls().empty());
}

// The other files an answer came from (the refs that would make it
// ambiguous, config, packed-refs): with reports, a change to them shows at the
// next scan; with stats, each scan looks at HEAD alone and the rest are
// stat'ed once the answer is 30 seconds old. While they hold, the answer
// counts as new, with nothing read; a tag of the branch's name shows through
// git.
TEST_P(BranchCacheTest, OtherChangesToTheFilesShowAtTheNextScanOrOnceTheAnswerIsOld) {
    const fs::path repo = git.makeRepository(dir, "shop", "main");
    EXPECT_EQ(scannedBranch(repo), "main");
    clock.advance(45);
    EXPECT_EQ(scannedBranch(repo), "main");

    ASSERT_TRUE(git({"-C", repo, "tag", "main"}));
    clock.advance(29.9);
    EXPECT_EQ(scannedBranch(repo), reports ? "heads/main" : "main");
    clock.advance(0.1);
    EXPECT_EQ(scannedBranch(repo), "heads/main");
    EXPECT_EQ(gitRuns.calls(),
              std::vector<std::string>{"-C " + repo.string() + " rev-parse --abbrev-ref HEAD"});
}

TEST_P(BranchCacheTest, TheFirstCommitOfANewBranchShowsAtTheNextScan) {
    const fs::path repo = git.makeRepository(dir, "fresh", "main", false);
    EXPECT_EQ(scannedBranch(repo), ""); // as git, which fails here
    ASSERT_TRUE(git({"-C", repo, "commit", "-q", "--allow-empty", "-m", "one"}));
    EXPECT_EQ(scannedBranch(repo), "main");
    EXPECT_TRUE(gitRuns.calls().empty());
}

TEST_P(BranchCacheTest, AGitFileNamingAnotherRepositoryShowsAtTheNextScan) {
    const fs::path apple = git.makeRepository(dir, "apple", "apple-branch");
    const fs::path melon = git.makeRepository(dir, "melon", "melon-branch");
    const fs::path work = dir.makeDir("work");
    std::ofstream(work / ".git") << "gitdir: " << (apple / ".git").string() << "\n";
    EXPECT_EQ(scannedBranch(work), "apple-branch");

    std::ofstream(work / ".git", std::ios::trunc) << "gitdir: ../melon/.git\n";
    EXPECT_EQ(scannedBranch(work), "melon-branch");
    EXPECT_TRUE(gitRuns.calls().empty());
}

// Where only git can say, it is asked as before: once per 30 seconds, and
// at once when HEAD changes.
TEST_P(BranchCacheTest, UnusualRepositoriesAskGitWhenHeadChangesOrTheAnswerIsOld) {
    const fs::path repo = git.makeRepository(dir, "shop", "main");
    ASSERT_TRUE(git({"-C", repo, "tag", "main"}));
    EXPECT_EQ(scannedBranch(repo), "heads/main");
    EXPECT_EQ(gitRuns.calls(),
              std::vector<std::string>{"-C " + repo.string() + " rev-parse --abbrev-ref HEAD"});

    clock.advance(29.9);
    EXPECT_EQ(scannedBranch(repo), "heads/main");
    EXPECT_EQ(gitRuns.calls().size(), 1u);
    clock.advance(0.1);
    EXPECT_EQ(scannedBranch(repo), "heads/main");
    EXPECT_EQ(gitRuns.calls().size(), 2u);

    ASSERT_TRUE(git({"-C", repo, "switch", "-q", "-c", "side"}));
    EXPECT_EQ(scannedBranch(repo), "side"); // read from the files again
    EXPECT_EQ(gitRuns.calls().size(), 2u);
    ASSERT_TRUE(git({"-C", repo, "switch", "-q", "main"}));
    EXPECT_EQ(scannedBranch(repo), "heads/main");
    EXPECT_EQ(gitRuns.calls().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Checks, BranchCacheTest,
                         ::testing::Values(CacheStore::FileChecks::Reports,
                                           CacheStore::FileChecks::StatsOnly),
                         [](const auto& info) {
                             return info.param == CacheStore::FileChecks::Reports ? "Reports"
                                                                                  : "StatsOnly";
                         });

} // namespace
