#include "enrichment/CacheStore.h"

#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

using namespace berthline;

namespace {

class CacheStoreTest : public ::testing::Test {
protected:
    test::ManualClock clock;
    CacheStore cache{clock};
};

TEST_F(CacheStoreTest, KeepsRootsAndNegativeAnswersUntilPruned) {
    EXPECT_EQ(cache.cachedGitRoot("/srv/shop/web"), std::nullopt);

    cache.storeGitRoot("/srv/shop/web", std::string("/srv/shop"));
    cache.storeGitRoot("/tmp/plain", std::nullopt);
    EXPECT_EQ(cache.cachedGitRoot("/srv/shop/web"), GitRoot("/srv/shop"));
    // A cached "no root" is an answer, not an absence.
    ASSERT_TRUE(cache.cachedGitRoot("/tmp/plain").has_value());
    EXPECT_EQ(*cache.cachedGitRoot("/tmp/plain"), std::nullopt);

    // Root entries do not age.
    clock.advance(24 * 3600.0);
    EXPECT_EQ(cache.cachedGitRoot("/srv/shop/web"), GitRoot("/srv/shop"));

    cache.prune({"/tmp/plain"}, {});
    EXPECT_EQ(cache.cachedGitRoot("/srv/shop/web"), std::nullopt);
    EXPECT_TRUE(cache.cachedGitRoot("/tmp/plain").has_value());

    // Storing replaces.
    cache.storeGitRoot("/tmp/plain", std::string("/tmp"));
    EXPECT_EQ(cache.cachedGitRoot("/tmp/plain"), GitRoot("/tmp"));
}

TEST_F(CacheStoreTest, ABranchIsFreshForLessThanItsMaximumAge) {
    cache.storeBranch("/srv/shop", "main");
    const TimePoint stored = clock.now();
    struct Case {
        double age;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {0.0, "main"},        {29.9, "main"},
        {29.999, "main"},     {30.0, std::nullopt}, // equal counts as stale
        {30.1, std::nullopt}, {3600.0, std::nullopt},
        {-5.0, "main"}, // stored "in the future": the clock was set back
        {-86400.0, "main"},
    };
    for (const auto& c : cases) {
        clock.set(addSeconds(stored, c.age));
        EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), c.expected) << "age " << c.age;
    }
    EXPECT_EQ(cache.cachedBranch("/srv/other", 30.0), std::nullopt);
}

TEST_F(CacheStoreTest, AStaleBranchStaysUntilReplacedAndReadingDoesNotRenewIt) {
    cache.storeBranch("/srv/shop", "main");
    clock.advance(20);
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), "main");
    clock.advance(10);
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), std::nullopt);
    // Still there for a reader that accepts older answers.
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 60.0), "main");

    cache.storeBranch("/srv/shop", "");
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), ""); // an empty answer is cached too
    clock.advance(29.9);
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), "");
}

// With stats alone.
TEST_F(CacheStoreTest, PastItsAgeABranchWhoseSourcesHoldIsRenewed) {
    CacheStore cache{clock, CacheStore::FileChecks::StatsOnly};
    test::TempDir dir;
    const std::string config = dir.writeFile("config", "[core]\n").string();
    HeadWatch sources;
    sources.watch(config);
    cache.storeBranch("/srv/shop", "main", {}, std::move(sources));

    clock.advance(45);
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), "main"); // checked, and renewed now
    std::ofstream(config, std::ios::app) << "\tbare = false\n";
    clock.advance(29);
    // Fresh again: within its age the sources are not looked at.
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), "main");
    clock.advance(1);
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), std::nullopt);
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), std::nullopt); // and it stays stale
}

// With the kernel's reports, a change to any source shows at the next
// lookup, young answer or old; sources that hold renew an old answer with no
// file looked at. A change made after the files were stamped, but before the
// answer was stored, is not lost.
TEST_F(CacheStoreTest, WithReportsAnyChangeOfASourceShowsAtTheNextLookup) {
    test::TempDir dir;
    const std::string head = dir.writeFile("HEAD", "ref: refs/heads/main\n").string();
    const std::string config = dir.writeFile("config", "[core]\n").string();
    const auto store = [&] {
        HeadWatch watch;
        watch.watch(head);
        HeadWatch sources;
        sources.watch(head);
        sources.watch(config);
        return std::make_pair(std::move(watch), std::move(sources));
    };

    auto [watch, sources] = store();
    cache.storeBranch("/srv/shop", "main", std::move(watch), std::move(sources));
    clock.advance(45);
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), "main"); // renewed
    std::ofstream(config, std::ios::app) << "\tbare = false\n";
    clock.advance(1);
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), std::nullopt);

    auto [lateWatch, lateSources] = store();
    std::ofstream(head, std::ios::trunc) << "ref: refs/heads/side\n";
    cache.storeBranch("/srv/shop", "main", std::move(lateWatch), std::move(lateSources));
    EXPECT_EQ(cache.cachedBranch("/srv/shop", 30.0), std::nullopt);
}

TEST_F(CacheStoreTest, PruneKeepsOnlyLiveKeysInEachMap) {
    cache.storeGitRoot("/a/web", std::string("/a"));
    cache.storeGitRoot("/b", std::string("/b"));
    cache.storeGitRoot("/c", std::nullopt);
    cache.storeBranch("/a", "main");
    cache.storeBranch("/b", "dev");

    cache.prune({"/a/web", "/c", "/not-cached"}, {"/b"});
    EXPECT_TRUE(cache.cachedGitRoot("/a/web").has_value());
    EXPECT_FALSE(cache.cachedGitRoot("/b").has_value());
    EXPECT_TRUE(cache.cachedGitRoot("/c").has_value());
    EXPECT_FALSE(cache.cachedGitRoot("/not-cached").has_value());
    EXPECT_EQ(cache.cachedBranch("/a", 30.0), std::nullopt);
    EXPECT_EQ(cache.cachedBranch("/b", 30.0), "dev");

    cache.prune({}, {});
    EXPECT_FALSE(cache.cachedGitRoot("/a/web").has_value());
    EXPECT_FALSE(cache.cachedGitRoot("/c").has_value());
    EXPECT_EQ(cache.cachedBranch("/b", 1e9), std::nullopt);
}

TEST_F(CacheStoreTest, InstancesAreIndependentAndSharedIsOne) {
    CacheStore other(clock);
    cache.storeGitRoot("/x", std::string("/x"));
    EXPECT_FALSE(other.cachedGitRoot("/x").has_value());

    // The process-wide instance is one object, however many threads reach
    // for it first, and what one caller stores the next one reads.
    std::vector<CacheStore*> seen(8, nullptr);
    {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < seen.size(); ++i) {
            threads.emplace_back([&seen, i] { seen[i] = &CacheStore::shared(); });
        }
    }
    for (CacheStore* instance : seen) {
        EXPECT_EQ(instance, seen.front());
    }
    CacheStore::shared().storeGitRoot("/berthline-test/shared", std::string("/berthline-test"));
    EXPECT_EQ(CacheStore::shared().cachedGitRoot("/berthline-test/shared"),
              std::optional<GitRoot>(std::string("/berthline-test")));
    CacheStore::shared().prune({}, {});
}

TEST_F(CacheStoreTest, SurvivesUseFromManyThreads) {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            // Built by appending: GCC 12 at -O3 raises a false -Wrestrict on
            // a literal + std::to_string(...).
            std::string branch = "b";
            branch += std::to_string(t);
            for (int i = 0; i < 500; ++i) {
                std::string key = "/r";
                key += std::to_string(i % 7);
                cache.storeGitRoot(key, key);
                cache.storeBranch(key, branch);
                auto root = cache.cachedGitRoot(key);
                auto cached = cache.cachedBranch(key, 30.0);
                if (i % 50 == 0) {
                    cache.prune({key}, {key});
                }
                // Whatever interleaving: a value read is one that was stored.
                if (root && *root) {
                    EXPECT_EQ(**root, key);
                }
                if (cached) {
                    EXPECT_EQ(cached->substr(0, 1), "b");
                }
            }
        });
    }
}

} // namespace
